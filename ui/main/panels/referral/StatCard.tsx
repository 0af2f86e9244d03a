// A counted-up figure over its label.
import type { HTMLAttributes, ReactNode } from "react";
import { classNames, formatGrouped, useCountUp } from "../../../design";

export interface StatCardProps extends HTMLAttributes<HTMLDivElement> {
  value: number;
  label: ReactNode;
  format?: (value: number) => string;
}

export function StatCard({ value, label, format, className, ...rest }: StatCardProps) {
  const shown = useCountUp(value);
  return (
    <div {...rest} className={classNames("vumo-stat-card", className)}>
      <div className="vumo-stat-card-value">{format ? format(shown) : formatGrouped(shown)}</div>
      <div className="vumo-stat-card-label">{label}</div>
    </div>
  );
}
