// The number to show while counting from 0 up to a target (ease-out cubic), or the target at once
// when the user prefers reduced motion.
import { useEffect, useState } from "react";
import { prefersReducedMotion } from "./motion";

export function countUpValue(target: number, elapsedMs: number, durationMs: number): number {
  const p = durationMs > 0 ? Math.min(1, elapsedMs / durationMs) : 1;
  if (p >= 1) return target;
  const eased = 1 - (1 - p) ** 3;
  return Math.round(target * eased);
}

export function useCountUp(target: number, durationMs = 1100): number {
  const [value, setValue] = useState(() => (prefersReducedMotion() ? target : 0));

  useEffect(() => {
    if (prefersReducedMotion()) {
      setValue(target);
      return;
    }
    let frame = 0;
    let start: number | null = null;
    const step = (now: number) => {
      if (start === null) start = now;
      const elapsed = now - start;
      setValue(countUpValue(target, elapsed, durationMs));
      if (elapsed < durationMs) frame = requestAnimationFrame(step);
    };
    setValue(0);
    frame = requestAnimationFrame(step);
    return () => cancelAnimationFrame(frame);
  }, [target, durationMs]);

  return value;
}
