// One permission's control: "Granted", or "Not granted" with the two ways to grant it.
import { useTranslation } from "react-i18next";
import { Badge, Button } from "../../design";

export interface PermissionRowProps {
  granted: boolean;
  onOpenSettings: () => void;
  onRequest: () => void;
  // Why the last "Open Settings" click brought nothing up, when it did not.
  notice?: string | null;
}

export function PermissionRow({ granted, onOpenSettings, onRequest, notice }: PermissionRowProps) {
  const { t } = useTranslation("desktop");
  if (granted) return <Badge tone="default">{t("permissions.grantedStatus")}</Badge>;
  return (
    <span className="permission-row">
      <Badge tone="default">{t("permissions.notGrantedStatus")}</Badge>
      <Button variant="primary" size="sm" onClick={onRequest}>
        {t("permissions.requestButton")}
      </Button>
      <Button variant="secondary" size="sm" onClick={onOpenSettings}>
        {t("permissions.openSettingsButton")}
      </Button>
      {notice ? (
        <span className="permission-notice" role="status" data-permission-notice="">
          {notice}
        </span>
      ) : null}
    </span>
  );
}
