// Single-line input bound to its field.
import { forwardRef, type InputHTMLAttributes } from "react";
import { classNames } from "./classNames";
import { useFieldBinding } from "./Field";

export type InputProps = InputHTMLAttributes<HTMLInputElement>;

export const Input = forwardRef<HTMLInputElement, InputProps>(function Input({ className, ...props }, ref) {
  const binding = useFieldBinding(props);
  return <input ref={ref} {...props} {...binding} className={classNames("input", className)} />;
});
