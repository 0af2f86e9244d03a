// The small windows stay loaded for the whole run, so they follow the language another page
// stores rather than the one they started with.
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, expect, it } from "vitest";
import { I18nextProvider } from "react-i18next";
import { setBridgeTransport } from "../shell/bridge";
import { followStoredUiLocale } from "../shell/i18n";
import { uiLocaleStorageKey } from "../shell/uiLocale";
import { createTestI18n } from "../test/pageI18n";
import { EscapeCancelCountdown } from "./EscapeCancelNotification";
import { TranscriptionNotification } from "./TranscriptionNotification";
import { dispatchDom, installFakeBridge } from "./testHarness";

beforeEach(() => {
  window.localStorage.clear();
  installFakeBridge();
});

afterEach(() => {
  cleanup();
  setBridgeTransport(null);
  window.localStorage.clear();
});

// Another page stores the choice: this page hears of it only through the storage event.
function storeElsewhere(locale: string | null) {
  act(() => {
    if (locale === null) window.localStorage.clear();
    else window.localStorage.setItem(uiLocaleStorageKey, locale);
    window.dispatchEvent(new StorageEvent("storage", { key: locale === null ? null : uiLocaleStorageKey }));
  });
}

it("switches the Escape note and the notification's Copy when another page stores a language", async () => {
  const i18n = createTestI18n();
  const stop = followStoredUiLocale(i18n);
  render(
    <I18nextProvider i18n={i18n}>
      <EscapeCancelCountdown pressedAt={Date.now()} />
      <TranscriptionNotification />
    </I18nextProvider>,
  );
  await act(async () => Promise.resolve());
  dispatchDom("vumo-transcription-notification-show", { text: "hello", copyable: true });
  const texts = () => [document.querySelector(".sn-title")?.textContent, screen.getByTestId("copy-button").textContent];
  expect(texts()).toEqual(["Press ESC again to cancel recording", "Copy"]);

  storeElsewhere("zh-TW");
  expect(texts()).toEqual(["再按一次 ESC 取消錄音", "複製"]);
  // "auto" resolves against the browser's language (English here); a cleared storage likewise.
  storeElsewhere("auto");
  expect(texts()).toEqual(["Press ESC again to cancel recording", "Copy"]);
  storeElsewhere("zh-TW");
  storeElsewhere(null);
  expect(texts()).toEqual(["Press ESC again to cancel recording", "Copy"]);

  stop();
  storeElsewhere("zh-TW");
  expect(i18n.language).toBe("en");
});
