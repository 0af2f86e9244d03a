// Texts of the wizard that type themselves out, one character at a time.
import { useEffect, useState } from "react";

// Shows `text` one more character every `intervalMs`; returns the function that stops it.
export function typeOutText(text: string, intervalMs: number, set: (shown: string) => void, done?: () => void): () => void {
  let count = 0;
  set("");
  const timer = setInterval(() => {
    count += 1;
    set(text.slice(0, count));
    if (count >= text.length) {
      clearInterval(timer);
      done?.();
    }
  }, intervalMs);
  return () => clearInterval(timer);
}

export const RESULT_TYPING_MS = 34;

// The practice's result as shown: empty until the practice is done, then typed out (whole at once
// with reduced motion).
export function usePracticeResultText(done: boolean, text: string, motionless: boolean): string {
  const [shown, setShown] = useState("");
  useEffect(() => {
    if (!done) {
      setShown("");
      return;
    }
    if (motionless) {
      setShown(text);
      return;
    }
    return typeOutText(text, RESULT_TYPING_MS, setShown);
  }, [done, text, motionless]);
  return shown;
}
