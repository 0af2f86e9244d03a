// One entry of the main window's sidebar: label, hint, and the current-page mark.
import type { ElementType, HTMLAttributes, ReactNode } from "react";
import { classNames } from "./classNames";

export interface SideNavItemProps extends HTMLAttributes<HTMLElement> {
  label: ReactNode;
  hint?: ReactNode;
  active?: boolean;
  as?: ElementType;
  href?: string;
  variant?: "desktop";
}

export function SideNavItem({
  label,
  hint,
  active = false,
  as,
  href,
  variant = "desktop",
  className,
  ...rest
}: SideNavItemProps) {
  const Element: ElementType = as ?? "button";
  const elementProps = as ? { href } : { type: "button" as const };
  return (
    <Element
      {...elementProps}
      {...rest}
      className={classNames("vumo-side-nav-item", className)}
      data-side-nav-item={variant}
      aria-current={active ? "page" : undefined}
    >
      <span className="vumo-side-nav-label">{label}</span>
      {hint ? <span className="vumo-side-nav-hint">{hint}</span> : null}
    </Element>
  );
}
