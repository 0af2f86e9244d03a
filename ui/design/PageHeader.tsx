// The title block every panel draws at its top.
import type { ElementType, HTMLAttributes, ReactNode } from "react";
import { classNames } from "./classNames";

export interface PageHeaderProps extends Omit<HTMLAttributes<HTMLElement>, "title"> {
  title: ReactNode;
  as?: ElementType;
  subtitle?: ReactNode;
  actions?: ReactNode;
  variant?: "desktop";
}

export function PageHeader({ title, as, subtitle, actions, variant = "desktop", className, ...rest }: PageHeaderProps) {
  const Heading: ElementType = as ?? "h1";
  return (
    <header {...rest} className={classNames("vumo-page-header", className)} data-page-header={variant}>
      <div className="vumo-page-header-text">
        <Heading className="vumo-page-header-title">{title}</Heading>
        {subtitle ? <p className="vumo-page-header-subtitle">{subtitle}</p> : null}
      </div>
      {actions}
    </header>
  );
}
