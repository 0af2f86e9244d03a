// Runs `then` once the next frame has been painted; the answer cancels it. Without frames (no
// page) it runs at once. A hidden page draws no frames (the engine stops them while its window is
// hidden), so a page that is hidden, or hidden before its frame came, goes on without one.
// Free of the framework: the main window's first frame is drawn before the framework is loaded.
export function afterNextPaint(then: () => void): () => void {
  if (typeof requestAnimationFrame !== "function") {
    then();
    return () => undefined;
  }
  let timer: ReturnType<typeof setTimeout> | undefined;
  let frame = 0;
  const hidden = () => document.visibilityState === "hidden";
  const go = () => {
    cancelAnimationFrame(frame);
    document.removeEventListener("visibilitychange", onHidden);
    timer ??= setTimeout(then, 0);
  };
  const onHidden = () => {
    if (hidden()) go();
  };
  if (hidden()) {
    go();
  } else {
    frame = requestAnimationFrame(go);
    document.addEventListener("visibilitychange", onHidden);
  }
  return () => {
    cancelAnimationFrame(frame);
    document.removeEventListener("visibilitychange", onHidden);
    clearTimeout(timer);
  };
}
