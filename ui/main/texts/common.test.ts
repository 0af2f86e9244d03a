import { describe, expect, it } from "vitest";
import { texts as windowsTexts } from "../../windows/texts";
import { createTestI18n } from "../../test/pageI18n";
import { texts as commonTexts } from "./common";
import type { TextEntries, TextTree } from "../../shell/i18n/types";

function keys(entries: TextEntries | undefined, prefix = ""): string[] {
  return Object.entries(entries ?? {}).flatMap(([key, value]) =>
    typeof value === "object" ? keys(value, `${prefix}${key}.`) : [`${prefix}${key}`],
  );
}

describe("texts of the shared words and the auxiliary windows", () => {
  it.each([
    ["common", commonTexts],
    ["windows", windowsTexts],
  ] as Array<[string, TextTree]>)("%s: both languages hold the same keys", (_name, tree) => {
    for (const namespace of ["common", "desktop", "web"] as const) {
      const en = keys(tree.en?.[namespace]).sort();
      expect(keys(tree["zh-TW"]?.[namespace]).sort()).toEqual(en);
    }
  });

  it.each([
    ["en", "common:copy", "Copy"],
    ["zh-TW", "common:dismiss", "關閉"],
    ["en", "desktop:overlay.processingSlowLabel", "Taking longer than usual"],
    ["zh-TW", "desktop:permissions.restartForPermissionMessage", "重新啟動應用程式以完成套用此權限變更。"],
    ["en", "uiLanguage.zhTW", "繁體中文"],
  ])("%s %s is %s", (language, key, text) => {
    expect(createTestI18n(language).t(key)).toBe(text);
  });
});
