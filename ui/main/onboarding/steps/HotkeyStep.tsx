// Step 2: how the dictation key works, and a recorder to choose another one.
import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { appDisplayName } from "../../../shell/auth/LoginForm";
import type { RecordingTriggerKind, Settings } from "../../../shell/settings";
import { useHotkeyRecorder } from "../../../integration/hotkeys/useHotkeyRecorder";
import { KeyCap, WizardStepSection, type StepProps } from "../wizardParts";
import { keyNameInText } from "../../../integration/hotkeys/shortcutModel";

interface HotkeySettings {
  recordingTrigger: RecordingTriggerKind;
  hotkey: string;
  updateSettings(partial: Partial<Settings>): Promise<boolean>;
}

function HotkeyControl({ recordingTrigger, hotkey, updateSettings }: HotkeySettings) {
  const { t } = useTranslation("desktop");
  const recorder = useHotkeyRecorder({ triggerKind: recordingTrigger, shortcut: hotkey, updateSettings });
  const cancel = useRef(recorder.cancelCapture);
  cancel.current = recorder.cancelCapture;
  const capturing = useRef(recorder.isCapturing);
  capturing.current = recorder.isCapturing;
  // Leaving the step ends a capture in progress.
  useEffect(
    () => () => {
      if (capturing.current) cancel.current();
    },
    [],
  );
  const hint = recorder.isCapturing
    ? t("wizard.hotkeyCapturingHint")
    : (recorder.error ?? t("wizard.hotkeyResetHint"));
  return (
    <div className="wizard-hotkey-control">
      <span>{t("wizard.hotkeyResetLabel")}</span>
      <button
        type="button"
        className={recorder.isCapturing ? "hotkey recording" : "hotkey"}
        aria-label={t("wizard.hotkeyResetLabel")}
        data-recording={recorder.isCapturing ? "" : undefined}
        ref={recorder.inputRef}
        onClick={recorder.startCapture}
      >
        {recorder.displayText}
      </button>
      <span className="wizard-hint" data-testid="wizard-hotkey-hint">
        {hint}
      </span>
    </div>
  );
}

export function HotkeyStep({ headingRef, keyLabel, motionless, ...settings }: StepProps & HotkeySettings & { motionless: boolean }) {
  const { t } = useTranslation("desktop");
  return (
    <WizardStepSection
      name="hotkey"
      eyebrow={t("wizard.hotkeyEyebrow")}
      title={t("wizard.hotkeyTitle")}
      lead={t("wizard.hotkeyLead", { appName: appDisplayName, key: keyNameInText(keyLabel) })}
      headingRef={headingRef}
    >
      <div className="wizard-card">
        <span className={motionless ? "wizard-key-press still" : "wizard-key-press"}>
          <KeyCap large>{keyLabel}</KeyCap>
        </span>
        <p>{t("wizard.hotkeySay")}</p>
        <ol className="wizard-hotkey-steps">
          {[1, 2, 3].map((n) => (
            <li key={n}>
              <strong>{t(`wizard.hotkeyStep${n}Label`)}</strong>
              <span>{t(`wizard.hotkeyStep${n}Desc`, { key: keyNameInText(keyLabel) })}</span>
            </li>
          ))}
        </ol>
      </div>
      <HotkeyControl {...settings} />
    </WizardStepSection>
  );
}
