// Tests render with the page's real texts, merged as the entry merges them.
import type { i18n } from "i18next";
import { createPageI18n } from "../shell/i18n";
import { translationResources } from "../texts";

export function createTestI18n(language?: string): i18n {
  return createPageI18n(translationResources, language);
}
