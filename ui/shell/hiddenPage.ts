// While its window is hidden, a page keeps its CSS animations paused. The engine only suspends a
// hidden page's animations, and a suspended endless one (the overlay's waveform) still wakes the
// web process many times a second; paused, it does not. Shown again, they go on where they were.
export const hiddenPageAttribute = "data-page-hidden";

const pausedWhileHidden = `:root[${hiddenPageAttribute}] *, :root[${hiddenPageAttribute}] *::before, :root[${hiddenPageAttribute}] *::after { animation-play-state: paused !important; }`;

export function pauseAnimationsWhileHidden(target: Document = document): () => void {
  const style = target.createElement("style");
  style.textContent = pausedWhileHidden;
  target.head.append(style);
  const follow = () => target.documentElement.toggleAttribute(hiddenPageAttribute, target.visibilityState === "hidden");
  follow();
  target.addEventListener("visibilitychange", follow);
  return () => {
    target.removeEventListener("visibilitychange", follow);
    target.documentElement.removeAttribute(hiddenPageAttribute);
    style.remove();
  };
}
