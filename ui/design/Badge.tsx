// Small status line led by a dot.
import type { HTMLAttributes } from "react";
import { classNames } from "./classNames";

export type BadgeTone = "default" | "live" | "muted";

export interface BadgeProps extends HTMLAttributes<HTMLSpanElement> {
  tone?: BadgeTone;
  dot?: boolean;
}

export function Badge({ tone = "default", dot = true, className, children, ...rest }: BadgeProps) {
  return (
    <span {...rest} className={classNames("vumo-badge", className)} data-badge-tone={tone}>
      {dot ? <span className="vumo-badge-dot" aria-hidden="true" /> : null}
      {children}
    </span>
  );
}
