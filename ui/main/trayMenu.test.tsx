// The main window's page gives the menu-bar icon's menu and status titles the texts of the language
// it shows: when the page starts, and whenever the settings switch the language.
import { act, render } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, describe, expect, it, vi } from "vitest";
import { setBridgeTransport, type CommandArgs } from "../shell/bridge";
import { chooseUiLocale, uiLocaleStorageKey, type UiLocale } from "../shell/uiLocale";
import { createTestI18n } from "../test/pageI18n";
import { MainWindowRoot } from "./MainWindowRoot";
import { useTrayMenuTexts } from "./trayMenu";

// The English texts are the ones the native side starts with.
const ENGLISH = {
  openWindow: "Open VUMO Razuv",
  quit: "Quit",
  idleTitle: "VUMO Razuv is idle",
  recordingTitle: "VUMO Razuv is recording",
  transcribingTitle: "VUMO Razuv is transcribing",
};
const CHINESE = {
  openWindow: "開啟 VUMO Razuv",
  quit: "結束",
  idleTitle: "VUMO Razuv 閒置中",
  recordingTitle: "VUMO Razuv 正在錄音",
  transcribingTitle: "VUMO Razuv 正在轉錄",
};

let sent: CommandArgs[] = [];

// A native side that records the menu texts and never answers anything else.
function recordTrayTexts() {
  sent = [];
  setBridgeTransport({
    invoke: (cmd, args) => {
      if (cmd !== "set_tray_menu_texts") return new Promise(() => undefined);
      sent.push(args);
      return Promise.resolve(null);
    },
    listen: () => new Promise(() => undefined),
  });
}

afterEach(() => {
  setBridgeTransport(null);
  window.localStorage.clear();
  vi.restoreAllMocks();
});

describe("the menu-bar icon's texts", () => {
  it.each([
    [null, "en-US", ENGLISH],
    ["en", "zh-TW", ENGLISH],
    ["zh-TW", "en-US", CHINESE],
    ["auto", "zh-TW", CHINESE],
    [null, "zh-TW", CHINESE],
    ["auto", "fr-FR", ENGLISH],
  ])("are sent when the main page starts (stored %s, system language %s)", async (stored, system, texts) => {
    if (stored) window.localStorage.setItem(uiLocaleStorageKey, stored);
    vi.spyOn(navigator, "language", "get").mockReturnValue(system);
    recordTrayTexts();
    // The language the page starts in, as every page resolves it at start.
    render(
      <I18nextProvider i18n={createTestI18n()}>
        <MainWindowRoot />
      </I18nextProvider>,
    );
    await act(async () => undefined);
    expect(sent).toHaveLength(1);
    expect(sent[0]).toEqual(texts);
  });

  it("follow each language the settings switch to, and stay when the save fails", async () => {
    vi.spyOn(navigator, "language", "get").mockReturnValue("zh-TW");
    recordTrayTexts();
    const i18n = createTestI18n("en");
    function Host() {
      useTrayMenuTexts();
      return null;
    }
    render(
      <I18nextProvider i18n={i18n}>
        <Host />
      </I18nextProvider>,
    );
    await act(async () => undefined);
    expect(sent).toEqual([ENGLISH]);

    const choose = (locale: UiLocale, saved = true) =>
      act(async () => void (await chooseUiLocale(locale, async () => saved, (language) => i18n.changeLanguage(language))));
    await choose("zh-TW");
    expect(sent.at(-1)).toEqual(CHINESE);
    await choose("en");
    expect(sent.at(-1)).toEqual(ENGLISH);
    const count = sent.length;
    await choose("zh-TW", false);
    expect(sent).toHaveLength(count);
    // "auto" follows the system language, Traditional Chinese here.
    await choose("auto");
    expect(sent.at(-1)).toEqual(CHINESE);
  });
});
