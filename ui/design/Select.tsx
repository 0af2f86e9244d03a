// Native select bound to its field.
import { forwardRef, type ChangeEvent, type SelectHTMLAttributes } from "react";
import { classNames } from "./classNames";
import { useFieldBinding } from "./Field";

export interface SelectOption {
  value: string;
  label: string;
}

export interface SelectProps extends SelectHTMLAttributes<HTMLSelectElement> {
  options?: SelectOption[];
  onValueChange?: (value: string) => void;
  fullWidth?: boolean;
}

export const Select = forwardRef<HTMLSelectElement, SelectProps>(function Select(
  { className, options, onValueChange, onChange, fullWidth, children, ...props },
  ref,
) {
  const binding = useFieldBinding(props);
  const handleChange = (event: ChangeEvent<HTMLSelectElement>) => {
    onChange?.(event);
    onValueChange?.(event.target.value);
  };
  return (
    <select
      ref={ref}
      {...props}
      {...binding}
      onChange={handleChange}
      className={classNames("input", fullWidth && "input-full", className)}
    >
      {options
        ? options.map((option) => (
            <option key={option.value} value={option.value}>
              {option.label}
            </option>
          ))
        : children}
    </select>
  );
});
