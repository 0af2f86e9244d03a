// Open/close behaviour of a menu anchored to a trigger: a press outside or Escape closes it, and
// the focus goes back to the trigger when it was inside.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";

export interface PopoverOptions {
  additionalContainerRef?: RefObject<HTMLElement | null>;
  preventScrollOnFocusRestore?: boolean;
}

export function usePopover({ additionalContainerRef, preventScrollOnFocusRestore = false }: PopoverOptions = {}) {
  const [open, setOpen] = useState(false);
  const containerRef = useRef<HTMLDivElement | null>(null);
  const triggerRef = useRef<HTMLButtonElement | null>(null);

  const restoreFocus = useCallback(() => {
    triggerRef.current?.focus({ preventScroll: preventScrollOnFocusRestore });
  }, [preventScrollOnFocusRestore]);

  const toggle = useCallback(() => setOpen((value) => !value), []);
  const close = useCallback(
    (returnFocus = false) => {
      if (returnFocus) restoreFocus();
      setOpen(false);
    },
    [restoreFocus],
  );

  useEffect(() => {
    if (!open) return;
    const containers = () =>
      [containerRef.current, additionalContainerRef?.current].filter((element): element is HTMLElement => !!element);

    const onPointerDown = (event: MouseEvent) => {
      const inside = containers();
      if (inside.length === 0) return;
      const target = event.target as Node | null;
      if (target && inside.some((element) => element.contains(target))) return;
      const focusWasInside = inside.some((element) => element.contains(document.activeElement));
      if (focusWasInside) restoreFocus();
      setOpen(false);
    };
    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      restoreFocus();
      setOpen(false);
    };
    document.addEventListener("mousedown", onPointerDown);
    document.addEventListener("keydown", onKeyDown);
    return () => {
      document.removeEventListener("mousedown", onPointerDown);
      document.removeEventListener("keydown", onKeyDown);
    };
  }, [open, additionalContainerRef, restoreFocus]);

  return { open, setOpen, toggle, close, containerRef, triggerRef };
}
