// The settings view as the main window wires it: every control of the panel, built from the
// settings record, the account, the dictation flow and the permission commands.
import { useTranslation } from "react-i18next";
import type { DictationFlowHandle } from "../../dictation";
import type { VoiceUsage } from "../../shell/api";
import type { AuthSessionState } from "../../shell/auth/useAuthSession";
import { canToggleRecordingFlowDebug } from "../../shell/recordingFlowLog";
import type { Settings, SettingsHook, TranscriptionLanguage } from "../../shell/settings";
import { chooseUiLocale, type UiLocale } from "../../shell/uiLocale";
import { HotkeyField } from "./HotkeyField";
import { Switch } from "../../design";
import { TranscriptionLanguageSelect, UiLanguageSelect } from "./LanguageSelects";
import { MicrophonePicker } from "./microphone/MicrophonePicker";
import { SettingsPanel } from "./SettingsPanel";
import { usePermissionStatuses } from "./usePermissionStatuses";
import { useRecordingFlowDebugSwitch } from "./useRecordingFlowDebugSwitch";
import { useSettingsHotkeys, type SettingsHotkeys } from "./useSettingsHotkeys";

export interface SettingsScreenProps {
  settings: SettingsHook;
  auth: Pick<AuthSessionState, "user" | "setAllowUsageLogging">;
  usage: VoiceUsage | null;
  flow: Pick<DictationFlowHandle, "lastTranscription" | "microphoneDisplay"> & {
    forgetMicrophoneFallbackNotice?: () => void;
  };
  // The main window's recorders; without them the view keeps its own.
  hotkeys?: SettingsHotkeys;
}

export function SettingsScreen(props: SettingsScreenProps) {
  if (props.hotkeys) return <SettingsControls {...props} hotkeys={props.hotkeys} />;
  return <SettingsWithOwnHotkeys {...props} />;
}

function SettingsWithOwnHotkeys(props: SettingsScreenProps) {
  const hotkeys = useSettingsHotkeys(props.settings.settings, props.settings.updateSettings, true);
  return <SettingsControls {...props} hotkeys={hotkeys} />;
}

function SettingsControls({ settings: settingsHook, auth, usage, flow, hotkeys }: SettingsScreenProps & { hotkeys: SettingsHotkeys }) {
  const { t, i18n } = useTranslation("desktop");
  const { settings, updateSettings } = settingsHook;
  const permissionStatuses = usePermissionStatuses();
  const [debugOn, setDebugOn] = useRecordingFlowDebugSwitch();
  const update = (partial: Partial<Settings>) => void updateSettings(partial);

  // After a fallback the window shows the system default until the cleared choice is saved.
  const microphone = flow.microphoneDisplay ?? {
    deviceId: settings.microphoneDeviceId,
    deviceLabel: settings.microphoneDeviceLabel,
  };
  const recordingLabel = t("settings.recordingShortcutLabel");
  const formattedLabel = t("settings.enhancementModeHotkeyLabel");

  return (
    <SettingsPanel
      hotkeyControl={<HotkeyField recorder={hotkeys.plain} ariaLabel={recordingLabel} />}
      hotkeyHint={hotkeys.plain.isCapturing ? t("settings.escapeToCancel") : null}
      hotkeyError={hotkeys.plain.error}
      enhancementModeHotkeyControl={<HotkeyField recorder={hotkeys.formatted} ariaLabel={formattedLabel} showInlineError />}
      microphoneControl={
        <MicrophonePicker
          selectedDeviceId={microphone.deviceId}
          selectedDeviceLabel={microphone.deviceLabel}
          onChange={(deviceId, label, reason) => {
            if (reason === "user") flow.forgetMicrophoneFallbackNotice?.();
            void updateSettings({ microphoneDeviceId: deviceId, microphoneDeviceLabel: label });
          }}
        />
      }
      languageControl={
        <TranscriptionLanguageSelect
          ariaLabel={t("settings.languageLabel")}
          value={settings.language}
          taigiEnabled={usage?.taigiVoiceEnabled ?? false}
          onChange={(value) => update({ language: value as TranscriptionLanguage })}
        />
      }
      pasteAfterTranscriptionControl={
        <Switch
          aria-label={t("settings.pasteAfterTranscriptionLabel")}
          checked={settings.pasteAfterTranscription}
          onChange={(checked) => update({ pasteAfterTranscription: checked })}
        />
      }
      uiLocaleControl={
        <UiLanguageSelect
          ariaLabel={t("settings.uiLanguageLabel")}
          value={settings.uiLocale}
          onChange={(locale: UiLocale) => void chooseUiLocale(locale, updateSettings, (language) => i18n.changeLanguage(language))}
        />
      }
      autoStartControl={
        <Switch
          aria-label={t("settings.autoStartLabel")}
          checked={settings.autoStart}
          onChange={(checked) => update({ autoStart: checked })}
        />
      }
      privacyControl={
        <Switch
          aria-label={t("settings.privacyLabel")}
          checked={auth.user?.allowUsageLogging ?? false}
          onChange={(checked) => void auth.setAllowUsageLogging(checked)}
        />
      }
      permissions={permissionStatuses.permissions}
      onOpenPermissionSettings={permissionStatuses.openSettings}
      permissionSettingsNotice={permissionStatuses.settingsNotice}
      onRequestPermission={(kind) => void permissionStatuses.request(kind)}
      debugLogsControl={
        canToggleRecordingFlowDebug() ? (
          <Switch
            aria-label={t("settings.debugLogsLabel")}
            checked={debugOn}
            onChange={setDebugOn}
          />
        ) : null
      }
      lastTranscriptionText={flow.lastTranscription}
    />
  );
}
