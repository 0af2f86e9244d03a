// On/off pill around a visually hidden checkbox with the switch role.
import type { HTMLAttributes } from "react";
import { classNames } from "./classNames";

export interface SwitchProps extends Omit<HTMLAttributes<HTMLLabelElement>, "onChange"> {
  checked: boolean;
  onChange?: (checked: boolean) => void;
  disabled?: boolean;
  id?: string;
  name?: string;
  "aria-label"?: string;
  "aria-labelledby"?: string;
}

export function Switch({
  checked,
  onChange,
  disabled = false,
  id,
  name,
  "aria-label": ariaLabel,
  "aria-labelledby": ariaLabelledBy,
  className,
  ...rest
}: SwitchProps) {
  return (
    <label
      {...rest}
      className={classNames("vumo-switch", className)}
      data-checked={checked ? "" : undefined}
      data-disabled={disabled ? "" : undefined}
    >
      <input
        type="checkbox"
        role="switch"
        id={id}
        name={name}
        checked={checked}
        disabled={disabled}
        aria-checked={checked}
        aria-label={ariaLabel}
        aria-labelledby={ariaLabelledBy}
        onChange={(event) => {
          if (!disabled) onChange?.(event.target.checked);
        }}
      />
      <span className="vumo-switch-knob" aria-hidden="true" />
    </label>
  );
}
