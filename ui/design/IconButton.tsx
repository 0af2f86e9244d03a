// A small square button showing only an icon, with its label as its accessible name and as a
// tooltip that the page draws itself. The engine's own tooltips (the title attribute) are windows
// of their own above the page, so one stayed over a modal dialog's backdrop when the button opened
// the dialog; this one lies in the document, under any modal dialog, and closes when the button is
// pressed. It opens after a moment under the mouse, as the engine's did.
import { forwardRef, useState, type ButtonHTMLAttributes } from "react";
import { classNames } from "./classNames";

export interface IconButtonProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, "title" | "aria-label"> {
  label: string;
}

export const IconButton = forwardRef<HTMLButtonElement, IconButtonProps>(function IconButton(
  { label, className, children, type = "button", onMouseEnter, onMouseLeave, onMouseDown, onKeyDown, onBlur, ...props },
  ref,
) {
  const [tip, setTip] = useState(false);
  // Each of these events closes the tooltip after the caller's own handler has run.
  const closing =
    <E,>(handler?: (event: E) => void) =>
    (event: E) => {
      handler?.(event);
      setTip(false);
    };
  return (
    <button
      ref={ref}
      type={type}
      {...props}
      className={classNames("icon-btn", className)}
      aria-label={label}
      onMouseEnter={(event) => {
        onMouseEnter?.(event);
        setTip(true);
      }}
      onMouseLeave={closing(onMouseLeave)}
      onMouseDown={closing(onMouseDown)}
      onKeyDown={closing(onKeyDown)}
      onBlur={closing(onBlur)}
    >
      {children}
      {tip ? (
        <span className="vumo-tooltip" aria-hidden="true">
          {label}
        </span>
      ) : null}
    </button>
  );
});
