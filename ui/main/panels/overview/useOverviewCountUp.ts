// A number that glides from the value shown to a new target over 700 ms (ease-out cubic); the
// first value and, under reduced motion, every value show at once.
import { useEffect, useRef, useState } from "react";
import { prefersReducedMotion } from "../../../design";

export function glide(from: number, target: number, elapsedMs: number, durationMs: number): number {
  const p = durationMs > 0 ? Math.min(1, elapsedMs / durationMs) : 1;
  return from + (target - from) * (1 - (1 - p) ** 3);
}

export function useOverviewCountUp(target: number, durationMs = 700): number {
  const [value, setValue] = useState(target);
  const shown = useRef(target);

  useEffect(() => {
    const show = (next: number) => {
      shown.current = next;
      setValue(next);
    };
    if (prefersReducedMotion()) {
      show(target);
      return undefined;
    }
    if (shown.current === target) return undefined;
    const from = shown.current;
    let start: number | null = null;
    let frame = 0;
    const step = (now: number) => {
      if (start === null) start = now;
      const elapsed = now - start;
      show(elapsed >= durationMs ? target : glide(from, target, elapsed, durationMs));
      if (elapsed < durationMs) frame = requestAnimationFrame(step);
    };
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [target, durationMs]);

  return value;
}
