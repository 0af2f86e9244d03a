// Step 4: the names and terms the dictation should know, as chips with suggestions.
import type { KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { appDisplayName } from "../../../shell/auth/LoginForm";
import { Button, Input } from "../../../design";
import { WizardStepSection, type StepProps } from "../wizardParts";

const SUGGESTIONS = ["Slack", "Figma", "OKR", "KPI"];
export const TERM_MAX_LENGTH = 40;

export function splitSeedTerms(text: string): string[] {
  return text
    .split(",")
    .map((term) => term.trim())
    .filter((term) => term.length > 0);
}

// Adds a term once, trimmed; blank input adds nothing.
export function withTerm(terms: string[], raw: string): string[] {
  const term = raw.trim();
  return !term || terms.includes(term) ? terms : [...terms, term];
}

export interface TermsStepProps extends Pick<StepProps, "headingRef"> {
  terms: string[];
  termInput: string;
  onTermInput(value: string): void;
  onAdd(raw: string): void;
  onRemove(term: string): void;
}

export function TermsStep({ headingRef, terms, termInput, onTermInput, onAdd, onRemove }: TermsStepProps) {
  const { t } = useTranslation("desktop");
  const addTyped = () => {
    onAdd(termInput);
    onTermInput("");
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    addTyped();
  };
  return (
    <WizardStepSection
      name="terms"
      eyebrow={t("wizard.dictEyebrow")}
      title={t("wizard.dictTitle")}
      lead={t("wizard.dictLead", { appName: appDisplayName })}
      headingRef={headingRef}
    >
      <div className="wizard-term-input">
        <Input
          value={termInput}
          maxLength={TERM_MAX_LENGTH}
          placeholder={t("wizard.dictInputPlaceholder")}
          aria-label={t("wizard.dictInputPlaceholder")}
          onChange={(event) => onTermInput(event.target.value)}
          onKeyDown={onKeyDown}
        />
        <Button variant="secondary" aria-label={t("wizard.dictAddButton")} onClick={addTyped}>
          ＋
        </Button>
      </div>
      <ul className="wizard-chips" data-testid="wizard-terms">
        {terms.map((term) => (
          <li key={term}>
            <span>{term}</span>
            <button type="button" aria-label={t("wizard.dictRemoveLabel", { term })} onClick={() => onRemove(term)}>
              ×
            </button>
          </li>
        ))}
      </ul>
      <p className="wizard-suggest">
        {t("wizard.dictSuggestLabel")}{" "}
        {SUGGESTIONS.map((word) => (
          <button key={word} type="button" className="wizard-suggestion" onClick={() => onAdd(word)}>
            {word}
          </button>
        ))}
      </p>
    </WizardStepSection>
  );
}
