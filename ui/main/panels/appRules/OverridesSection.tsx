// The rule's language and paste overrides; "Default" leaves the user's own setting.
import { useTranslation } from "react-i18next";
import type { PowerProfile } from "../../../integration/rules";
import { Select } from "../../../design";
import { TranscriptionLanguageSelect } from "../../settings/LanguageSelects";
import { RuleSection } from "./RuleSection";

export function OverridesSection({
  rule,
  taigiEnabled,
  onLanguageChange,
  onPasteChange,
}: {
  rule: PowerProfile;
  taigiEnabled: boolean;
  onLanguageChange: (value: string) => void;
  onPasteChange: (value: string) => void;
}) {
  const { t } = useTranslation("desktop");
  const paste = rule.overrides.pasteAfterTranscription;
  return (
    <RuleSection title={t("rules.overridesTitle")}>
      <div className="set-row">
        <span className="lbl">{t("rules.languageOverride")}</span>
        <TranscriptionLanguageSelect
          ariaLabel={t("rules.profileLanguageAriaLabel")}
          includeDefault
          taigiEnabled={taigiEnabled}
          value={rule.overrides.language ?? ""}
          onChange={onLanguageChange}
        />
      </div>
      <div className="set-row">
        <span className="lbl">
          {t("rules.pasteAfterTranscriptionOverride")}
          <span className="desc">{t("rules.pasteAfterTranscriptionOverrideNote")}</span>
        </span>
        <Select
          aria-label={t("rules.profilePasteAriaLabel")}
          value={paste === null ? "" : String(paste)}
          options={[
            { value: "", label: t("rules.overrideDefault") },
            { value: "true", label: t("rules.overrideOn") },
            { value: "false", label: t("rules.overrideOff") },
          ]}
          onValueChange={onPasteChange}
        />
      </div>
    </RuleSection>
  );
}
