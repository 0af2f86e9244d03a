// The one button of the design system: variants and sizes are data attributes the style sheet reads.
import { forwardRef, type ButtonHTMLAttributes } from "react";

export type ButtonVariant = "primary" | "secondary" | "ghost" | "ghost-inverse" | "inverse";
export type ButtonSize = "md" | "sm" | "compact" | "control" | "marketing" | "fmt";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
}

// The variant and size as the attributes the style sheet reads, each fact once: the Button's own,
// and those of any element that is to look like one.
export function buttonVariants(variant: ButtonVariant = "primary", size: ButtonSize = "md") {
  return {
    "data-ui": "button",
    "data-button-variant": variant,
    "data-button-size": size,
  } as const;
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { variant = "primary", size = "md", type = "button", className, ...props },
  ref,
) {
  return (
    <button
      ref={ref}
      type={type}
      {...buttonVariants(variant, size)}
      {...props}
      className={className}
    />
  );
});
