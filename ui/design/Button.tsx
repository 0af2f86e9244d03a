// The one button of the design system: variants and sizes are data attributes the style sheet reads.
import { forwardRef, type ButtonHTMLAttributes } from "react";
import { classNames } from "./classNames";

export type ButtonVariant = "primary" | "secondary" | "ghost" | "ghost-inverse" | "inverse";
export type ButtonSize = "md" | "sm" | "compact" | "control" | "marketing" | "fmt";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = "primary", size = "md", type = "button", className, ...props },
  ref,
) {
  return (
    <button
      ref={ref}
      type={type}
      data-ui="button"
      data-button-variant={variant}
      data-button-size={size}
      {...props}
      className={classNames("vumo-button", className)}
    />
  );
});
