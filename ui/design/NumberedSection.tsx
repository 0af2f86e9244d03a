// A numbered block of a panel: the number in the margin, then a titled section.
import type { HTMLAttributes, ReactNode } from "react";
import { classNames } from "./classNames";

export interface NumberedSectionProps extends Omit<HTMLAttributes<HTMLElement>, "title"> {
  number: string;
  title: ReactNode;
  description?: ReactNode;
}

export function NumberedSection({ number, title, description, className, children, ...rest }: NumberedSectionProps) {
  return (
    <section {...rest} className={classNames("vumo-numbered-section", className)} data-numbered-section={number}>
      <div className="vumo-numbered-section-number" aria-hidden="true">
        {number}
      </div>
      <div className="vumo-numbered-section-content">
        <header>
          <h2>{title}</h2>
          {description ? <p>{description}</p> : null}
        </header>
        {children}
      </div>
    </section>
  );
}
