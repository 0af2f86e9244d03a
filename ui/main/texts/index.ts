// Every text of the web UI: each area keeps its own table, merged here per language and
// namespace. Keys are looked up with i18next ("namespace:key.path", {{name}} placeholders).
import { texts as dictationTexts } from "../../dictation/texts";
import { texts as integrationTexts } from "../../integration/texts";
import { texts as mainTexts } from "../texts";
import { texts as shellTexts } from "../../shell/texts";
import { texts as authTexts } from "../../shell/auth/texts";
import { texts as windowsTexts } from "../../windows/texts";
import { texts as commonTexts } from "./common";
import type { Language, Namespace, TextEntries, TextTree } from "./types";

export const LANGUAGES: Language[] = ["en", "zh-TW"];
export const NAMESPACES: Namespace[] = ["common", "desktop", "web", "api"];

function mergeEntries(target: TextEntries, source: TextEntries): TextEntries {
  for (const [key, value] of Object.entries(source)) {
    const existing = target[key];
    if (typeof value === "object" && typeof existing === "object") {
      mergeEntries(existing, value);
    } else {
      target[key] = typeof value === "object" ? mergeEntries({}, value) : value;
    }
  }
  return target;
}

export function mergeTextTrees(trees: TextTree[]): Record<Language, Record<Namespace, TextEntries>> {
  const out = {} as Record<Language, Record<Namespace, TextEntries>>;
  for (const language of LANGUAGES) {
    out[language] = { common: {}, desktop: {}, web: {}, api: {} };
    for (const tree of trees) {
      const byNamespace = tree[language] ?? {};
      for (const namespace of NAMESPACES) {
        const entries = byNamespace[namespace];
        if (entries) mergeEntries(out[language][namespace], entries);
      }
    }
  }
  return out;
}

export const translationResources = mergeTextTrees([
  commonTexts,
  shellTexts,
  authTexts,
  dictationTexts,
  integrationTexts,
  windowsTexts,
  mainTexts,
]);
