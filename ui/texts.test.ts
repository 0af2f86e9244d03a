import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";
import { createPageI18n, LANGUAGES, NAMESPACES, type TextEntries, type TextTree } from "./shell/i18n";
import { uiLocaleStorageKey } from "./shell/uiLocale";
import { textTables, translationResources } from "./texts";

const uiRoot = __dirname;

function flatten(entries: TextEntries | undefined, prefix = ""): Map<string, string> {
  const out = new Map<string, string>();
  for (const [key, value] of Object.entries(entries ?? {})) {
    if (typeof value === "string") out.set(prefix + key, value);
    else for (const [inner, text] of flatten(value, `${prefix}${key}.`)) out.set(inner, text);
  }
  return out;
}

function allTexts(language: (typeof LANGUAGES)[number]): Map<string, string> {
  const out = new Map<string, string>();
  for (const namespace of NAMESPACES) {
    for (const [key, text] of flatten(translationResources[language][namespace])) out.set(`${namespace}:${key}`, text);
  }
  return out;
}

function placeholders(text: string): string[] {
  return [...text.matchAll(/\{\{\s*([^}]+?)\s*\}\}/g)].map((match) => match[1]).sort();
}

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (name === "node_modules" || name === "dist") return [];
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx)$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

describe("translation tables", () => {
  const en = allTexts("en");
  const zh = allTexts("zh-TW");

  it("hold the same keys in both languages", () => {
    expect([...zh.keys()].sort()).toEqual([...en.keys()].sort());
  });

  it("hold the same placeholders per key in both languages, and no markup", () => {
    const mismatched = [...en].filter(([key, text]) => placeholders(text).join() !== placeholders(zh.get(key) ?? "").join());
    expect(mismatched.map(([key]) => key)).toEqual([]);
    const withMarkup = [...en, ...zh].filter(([, text]) => /<\/?[a-z][^>]*>/i.test(text));
    expect(withMarkup.map(([key]) => key)).toEqual([]);
  });

  it("give every plural its one and other forms", () => {
    const broken = [...en.keys()]
      .filter((key) => /_(one|other)$/.test(key))
      .filter((key) => !en.has(key.replace(/_(one|other)$/, "_one")) || !en.has(key.replace(/_(one|other)$/, "_other")));
    expect(broken).toEqual([]);
  });

  it("define each key in one area's table only", () => {
    const owners = new Map<string, number>();
    const twice: string[] = [];
    textTables.forEach((table: TextTree, index) => {
      for (const language of LANGUAGES) {
        for (const namespace of NAMESPACES) {
          for (const key of flatten(table[language]?.[namespace]).keys()) {
            const id = `${language} ${namespace}:${key}`;
            if (owners.has(id) && owners.get(id) !== index) twice.push(id);
            owners.set(id, index);
          }
        }
      }
    });
    expect(twice).toEqual([]);
  });

  it("hold every literal key the sources ask for", () => {
    const missing: string[] = [];
    for (const file of sourceFiles(uiRoot)) {
      const source = readFileSync(file, "utf8");
      for (const match of source.matchAll(/\bt\(\s*["']([A-Za-z][\w.:-]*)["']/g)) {
        const key = match[1];
        // A plural key is asked for without its ending.
        const has = (id: string) => en.has(id) || en.has(`${id}_one`);
        const found = key.includes(":") ? has(key) : NAMESPACES.some((namespace) => has(`${namespace}:${key}`));
        if (!found) missing.push(`${relative(uiRoot, file)}: ${key}`);
      }
    }
    expect(missing).toEqual([]);
  });

  it("are never rendered as raw HTML", () => {
    const offenders = sourceFiles(uiRoot)
      .filter((file) => /dangerouslySetInnerHTML|\.innerHTML\s*=|insertAdjacentHTML/.test(readFileSync(file, "utf8")))
      .map((file) => relative(uiRoot, file));
    expect(offenders).toEqual([]);
  });
});

describe("texts as the page shows them", () => {
  it.each([
    ["en", "desktop:dictionary.entryCountSubLabel", { count: 1 }, "1 term"],
    ["en", "desktop:dictionary.entryCountSubLabel", { count: 0 }, "0 terms"],
    ["en", "desktop:dictionary.entryCountSubLabel", { count: 2 }, "2 terms"],
    ["zh-TW", "desktop:dictionary.entryCountSubLabel", { count: 1 }, "1 個詞條"],
    [
      "en",
      "desktop:recording.micFallbackMessage",
      { requestedDevice: "USB Mic", actualDevice: "Built-in" },
      "USB Mic is not available. This recording is using Built-in instead.",
    ],
    [
      "zh-TW",
      "desktop:recording.micFallbackMessage",
      { requestedDevice: "USB Mic", actualDevice: "Built-in" },
      "USB Mic 目前無法使用，這次錄音已改用 Built-in。",
    ],
    // Values are inserted as they are: the component framework escapes them when it renders.
    ["en", "desktop:sidebar.contactFallback", { email: "<a>&b" }, "Couldn't open your browser — email <a>&b instead"],
    ["zh-TW", "common:uiLanguage.auto", {}, "自動（跟隨系統）"],
    ["en", "web:referral.earnedAmount", { amount: 1500 }, "NT$ 1500"],
  ])("%s %s with %j reads %j", (language, key, values, text) => {
    expect(createPageI18n(translationResources, language).t(key, values)).toBe(text);
  });

  it("starts with the namespaces common, desktop and web, common the default", () => {
    const page = createPageI18n(translationResources, "en");
    expect(page.options.ns).toEqual(["common", "desktop", "web"]);
    expect(page.options.defaultNS).toBe("common");
    for (const language of ["en", "zh-TW"] as const) {
      expect(Object.keys(page.getDataByLanguage(language) ?? {}).sort()).toEqual(["common", "desktop", "web"]);
    }
  });

  it("starts in the stored language", () => {
    window.localStorage.setItem(uiLocaleStorageKey, "zh-TW");
    try {
      expect(createPageI18n(translationResources).t("common:cancel")).toBe("取消");
    } finally {
      window.localStorage.clear();
    }
  });

  it("falls back to English for a key missing in Traditional Chinese", () => {
    const resources = structuredClone(translationResources);
    delete (resources["zh-TW"].desktop.history as TextEntries).title;
    expect(createPageI18n(resources, "zh-TW").t("desktop:history.title")).toBe("History");
  });
});
