// Merges the areas' text trees per language and namespace; a later tree's key wins.
import { LANGUAGES, NAMESPACES, type TextEntries, type TextTree, type TranslationResources } from "./types";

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

export function mergeTextTrees(trees: TextTree[]): TranslationResources {
  const out = {} as TranslationResources;
  for (const language of LANGUAGES) {
    out[language] = { common: {}, desktop: {}, web: {} };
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
