// A small window takes the pointer, and without a compositing manager is drawn at all, only inside
// the card its page draws: the page tells the native side where that card is whenever it appears,
// changes size (new content, another language, a font that loaded late), moves with the window,
// or goes.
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

// The ref to put on the card. Each change is reported once; a card that goes reports null.
export function useCardOutline(): (element: HTMLElement | null) => void {
  const reported = useRef<CardOutline | null | undefined>(undefined);
  const detach = useRef<(() => void) | null>(null);

  const report = useCallback((outline: CardOutline | null) => {
    if (reported.current !== undefined && sameOutline(reported.current, outline)) return;
    reported.current = outline;
    invokeCommand("set_aux_window_outline", { outline }).catch(() => undefined);
  }, []);

  const ref = useCallback(
    (element: HTMLElement | null) => {
      detach.current?.();
      detach.current = null;
      if (!element) {
        report(null);
        return;
      }
      const measure = () => report(outlineOf(element));
      measure();
      window.addEventListener("resize", measure);
      const observer = typeof ResizeObserver === "function" ? new ResizeObserver(measure) : null;
      observer?.observe(element);
      detach.current = () => {
        window.removeEventListener("resize", measure);
        observer?.disconnect();
      };
    },
    [report],
  );

  useEffect(() => () => detach.current?.(), []);
  return ref;
}
