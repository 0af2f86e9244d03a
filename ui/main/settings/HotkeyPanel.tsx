// The boxed group of setting rows that holds the hotkey choices.
import type { HTMLAttributes } from "react";
import { classNames } from "../../design";

export function HotkeyPanel({ className, ...rest }: HTMLAttributes<HTMLDivElement>) {
  return <div {...rest} className={classNames("vumo-hotkey-panel", className)} data-hotkey-panel="" />;
}
