// While the wizard shows, the main window takes the wizard's width and the height of the current
// step's content (within the screen); the window's normal size comes back when the wizard goes.
import { useEffect, useLayoutEffect, type RefObject } from "react";
import { invokeCommand } from "../../shell/bridge";

export const WIZARD_WIDTH = 760;
export const MIN_HEIGHT = 480;
export const MAX_HEIGHT = 880;
export const MAIN_WINDOW_SIZE = { width: 950, height: 700 };

// The window height for content of `wanted` px on a screen `available` px high (0: unknown).
export function fittedHeight(wanted: number, available: number | undefined): number {
  const upper = available ? Math.min(MAX_HEIGHT, Math.max(MIN_HEIGHT, available - 48)) : MAX_HEIGHT;
  return Math.min(Math.max(Math.ceil(wanted), MIN_HEIGHT), upper);
}

function setWindowSize(width: number, height: number): void {
  invokeCommand("plugin:window|set_size", { value: { Logical: { width, height } } }).catch(() => undefined);
}

// `content` scrolls the step, whose first child is measured; fitted afresh for each step.
export function useWizardWindowFit(
  wizardRef: RefObject<HTMLElement | null>,
  contentRef: RefObject<HTMLElement | null>,
  step: number,
): void {
  useLayoutEffect(() => {
    const wizard = wizardRef.current;
    const content = contentRef.current;
    const inner = content?.firstElementChild as HTMLElement | null | undefined;
    if (!wizard || !content || !inner || typeof ResizeObserver === "undefined") return;
    let lastHeight = 0;
    const fit = () => {
      const wanted = wizard.clientHeight - content.clientHeight + inner.scrollHeight;
      const height = fittedHeight(wanted, window.screen?.availHeight);
      if (Math.abs(height - lastHeight) > 4) {
        lastHeight = height;
        setWindowSize(WIZARD_WIDTH, height);
      }
    };
    const observer = new ResizeObserver(fit);
    observer.observe(inner);
    fit();
    return () => observer.disconnect();
  }, [wizardRef, contentRef, step]);

  useEffect(() => () => setWindowSize(MAIN_WINDOW_SIZE.width, MAIN_WINDOW_SIZE.height), []);
}
