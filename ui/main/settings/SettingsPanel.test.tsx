import { fireEvent, render, screen, within } from "@testing-library/react";
import type { ReactElement } from "react";
import { I18nextProvider } from "react-i18next";
import { createTestI18n } from "../../test/pageI18n";
import { TranscriptionLanguageSelect } from "./LanguageSelects";
import { SettingsPanel, type SettingsPanelProps } from "./SettingsPanel";

const i18n = createTestI18n("en");
const renderWithTexts = (element: ReactElement) => render(<I18nextProvider i18n={i18n}>{element}</I18nextProvider>);

const sectionNumbers = () =>
  Array.from(document.querySelectorAll("[data-numbered-section]")).map((s) => s.getAttribute("data-numbered-section"));
const rowsOf = (number: string) =>
  Array.from(document.querySelectorAll(`[data-numbered-section="${number}"] [data-setting]`)).map((row) =>
    row.getAttribute("data-setting"),
  );

describe("which sections and rows show", () => {
  it.each<[string, Partial<SettingsPanelProps>, string[], string[], string[]]>([
    ["nothing optional", {}, ["01", "02", "03"], ["hotkey", "formatted-hotkey", "language", "paste"], ["privacy"]],
    [
      "a microphone picker and permission statuses",
      { microphoneControl: <button />, permissions: { microphone: true, accessibility: false } },
      ["01", "02", "03"],
      ["hotkey", "formatted-hotkey", "microphone", "language", "paste"],
      ["privacy", "microphone-permission", "accessibility-permission"],
    ],
    ["the debug switch", { debugLogsControl: <input /> }, ["01", "02", "03", "04"], ["hotkey", "formatted-hotkey", "language", "paste"], ["privacy"]],
    ["a last transcription", { lastTranscriptionText: "hello" }, ["01", "02", "03", "04"], ["hotkey", "formatted-hotkey", "language", "paste"], ["privacy"]],
  ])("with %s", (_name, props, sections, voiceRows, privacyRows) => {
    renderWithTexts(<SettingsPanel {...props} />);
    expect(sectionNumbers()).toEqual(sections);
    expect(rowsOf("01")).toEqual(voiceRows);
    expect(rowsOf("02")).toEqual(["ui-language", "auto-start"]);
    expect(rowsOf("03")).toEqual(privacyRows);
  });

  // A no-break space holds the key's name together: no line ends between "Right" and "Ctrl".
  it.each([
    ["en", "Default Right\u00a0Ctrl; click below to use a different key."],
    ["zh-TW", "預設為 Right\u00a0Ctrl；點選下方可改用其他按鍵。"],
  ])("names the default trigger as this desktop names it, in one piece (%s)", (language, text) => {
    render(
      <I18nextProvider i18n={createTestI18n(language)}>
        <SettingsPanel />
      </I18nextProvider>,
    );
    const description = document.querySelector("[data-setting=hotkey] .vumo-setting-row-description");
    expect(description?.textContent).toContain(text);
  });

  it("keeps the advanced rows behind a closed disclosure", () => {
    renderWithTexts(<SettingsPanel debugLogsControl={<input aria-label="debug" />} lastTranscriptionText="hello there" />);
    const toggle = screen.getByRole("button", { name: "Show advanced options" });
    expect(screen.getByLabelText("Last Transcription").closest("[hidden]")).not.toBeNull();
    fireEvent.click(toggle);
    expect(screen.getByRole("button", { name: "Hide advanced options" })).toBeTruthy();
    expect((screen.getByLabelText("Last Transcription") as HTMLTextAreaElement).value).toBe("hello there");
    expect(screen.getByLabelText("Last Transcription").closest("[hidden]")).toBeNull();
  });
});

describe("a permission row", () => {
  it("shows only the badge when granted, and both ways to grant otherwise", () => {
    const opened: string[] = [];
    const requested: string[] = [];
    renderWithTexts(
      <SettingsPanel
        permissions={{ microphone: true, accessibility: false }}
        onOpenPermissionSettings={(kind) => opened.push(kind)}
        onRequestPermission={(kind) => requested.push(kind)}
      />,
    );
    const microphone = within(document.querySelector('[data-setting="microphone-permission"]') as HTMLElement);
    expect(microphone.getByText("Granted")).toBeTruthy();
    expect(microphone.queryAllByRole("button")).toEqual([]);

    const accessibility = within(document.querySelector('[data-setting="accessibility-permission"]') as HTMLElement);
    expect(accessibility.getByText("Not granted")).toBeTruthy();
    fireEvent.click(accessibility.getByRole("button", { name: "Allow access" }));
    fireEvent.click(accessibility.getByRole("button", { name: "Open Settings" }));
    expect(requested).toEqual(["accessibility"]);
    expect(opened).toEqual(["accessibility"]);
  });

  it("shows why a click brought nothing up, on that kind's row only", () => {
    renderWithTexts(
      <SettingsPanel
        permissions={{ microphone: false, accessibility: false }}
        permissionSettingsNotice={{ kind: "accessibility", outcome: "already-open" }}
      />,
    );
    const notices = [...document.querySelectorAll("[data-permission-notice]")];
    expect(notices.map((n) => n.closest("[data-setting]")?.getAttribute("data-setting"))).toEqual(["accessibility-permission"]);
    expect(notices[0].getAttribute("role")).toBe("status");
    expect(notices[0].textContent).toBe("These settings are open already. Switch to their window to grant access.");
  });
});

describe("the transcription language", () => {
  it.each<[string, boolean, boolean, string, string[]]>([
    ["zh", false, false, "auto", ["auto"]],
    ["en", true, false, "auto", ["auto", "taigi"]],
    ["taigi", false, false, "auto", ["auto"]],
    ["taigi", true, false, "taigi", ["auto", "taigi"]],
    ["", false, true, "", ["", "auto"]],
  ])("stored %j (Taiwanese %s, default %s) shows %j", (value, taigiEnabled, includeDefault, shown, options) => {
    renderWithTexts(
      <TranscriptionLanguageSelect
        ariaLabel="Language"
        value={value}
        onChange={() => undefined}
        taigiEnabled={taigiEnabled}
        includeDefault={includeDefault}
      />,
    );
    const select = screen.getByLabelText("Language") as HTMLSelectElement;
    expect(select.value).toBe(shown);
    expect(Array.from(select.options).map((o) => o.value)).toEqual(options);
  });
});
