// The "settings" view: four numbered sections of rows. The panel holds no state; the main window
// builds every control and hands it over.
import type { ReactElement, ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { appDisplayName } from "../../shell/auth/LoginForm";
import { defaultModifierTrigger } from "../../shell/settings";
import { keyNameInText, triggerDisplayName } from "../../integration/hotkeys/shortcutModel";
import { Disclosure, NumberedSection, PageHeader, SettingRow, TextArea } from "../../design";
import { HotkeyPanel } from "./HotkeyPanel";
import { settingsNoticeKey, type PermissionKind, type SettingsNotice } from "../onboarding/permissionsOnboardingStore";
import { PermissionRow } from "./PermissionRow";
import "./settings.css";

export interface SettingsPanelProps {
  hotkeyControl?: ReactElement;
  hotkeyHint?: string | null;
  hotkeyError?: string | null;
  enhancementModeHotkeyControl?: ReactElement;
  microphoneControl?: ReactElement | null;
  languageControl?: ReactElement;
  pasteAfterTranscriptionControl?: ReactElement;
  uiLocaleControl?: ReactElement;
  autoStartControl?: ReactElement;
  privacyControl?: ReactElement;
  permissions?: { microphone: boolean; accessibility: boolean } | null;
  onOpenPermissionSettings?: (kind: PermissionKind) => void;
  permissionSettingsNotice?: SettingsNotice | null;
  onRequestPermission?: (kind: PermissionKind) => void;
  debugLogsControl?: ReactElement | null;
  lastTranscriptionText?: string | null;
}

function present(value: unknown): boolean {
  return value !== undefined && value !== null;
}

export function SettingsPanel(props: SettingsPanelProps) {
  const { t } = useTranslation("desktop");
  const { permissions } = props;
  const openSettings = (kind: PermissionKind) => () => props.onOpenPermissionSettings?.(kind);
  const request = (kind: PermissionKind) => () => props.onRequestPermission?.(kind);
  const notice = (kind: PermissionKind) => {
    const shown = props.permissionSettingsNotice;
    return shown && shown.kind === kind ? t(settingsNoticeKey[shown.outcome]) : null;
  };
  const permissionDescription = (kind: PermissionKind): ReactNode =>
    `${t(`permissions.${kind}Description`, { appName: appDisplayName })} ${t(`permissions.${kind}Hint`)}`;
  const hasLastTranscription = typeof props.lastTranscriptionText === "string" && props.lastTranscriptionText !== "";
  const showAdvanced = present(props.debugLogsControl) || hasLastTranscription;

  return (
    <div className="settings-panel" data-testid="settings-panel">
      <PageHeader variant="desktop" title={t("settings.title")} subtitle={t("settings.subtitle")} />

      <NumberedSection number="01" title={t("settings.voiceInputSection")} description={t("settings.voiceInputSectionDesc")}>
        <HotkeyPanel>
          <SettingRow
            label={t("settings.recordingShortcutLabel")}
            description={t("settings.recordingShortcutDescription", {
              defaultKey: keyNameInText(triggerDisplayName(defaultModifierTrigger)),
            })}
            control={props.hotkeyControl}
            data-setting="hotkey"
          />
          <SettingRow
            label={t("settings.enhancementModeHotkeyLabel")}
            description={t("settings.enhancementModeHotkeyDescription")}
            control={props.enhancementModeHotkeyControl}
            data-setting="formatted-hotkey"
          />
        </HotkeyPanel>
        {props.hotkeyHint ? <p className="settings-note">{props.hotkeyHint}</p> : null}
        {props.hotkeyError ? (
          <p className="alert show" role="alert">
            {props.hotkeyError}
          </p>
        ) : null}
        {props.microphoneControl ? (
          <SettingRow
            label={t("settings.micLabel")}
            description={t("settings.micDesc")}
            control={props.microphoneControl}
            data-setting="microphone"
          />
        ) : null}
        <SettingRow label={t("settings.languageLabel")} control={props.languageControl} data-setting="language" />
        <SettingRow
          label={t("settings.pasteAfterTranscriptionLabel")}
          description={t("settings.pasteAfterTranscriptionDescription")}
          control={props.pasteAfterTranscriptionControl}
          data-setting="paste"
        />
      </NumberedSection>

      <NumberedSection number="02" title={t("settings.generalSection")} description={t("settings.generalSectionDesc")}>
        <SettingRow label={t("settings.uiLanguageLabel")} control={props.uiLocaleControl} data-setting="ui-language" />
        <SettingRow label={t("settings.autoStartLabel")} control={props.autoStartControl} data-setting="auto-start" />
      </NumberedSection>

      <NumberedSection
        number="03"
        title={t("settings.privacyPermissionsSection")}
        description={t("settings.privacyPermissionsSectionDesc")}
      >
        <SettingRow
          label={t("settings.privacyLabel")}
          description={t("settings.privacyDescription")}
          control={props.privacyControl}
          data-setting="privacy"
        />
        {permissions ? (
          <>
            <SettingRow
              label={t("permissions.microphoneTitle")}
              description={permissionDescription("microphone")}
              control={
                <PermissionRow
                  granted={permissions.microphone}
                  onOpenSettings={openSettings("microphone")}
                  onRequest={request("microphone")}
                  notice={notice("microphone")}
                />
              }
              data-setting="microphone-permission"
            />
            <SettingRow
              label={t("permissions.accessibilityTitle")}
              description={permissionDescription("accessibility")}
              control={
                <PermissionRow
                  granted={permissions.accessibility}
                  onOpenSettings={openSettings("accessibility")}
                  onRequest={request("accessibility")}
                  notice={notice("accessibility")}
                />
              }
              data-setting="accessibility-permission"
            />
          </>
        ) : null}
      </NumberedSection>

      {showAdvanced ? (
        <NumberedSection number="04" title={t("settings.advancedSection")} description={t("settings.advancedSectionDesc")}>
          <Disclosure showLabel={t("settings.showAdvanced")} hideLabel={t("settings.hideAdvanced")}>
            {present(props.debugLogsControl) ? (
              <SettingRow label={t("settings.debugLogsLabel")} control={props.debugLogsControl} data-setting="debug-logs" />
            ) : null}
            {hasLastTranscription ? (
              <div className="settings-last-transcription">
                <p className="settings-note">{t("settings.lastTranscriptionTitle")}</p>
                <TextArea
                  aria-label={t("settings.lastTranscriptionTitle")}
                  readOnly
                  rows={4}
                  autoGrow={false}
                  value={props.lastTranscriptionText ?? ""}
                  className="settings-last-transcription-text resize-y"
                />
              </div>
            ) : null}
          </Disclosure>
        </NumberedSection>
      ) : null}
    </div>
  );
}
