// One permission's control: "Granted", or "Not granted" with the two ways to grant it.
import { useTranslation } from "react-i18next";
import { Badge, Button } from "../../design";

export interface PermissionRowProps {
  granted: boolean;
  onOpenSettings: () => void;
  onRequest: () => void;
}

export function PermissionRow({ granted, onOpenSettings, onRequest }: PermissionRowProps) {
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
    </span>
  );
}
