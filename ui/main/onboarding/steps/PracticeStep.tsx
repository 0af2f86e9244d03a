// Step 3: one practice dictation; the button and the messages follow the practice's phase, and
// the result appears as a reply in a sample conversation.
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { PracticeDictation } from "../usePracticeDictation";
import { MicIcon, WizardStepSection, WizardWaveBars, type StepProps } from "../wizardParts";
import { keyNameInText } from "../../../integration/hotkeys/shortcutModel";

export interface PracticeStepProps extends StepProps {
  practice: PracticeDictation;
  // The result as typed out so far.
  resultText: string;
}

export function PracticeStep({ headingRef, keyLabel, practice, resultText }: PracticeStepProps) {
  const { t } = useTranslation("desktop");
  const label = {
    idle: t("wizard.dictateStart"),
    recording: t("wizard.dictateRecording"),
    processing: t("wizard.dictateProcessing"),
    done: t("wizard.dictateRecordAgain"),
    error: t("wizard.dictateRetry"),
  }[practice.phase];
  const errorText =
    practice.errorKind === "noSpeech"
      ? t("wizard.dictateErrorNoSpeech")
      : practice.errorKind === "rateLimited"
        ? t("wizard.dictateErrorRateLimited")
        : t("wizard.dictateErrorGeneric");
  let reply: ReactNode;
  if (practice.phase === "recording") {
    reply = (
      <>
        <WizardWaveBars count={5} /> {t("wizard.dictateListening")}
      </>
    );
  } else if (practice.phase === "processing") {
    reply = t("wizard.dictateProcessing");
  } else if (practice.phase === "done") {
    reply = (
      <>
        <span data-testid="wizard-practice-result">{resultText}</span>
        {resultText.length < practice.text.length ? <span className="wizard-caret" aria-hidden="true" /> : null}
      </>
    );
  } else {
    reply = <span className="wizard-placeholder">{t("wizard.dictatePlaceholder")}</span>;
  }
  return (
    <WizardStepSection
      name="practice"
      eyebrow={t("wizard.dictateEyebrow")}
      title={t("wizard.dictateTitle")}
      lead={t("wizard.dictateLead")}
      headingRef={headingRef}
    >
      <div className="wizard-cue">
        <MicIcon /> {t("wizard.dictateCueLabel")}
        <p className="wizard-cue-sentence">{t("wizard.dictateCueSentence")}</p>
      </div>
      <button
        type="button"
        className="wizard-practice-button"
        aria-pressed={practice.phase === "recording"}
        disabled={practice.phase === "processing"}
        onClick={practice.toggle}
        data-phase={practice.phase}
      >
        <MicIcon />
        {practice.phase === "recording" ? <WizardWaveBars count={5} /> : null}
        <span>{label}</span>
      </button>
      {practice.phase === "done" ? (
        <p className="wizard-practice-done">
          <span className="wizard-check" aria-hidden="true">✓</span> {t("wizard.dictateDoneMessage")}
        </p>
      ) : practice.phase === "error" ? (
        <p className="wizard-practice-error" role="alert">
          {errorText}
        </p>
      ) : (
        <p className="wizard-hint">{t("wizard.dictateHint", { key: keyNameInText(keyLabel) })}</p>
      )}
      <div className="wizard-message">
        <div className="wizard-message-head">
          <span>#</span> <strong>{t("wizard.dictateDemoChannel")}</strong> <span>{t("wizard.dictateDemoMeta")}</span>
        </div>
        <p className="wizard-message-in">{t("wizard.dictateDemoIncoming")}</p>
        <div className="wizard-message-reply" data-testid="wizard-reply">
          {reply}
        </div>
      </div>
    </WizardStepSection>
  );
}
