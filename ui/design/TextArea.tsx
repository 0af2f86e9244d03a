// Multi-line input bound to its field; grows with its content up to a number of rows.
import { forwardRef, useCallback, useLayoutEffect, useRef, type TextareaHTMLAttributes } from "react";
import { classNames } from "./classNames";
import { useFieldBinding } from "./Field";

export interface TextAreaProps extends TextareaHTMLAttributes<HTMLTextAreaElement> {
  autoGrow?: boolean;
  maxRows?: number;
}

function pixels(value: string): number | null {
  const parsed = Number.parseFloat(value);
  return Number.isFinite(parsed) ? parsed : null;
}

// Sizes the box to its text, between one line and maxRows lines, plus its padding (and border,
// when its height includes them). A box that is not laid out yet (in a dialog that is still
// opening) measures nothing: it keeps the height its rows give it until the next measure.
export function fitTextArea(element: HTMLTextAreaElement, maxRows: number): void {
  element.style.height = "auto";
  const content = element.scrollHeight;
  if (content === 0) {
    element.style.overflowY = "";
    return;
  }
  const style = window.getComputedStyle(element);
  const fontSize = pixels(style.fontSize) ?? 14;
  const lineHeight = pixels(style.lineHeight) ?? fontSize * 1.5;
  const padding = (pixels(style.paddingTop) ?? 0) + (pixels(style.paddingBottom) ?? 0);
  const border = (pixels(style.borderTopWidth) ?? 0) + (pixels(style.borderBottomWidth) ?? 0);
  const frame = style.boxSizing === "border-box" ? padding + border : 0;
  const text = content - padding;
  const limit = lineHeight * maxRows;
  element.style.height = `${Math.max(lineHeight, Math.min(text, limit)) + frame}px`;
  element.style.overflowY = text > limit ? "auto" : "hidden";
}

export const TextArea = forwardRef<HTMLTextAreaElement, TextAreaProps>(function TextArea(
  { className, autoGrow = true, maxRows = 12, onInput, ...props },
  forwardedRef,
) {
  const binding = useFieldBinding(props);
  const own = useRef<HTMLTextAreaElement | null>(null);
  const setRef = useCallback(
    (element: HTMLTextAreaElement | null) => {
      own.current = element;
      if (typeof forwardedRef === "function") forwardedRef(element);
      else if (forwardedRef) forwardedRef.current = element;
    },
    [forwardedRef],
  );
  useLayoutEffect(() => {
    if (autoGrow && own.current) fitTextArea(own.current, maxRows);
  }, [autoGrow, maxRows, props.value]);
  return (
    <textarea
      ref={setRef}
      {...props}
      {...binding}
      onInput={(event) => {
        if (autoGrow) fitTextArea(event.currentTarget, maxRows);
        onInput?.(event);
      }}
      className={classNames("input", "resize-none", "leading-normal", className)}
    />
  );
});
