// Step 0: what the app does, with the example sentence typing itself out.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { appDisplayName } from "../../../shell/auth/LoginForm";
import { typeOutText } from "../typeOutText";
import { KeyCap, WizardStepSection, WizardWaveBars, type StepProps } from "../wizardParts";
import { keyNameInText } from "../../../integration/hotkeys/shortcutModel";

const TYPING_DELAY_MS = 650;
const TYPING_MS = 46;

export function WelcomeStep({ headingRef, keyLabel, motionless }: StepProps & { motionless: boolean }) {
  const { t } = useTranslation("desktop");
  const [welcomeText, setWelcomeText] = useState("");

  // Entering the step starts the sentence; leaving it stops the wait and the typing.
  useEffect(() => {
    const sentence = t("wizard.welcomeDemoSentence");
    if (motionless) {
      setWelcomeText(sentence);
      return;
    }
    setWelcomeText("");
    let stopTyping: (() => void) | null = null;
    const wait = setTimeout(() => {
      stopTyping = typeOutText(sentence, TYPING_MS, setWelcomeText);
    }, TYPING_DELAY_MS);
    return () => {
      clearTimeout(wait);
      stopTyping?.();
    };
  }, [motionless, t]);

  return (
    <WizardStepSection
      name="welcome"
      eyebrow={t("wizard.welcomeEyebrow", { appName: appDisplayName })}
      title={t("wizard.welcomeTitle")}
      lead={t("wizard.welcomeLead", { key: keyNameInText(keyLabel) })}
      headingRef={headingRef}
    >
      <div className="wizard-demo">
        <div className="wizard-demo-line">
          <WizardWaveBars count={7} />
          <span data-testid="wizard-welcome-text">{welcomeText}</span>
          <span className="wizard-caret" aria-hidden="true" />
        </div>
        <p className="wizard-demo-caption">
          <KeyCap>{keyLabel}</KeyCap> {t("wizard.welcomeDemoCaption", { key: keyNameInText(keyLabel) })}
        </p>
      </div>
      <ul className="wizard-trio">
        {[1, 2, 3].map((n) => (
          <li key={n}>
            <strong>{t(`wizard.welcomeTrio${n}Title`)}</strong>
            <span>{t(`wizard.welcomeTrio${n}Body`)}</span>
          </li>
        ))}
      </ul>
    </WizardStepSection>
  );
}
