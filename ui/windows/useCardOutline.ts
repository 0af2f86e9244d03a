// A small window takes the pointer, and without a compositing manager is drawn at all, only inside
// the card its page draws: the page tells the native side where that card is whenever it appears,
// changes size (new content, another language, a font that loaded late), moves (with the window,
// or as what is around it changes) or goes. A hidden page draws nothing: a window shown again
// first paints what its page drew before it was hidden, so its page says anew what it draws once
// it is shown, and the window shows only a paint of that.
import { useCallback, useEffect, useRef } from "react";
import { invokeCommand } from "../shell/bridge";

export interface CardOutline {
  x: number;
  y: number;
  width: number;
  height: number;
  radius: number;
}

// The card's border box in window points and its corners' radius, as drawn (a radius larger than
// half the shorter side is drawn as that half).
export function outlineOf(element: HTMLElement): CardOutline {
  const box = element.getBoundingClientRect();
  const radius = Number.parseFloat(getComputedStyle(element).borderTopLeftRadius) || 0;
  return {
    x: box.left,
    y: box.top,
    width: box.width,
    height: box.height,
    radius: Math.min(radius, box.width / 2, box.height / 2),
  };
}

function sameOutline(a: CardOutline | null, b: CardOutline | null): boolean {
  if (a === null || b === null) return a === b;
  return a.x === b.x && a.y === b.y && a.width === b.width && a.height === b.height && a.radius === b.radius;
}

const nothing = (): void => undefined;

// Calls back once the element's box no longer lies where it lies now, which a resize observer does
// not see when the size stays: the viewport shrunk to the box is the root of an intersection
// observer, and the element stops lying wholly inside it when it moves. A box not wholly inside
// the viewport is not watched.
function watchPlace(element: HTMLElement, moved: () => void): () => void {
  if (typeof IntersectionObserver !== "function") return nothing;
  const box = element.getBoundingClientRect();
  const { clientWidth, clientHeight } = document.documentElement;
  const insets = [box.top, clientWidth - box.right, clientHeight - box.bottom, box.left];
  if (!(box.width > 0 && box.height > 0) || insets.some((inset) => inset < 0)) return nothing;
  let first = true;
  const observer = new IntersectionObserver(
    (entries) => {
      const inside = entries[entries.length - 1].intersectionRatio >= 1;
      // The observer's first answer tells where the box is now.
      if (first && inside) {
        first = false;
        return;
      }
      first = false;
      moved();
    },
    { rootMargin: insets.map((inset) => `${-Math.floor(inset)}px`).join(" "), threshold: 1 },
  );
  observer.observe(element);
  return () => observer.disconnect();
}

// One page's reports of its card; the element may change (a card drawn anew in the same place).
function cardReporter() {
  let card: HTMLElement | null = null;
  let reported: CardOutline | null | undefined;
  let stopped = false;
  let unobserve = nothing;
  let unwatchPlace = nothing;

  const report = (outline: CardOutline | null) => {
    if (reported !== undefined && sameOutline(reported, outline)) return;
    reported = outline;
    invokeCommand("set_aux_window_outline", { outline }).catch(() => undefined);
  };

  const measure = () => {
    if (stopped) return;
    report(card ? outlineOf(card) : null);
    unwatchPlace();
    unwatchPlace = card ? watchPlace(card, measure) : nothing;
  };

  return {
    attach(element: HTMLElement | null) {
      unobserve();
      unobserve = nothing;
      card = element;
      if (element) stopped = false;
      if (!element) {
        // A card drawn anew in the same commit takes its place before this runs.
        queueMicrotask(() => {
          if (!card) measure();
        });
        return;
      }
      measure();
      window.addEventListener("resize", measure);
      const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
      observer?.observe(element);
      unobserve = () => {
        window.removeEventListener("resize", measure);
        observer?.disconnect();
      };
    },
    // From now until the page goes: nothing while the window is hidden, the card again once shown.
    followVisibility(): () => void {
      const changed = () => {
        if (document.visibilityState === "hidden") report(null);
        else measure();
      };
      document.addEventListener("visibilitychange", changed);
      return () => document.removeEventListener("visibilitychange", changed);
    },
    // The page goes, and its card with it (or, in a development build's rehearsal, comes back).
    stop() {
      report(null);
      stopped = true;
      unobserve();
      unwatchPlace();
    },
  };
}

// The ref to put on the card; one card per page.
export function useCardOutline(): (element: HTMLElement | null) => void {
  const reporter = useRef<ReturnType<typeof cardReporter> | null>(null);
  if (!reporter.current) reporter.current = cardReporter();
  useEffect(() => {
    const current = reporter.current;
    const unfollow = current?.followVisibility();
    return () => {
      unfollow?.();
      current?.stop();
    };
  }, []);
  return useCallback((element: HTMLElement | null) => reporter.current?.attach(element), []);
}
