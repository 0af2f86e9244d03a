// Every text of the web UI: each area keeps its own table, merged here per language and
// namespace. Keys are looked up with i18next ("namespace:key.path", {{name}} placeholders).
import { texts as dictationTexts } from "./dictation/texts";
import { texts as integrationTexts } from "./integration/texts";
import { textTables as mainTextTables } from "./main/texts";
import { texts as commonTexts } from "./main/texts/common";
import { mergeTextTrees, type TextTree } from "./shell/i18n";
import { texts as authTexts } from "./shell/auth/texts";
import { texts as shellTexts } from "./shell/texts";
import { texts as windowsTexts } from "./windows/texts";

export const textTables: TextTree[] = [
  commonTexts,
  shellTexts,
  authTexts,
  dictationTexts,
  integrationTexts,
  windowsTexts,
  ...mainTextTables,
];

export const translationResources = mergeTextTrees(textTables);
