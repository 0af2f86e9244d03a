// One settings line: label and description on the left, the control on the right.
import type { HTMLAttributes, ReactNode } from "react";
import { classNames } from "./classNames";

export interface SettingRowProps extends Omit<HTMLAttributes<HTMLDivElement>, "title"> {
  label: ReactNode;
  description?: ReactNode;
  control?: ReactNode;
  supportingContent?: ReactNode;
}

export function SettingRow({ label, description, control, supportingContent, className, ...rest }: SettingRowProps) {
  return (
    <div {...rest} className={classNames("vumo-setting-row", className)} data-setting-row="">
      <div className="vumo-setting-row-text">
        <div className="vumo-setting-row-label">{label}</div>
        {description ? <div className="vumo-setting-row-description">{description}</div> : null}
      </div>
      <div className="vumo-setting-row-control">{control}</div>
      {supportingContent ? <div className="vumo-setting-row-support">{supportingContent}</div> : null}
    </div>
  );
}
