// Step 5: the summary of what was set up.
import { useTranslation } from "react-i18next";
import { appDisplayName } from "../../../shell/auth/LoginForm";
import { KeyCap, WizardStepSection, type StepProps } from "../wizardParts";
import { keyNameInText } from "../../../integration/hotkeys/shortcutModel";

export function DoneStep({ headingRef, keyLabel }: StepProps) {
  const { t } = useTranslation("desktop");
  return (
    <WizardStepSection
      name="done"
      mark={<span className="wizard-big-check" aria-hidden="true">✓</span>}
      eyebrow={t("wizard.doneEyebrow")}
      title={t("wizard.doneTitle")}
      lead={t("wizard.doneLead", { appName: appDisplayName, key: keyNameInText(keyLabel) })}
      headingRef={headingRef}
    >
      <dl className="wizard-recap">
        <div>
          <dt>{t("wizard.doneRecapHotkeyLabel")}</dt>
          <dd>
            <KeyCap>{keyLabel}</KeyCap> {t("wizard.doneRecapHotkeyValue")}
          </dd>
        </div>
        <div>
          <dt>{t("wizard.doneRecapCancelLabel")}</dt>
          <dd>
            <KeyCap>ESC</KeyCap> {t("wizard.doneRecapCancelValue")}
          </dd>
        </div>
        <div>
          <dt>{t("wizard.doneRecapDictLabel")}</dt>
          <dd>{t("wizard.doneRecapDictValue")}</dd>
        </div>
      </dl>
    </WizardStepSection>
  );
}
