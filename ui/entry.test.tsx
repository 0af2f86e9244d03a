import { act, render, screen, waitFor } from "@testing-library/react";
import { useTranslation, I18nextProvider } from "react-i18next";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MainWindowRoot } from "./main/MainWindowRoot";
import { pageLoaders, windowRoutes } from "./routes";
import { setBridgeTransport } from "./shell/bridge";
import { bootstrapApp } from "./shell/bootstrap";
import { createPageI18n } from "./shell/i18n";
import { uiLocaleStorageKey } from "./shell/uiLocale";
import { routeForFragment } from "./shell/WindowRouter";
import { translationResources } from "./texts";
import { EscapeCancelNotification } from "./windows/EscapeCancelNotification";
import { PermissionRestartNotification } from "./windows/PermissionRestartNotification";
import { RecordingOverlay } from "./windows/RecordingOverlay";
import { TranscriptionNotification } from "./windows/TranscriptionNotification";

const parts = { routes: windowRoutes, resources: translationResources };

afterEach(() => {
  setBridgeTransport(null);
  window.localStorage.clear();
  window.location.hash = "";
  document.body.innerHTML = "";
  vi.restoreAllMocks();
});

describe("routeForFragment", () => {
  it.each([
    ["#escape-cancel-notification", "escape-cancel-notification"],
    ["#recording-overlay", "recording-overlay"],
    ["#transcription-notification", "transcription-notification"],
    ["#permission-restart-notification", "permission-restart-notification"],
    ["", "main"],
    ["#", "main"],
    ["#Recording-Overlay", "main"],
    ["#recording-overlay?x=1", "main"],
    ["#recording-overlay ", "main"],
    ["recording-overlay", "main"],
    ["#toString", "main"],
  ])("%j -> %s", (fragment, label) => {
    expect(routeForFragment(windowRoutes, fragment).label).toBe(label);
  });

  it.each([
    ["", MainWindowRoot],
    ["#escape-cancel-notification", EscapeCancelNotification],
    ["#recording-overlay", RecordingOverlay],
    ["#transcription-notification", TranscriptionNotification],
    ["#permission-restart-notification", PermissionRestartNotification],
  ])("gives %j its page component", async (fragment, Component) => {
    expect(await pageLoaders[routeForFragment(windowRoutes, fragment).label]()).toBe(Component);
  });
});

describe("page texts", () => {
  function Greeting({ email }: { email: string }) {
    const { t } = useTranslation("desktop");
    return <p data-testid="greeting">{t("sidebar.contactFallback", { email })}</p>;
  }

  it.each([
    ["en", "Couldn't open your browser — email <b>x</b>@vumo.test instead"],
    ["zh-TW", "無法開啟瀏覽器，請直接寄信到 <b>x</b>@vumo.test"],
  ])("render in %s as plain text, never as markup", (language, text) => {
    render(
      <I18nextProvider i18n={createPageI18n(translationResources, language)}>
        <Greeting email="<b>x</b>@vumo.test" />
      </I18nextProvider>,
    );
    const greeting = screen.getByTestId("greeting");
    expect(greeting.textContent).toBe(text);
    expect(greeting.querySelector("b")).toBeNull();
  });

  it("fall back to English for a key without a translation", () => {
    const i18n = createPageI18n(translationResources, "zh-TW");
    i18n.addResource("en", "common", "onlyEnglish", "Only English");
    expect(i18n.t("onlyEnglish")).toBe("Only English");
  });
});

describe("bootstrapApp", () => {
  it.each([
    ["en", "Checking permissions..."],
    ["zh-TW", "正在檢查權限..."],
  ])("starts the main window in the stored language %s", async (locale, text) => {
    window.localStorage.setItem(uiLocaleStorageKey, locale);
    // The native side never answers, so the onboarding gate stays on its permission check.
    setBridgeTransport({ invoke: () => new Promise(() => undefined), listen: () => new Promise(() => undefined) });
    document.body.innerHTML = '<div id="root"></div>';
    await act(async () => bootstrapApp(parts));
    expect(document.documentElement.dataset.window).toBe("main");
    expect((await screen.findByRole("heading", { level: 1 })).textContent).toBe("VUMO Razuv");
    expect(screen.getByText(text)).toBeTruthy();
    // The style sheets set Chinese apart from Latin text by the page's language.
    expect(document.documentElement.lang).toBe(locale);
  });

  it("keeps the page's language attribute on the language another page switches to", async () => {
    window.localStorage.setItem(uiLocaleStorageKey, "en");
    window.location.hash = "#permission-restart-notification";
    setBridgeTransport({ invoke: () => new Promise(() => undefined), listen: () => new Promise(() => undefined) });
    document.body.innerHTML = '<div id="root"></div>';
    await act(async () => bootstrapApp(parts));
    expect(document.documentElement.lang).toBe("en");
    for (const locale of ["zh-TW", "en"]) {
      await act(async () => {
        window.localStorage.setItem(uiLocaleStorageKey, locale);
        window.dispatchEvent(new StorageEvent("storage", { key: uiLocaleStorageKey }));
      });
      expect(document.documentElement.lang).toBe(locale);
    }
  });

  it("routes an auxiliary window by its fragment", async () => {
    window.location.hash = "#recording-overlay";
    setBridgeTransport({ invoke: () => new Promise(() => undefined), listen: () => new Promise(() => undefined) });
    document.body.innerHTML = '<div id="root"></div>';
    await act(async () => bootstrapApp(parts));
    expect(document.documentElement.dataset.window).toBe("recording-overlay");
    await waitFor(() => expect(document.querySelector(".overlay-root")).not.toBeNull());
    expect(screen.queryByTestId("loading-screen")).toBeNull();
  });
});
