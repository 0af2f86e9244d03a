// Step 1: the microphone and Accessibility permissions, with the restart banner when the new
// microphone permission needs one.
import { useTranslation } from "react-i18next";
import { appDisplayName } from "../../../shell/auth/LoginForm";
import { Button } from "../../../design";
import {
  settingsNoticeKey,
  type PermissionKind,
  type PermissionSnapshot,
  type SettingsNotice,
} from "../permissionsOnboardingStore";
import { ShieldIcon, WizardPermissionRow, WizardStepSection, type StepProps } from "../wizardParts";
import { keyNameInText } from "../../../integration/hotkeys/shortcutModel";

export interface PermissionsStepProps extends StepProps {
  snapshot: PermissionSnapshot | null;
  pending: boolean;
  restartRequiredPermission: PermissionKind | null;
  settingsNotice?: SettingsNotice | null;
  onOpenPermissionSettings(kind: PermissionKind): void | Promise<void>;
  onRestartApp(): void | Promise<void>;
  onDismissRestartPrompt(): void;
}

export function PermissionsStep(props: PermissionsStepProps) {
  const { t } = useTranslation("desktop");
  const { snapshot, pending } = props;
  const grantedCount = snapshot ? [snapshot.microphone, snapshot.accessibility].filter((s) => s === "authorized").length : 0;
  const rowLabels = {
    pending,
    grantedLabel: t("permissions.grantedStatus"),
    notGrantedLabel: t("permissions.notGrantedStatus"),
    openLabel: t("permissions.openSettingsButton"),
  };
  const notice = (kind: PermissionKind) =>
    props.settingsNotice?.kind === kind ? t(settingsNoticeKey[props.settingsNotice.outcome]) : null;
  return (
    <WizardStepSection
      name="permissions"
      eyebrow={t("wizard.permEyebrow")}
      title={t("wizard.permTitle")}
      lead={t("wizard.permLead", { appName: appDisplayName })}
      headingRef={props.headingRef}
    >
      <p className="wizard-privacy">
        <ShieldIcon /> {t("wizard.permPrivacy", { key: keyNameInText(props.keyLabel) })}
      </p>
      <p className="wizard-granted" data-testid="wizard-granted">
        {t("wizard.permGrantedLabel")} {t("wizard.permGrantedCount", { count: grantedCount })}
      </p>
      <WizardPermissionRow
        index={1}
        granted={snapshot?.microphone === "authorized"}
        title={t("wizard.permMicTitle")}
        description={t("wizard.permMicDesc")}
        hint={t("permissions.microphoneHint")}
        {...rowLabels}
        notice={notice("microphone")}
        onOpen={() => void props.onOpenPermissionSettings("microphone")}
      />
      <WizardPermissionRow
        index={2}
        granted={snapshot?.accessibility === "authorized"}
        title={t("wizard.permAxTitle")}
        description={t("wizard.permAxDesc", { appName: appDisplayName })}
        hint={t("permissions.accessibilityHint")}
        {...rowLabels}
        notice={notice("accessibility")}
        openLabel={t("permissions.requestButton")}
        onOpen={() => void props.onOpenPermissionSettings("accessibility")}
      />
      {props.restartRequiredPermission !== null ? (
        <div className="wizard-restart" role="status">
          <p>
            {props.restartRequiredPermission === "microphone"
              ? t("permissions.restartForMicrophoneMessage")
              : t("permissions.restartForPermissionMessage")}
          </p>
          <Button variant="secondary" size="sm" disabled={pending} onClick={() => void props.onRestartApp()}>
            {t("permissions.restartAppButton")}
          </Button>
          <Button variant="ghost" size="sm" disabled={pending} onClick={props.onDismissRestartPrompt}>
            {t("permissions.continueSetupButton")}
          </Button>
        </div>
      ) : null}
    </WizardStepSection>
  );
}
