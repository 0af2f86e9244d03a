// UI texts of this area, by language and namespace; merged into the translation resources.
import type { TextTree } from "../shell/i18n/types";

export const texts: TextTree = {
  en: {},
  "zh-TW": {},
};
