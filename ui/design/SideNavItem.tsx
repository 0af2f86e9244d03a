// One entry of the main window's sidebar: label, hint, and the current-page mark. The label alone
// names the entry; the hint describes it.
import { useId, type ElementType, type HTMLAttributes, type ReactNode } from "react";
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
  "aria-describedby": describedBy,
  ...rest
}: SideNavItemProps) {
  const id = useId();
  const Element: ElementType = as ?? "button";
  const elementProps = as ? { href } : { type: "button" as const };
  return (
    <Element
      {...elementProps}
      {...rest}
      className={classNames("vumo-side-nav-item", className)}
      data-side-nav-item={variant}
      aria-current={active ? "page" : undefined}
      aria-labelledby={`${id}-label`}
      aria-describedby={[describedBy, hint ? `${id}-hint` : ""].filter(Boolean).join(" ") || undefined}
    >
      <span className="vumo-side-nav-label" id={`${id}-label`}>
        {label}
      </span>
      {hint ? (
        <span className="vumo-side-nav-hint" id={`${id}-hint`}>
          {hint}
        </span>
      ) : null}
    </Element>
  );
}
