import { afterEach, describe, expect, it, vi } from "vitest";
import {
  chooseUiLocale,
  readStoredUiLocale,
  resolveUiLocale,
  storeUiLocale,
  uiLocaleStorageKey,
} from "./uiLocale";

afterEach(() => {
  vi.restoreAllMocks();
  window.localStorage.clear();
});

describe("resolveUiLocale", () => {
  it.each([
    ["zh-TW", "zh-TW"],
    ["zh-HK", "zh-TW"],
    ["zh-CN", "zh-TW"],
    ["zh-Hant-TW", "zh-TW"],
    ["zh", "zh-TW"],
    ["en", "en"],
    ["en-GB", "en"],
    ["fr-FR", "en"],
    ["ZH-tw", "en"],
    ["", "en"],
  ])("auto with browser language %j gives %s", (language, expected) => {
    vi.spyOn(navigator, "language", "get").mockReturnValue(language);
    expect(resolveUiLocale("auto")).toBe(expected);
  });

  it("returns an explicit choice unchanged", () => {
    vi.spyOn(navigator, "language", "get").mockReturnValue("fr-FR");
    expect(resolveUiLocale("zh-TW")).toBe("zh-TW");
    expect(resolveUiLocale("en")).toBe("en");
  });

  it("gives English when the browser language cannot be read", () => {
    vi.spyOn(navigator, "language", "get").mockImplementation(() => {
      throw new Error("no language");
    });
    expect(resolveUiLocale("auto")).toBe("en");
  });
});

describe("stored UI locale", () => {
  it.each([
    ["en", "en"],
    ["zh-TW", "zh-TW"],
    ["zh-tw", "auto"],
    ["auto", "auto"],
    ["de", "auto"],
    [null, "auto"],
  ])("stored %j reads as %s", (stored, expected) => {
    if (stored !== null) window.localStorage.setItem(uiLocaleStorageKey, stored);
    expect(readStoredUiLocale()).toBe(expected);
  });

  it("reads auto and drops writes when storage fails", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(readStoredUiLocale()).toBe("auto");
    expect(() => storeUiLocale("en")).not.toThrow();
  });

  it("round-trips a stored choice", () => {
    storeUiLocale("zh-TW");
    expect(readStoredUiLocale()).toBe("zh-TW");
  });
});

describe("choosing the UI language", () => {
  it.each([
    ["saved", () => Promise.resolve(true), "en", ["en"]],
    ["refused", () => Promise.resolve(false), "zh-TW", []],
    ["failed", () => Promise.reject(new Error("disk full")), "zh-TW", []],
  ] as const)("a %s save leaves stored %s and switches to %j", async (_name, save, stored, switched) => {
    storeUiLocale("zh-TW");
    const switchLanguage = vi.fn();
    const saveSpy = vi.fn(save);
    await chooseUiLocale("en", saveSpy, switchLanguage);
    expect(saveSpy).toHaveBeenCalledWith({ uiLocale: "en" });
    expect(readStoredUiLocale()).toBe(stored);
    expect(switchLanguage.mock.calls.map(([language]) => language)).toEqual(switched);
  });

  it("switches to the resolved system language for auto", async () => {
    vi.spyOn(navigator, "language", "get").mockReturnValue("zh-CN");
    const switchLanguage = vi.fn();
    expect(await chooseUiLocale("auto", () => Promise.resolve(true), switchLanguage)).toBe(true);
    expect(switchLanguage).toHaveBeenCalledWith("zh-TW");
    expect(window.localStorage.getItem(uiLocaleStorageKey)).toBe("auto");
  });
});
