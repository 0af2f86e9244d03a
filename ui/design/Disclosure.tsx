// A show/hide button over a region that stays hidden while closed.
import { ChevronRight } from "lucide-react";
import { useId, useState, type HTMLAttributes, type ReactNode } from "react";
import { classNames } from "./classNames";

export interface DisclosureProps extends HTMLAttributes<HTMLDivElement> {
  showLabel: ReactNode;
  hideLabel: ReactNode;
  defaultOpen?: boolean;
}

export function Disclosure({ showLabel, hideLabel, defaultOpen = false, className, children, ...rest }: DisclosureProps) {
  const [open, setOpen] = useState(defaultOpen);
  const regionId = useId();
  return (
    <div {...rest} className={classNames("vumo-disclosure", className)}>
      <button
        type="button"
        className="vumo-disclosure-toggle"
        aria-expanded={open}
        aria-controls={regionId}
        onClick={() => setOpen((value) => !value)}
      >
        <ChevronRight size={16} aria-hidden="true" className="vumo-disclosure-chevron" data-open={open ? "" : undefined} />
        {open ? hideLabel : showLabel}
      </button>
      <div id={regionId} className="vumo-disclosure-region" hidden={!open}>
        {children}
      </div>
    </div>
  );
}
