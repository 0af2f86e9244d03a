// The two language selects of the settings: what dictations are transcribed in, and the language
// of the interface.
import type { CSSProperties } from "react";
import { useTranslation } from "react-i18next";
import { normalizeTranscriptionLanguage } from "../../shell/settings";
import type { UiLocale } from "../../shell/uiLocale";
import { Select } from "../../design";

export interface TranscriptionLanguageSelectProps {
  ariaLabel: string;
  value: string;
  onChange: (value: string) => void;
  taigiEnabled?: boolean;
  includeDefault?: boolean;
  style?: CSSProperties;
}

export function TranscriptionLanguageSelect({
  ariaLabel,
  value,
  onChange,
  taigiEnabled = false,
  includeDefault = false,
  style,
}: TranscriptionLanguageSelectProps) {
  const { t } = useTranslation("common");
  const options = [
    ...(includeDefault ? [{ value: "", label: t("language.default") }] : []),
    { value: "auto", label: t("language.auto") },
    ...(taigiEnabled ? [{ value: "taigi", label: t("language.zhTaigi") }] : []),
  ];
  const shown = value === "" ? "" : normalizeTranscriptionLanguage(value, taigiEnabled);
  return (
    <Select aria-label={ariaLabel} value={shown} options={options} onValueChange={onChange} style={style} />
  );
}

export interface UiLanguageSelectProps {
  ariaLabel: string;
  value: UiLocale;
  onChange: (value: UiLocale) => void;
  style?: CSSProperties;
}

export function UiLanguageSelect({ ariaLabel, value, onChange, style }: UiLanguageSelectProps) {
  const { t } = useTranslation("common");
  const options = [
    { value: "auto", label: t("uiLanguage.auto") },
    { value: "en", label: t("uiLanguage.en") },
    { value: "zh-TW", label: t("uiLanguage.zhTW") },
  ];
  return (
    <Select
      aria-label={ariaLabel}
      value={value}
      options={options}
      onValueChange={(next) => onChange(next as UiLocale)}
      style={style}
    />
  );
}
