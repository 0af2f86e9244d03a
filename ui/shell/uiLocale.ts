// The UI language: the choice kept in web storage and its resolution against the browser's
// language. Pages read it once at start; the settings view stores a new choice.
import { readStored, writeStored } from "./webStorage";

export type SupportedUiLocale = "en" | "zh-TW";
export type UiLocale = "auto" | SupportedUiLocale;

export const supportedUiLocales: readonly SupportedUiLocale[] = ["en", "zh-TW"];
export const uiLocaleStorageKey = "vumo-voice-ui-locale";

function isSupported(value: unknown): value is SupportedUiLocale {
  return typeof value === "string" && (supportedUiLocales as readonly string[]).includes(value);
}

export function readStoredUiLocale(): UiLocale {
  const value = readStored(uiLocaleStorageKey);
  return isSupported(value) ? value : "auto";
}

export function storeUiLocale(locale: UiLocale): void {
  // Storage unavailable: the choice lasts for this page only.
  writeStored(uiLocaleStorageKey, locale);
}

export function resolveUiLocale(locale: UiLocale): SupportedUiLocale {
  if (locale !== "auto") return locale;
  try {
    const language = navigator.language;
    if (isSupported(language)) return language;
    const primary = language.split("-")[0];
    if (primary === "zh") return "zh-TW";
    return "en";
  } catch {
    return "en";
  }
}

// The settings view's language choice: only once the settings record has saved it is the choice
// kept for the next start and the page switched to it.
export async function chooseUiLocale(
  locale: UiLocale,
  save: (partial: { uiLocale: UiLocale }) => Promise<boolean>,
  switchLanguage: (language: SupportedUiLocale) => unknown,
): Promise<boolean> {
  const saved = await save({ uiLocale: locale }).catch(() => false);
  if (!saved) return false;
  storeUiLocale(locale);
  await switchLanguage(resolveUiLocale(locale));
  return true;
}
