import { render } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, describe, expect, it } from "vitest";
import { createPageI18n } from "../shell/i18n";
import { uiLocaleStorageKey } from "../shell/uiLocale";
import { translationResources } from "../texts";
import { PermissionCheckScreen } from "./LoadingScreen";
import { drawPermissionCheckScreen } from "./loadingScreenLayout";

afterEach(() => {
  window.localStorage.clear();
  document.body.innerHTML = "";
});

describe("the main window's first frame", () => {
  it.each([
    ["en", "Checking permissions..."],
    ["zh-TW", "正在檢查權限..."],
  ])("is, in %s, the screen the framework then draws in its place", (language, message) => {
    window.localStorage.setItem(uiLocaleStorageKey, language);
    const first = document.createElement("div");
    drawPermissionCheckScreen(first);
    const { container } = render(
      <I18nextProvider i18n={createPageI18n(translationResources)}>
        <PermissionCheckScreen />
      </I18nextProvider>,
    );
    expect(first.textContent).toContain(message);
    expect(first.innerHTML).toBe(container.innerHTML);
    expect(document.documentElement.lang).toBe(language);
  });
});
