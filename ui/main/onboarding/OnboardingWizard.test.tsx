import { act, fireEvent, render, screen } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { createTestI18n } from "../../test/pageI18n";
import { gateScreens, OnboardingGate } from "./OnboardingGate";
import { OnboardingWizard, type OnboardingWizardProps } from "./OnboardingWizard";
import { splitSeedTerms } from "./steps/TermsStep";
import { fittedHeight } from "./wizardWindow";
import type { PermissionSnapshot } from "./permissionsOnboardingStore";
import { fakeOnboardingNative, type OnboardingNative } from "./testOnboarding";

const granted: PermissionSnapshot = { microphone: "authorized", accessibility: "authorized" };
const axDenied: PermissionSnapshot = { microphone: "authorized", accessibility: "denied" };
const noSoundServer: PermissionSnapshot = { microphone: "denied", accessibility: "authorized" };

let native: OnboardingNative;
beforeEach(() => {
  vi.useFakeTimers();
  native = fakeOnboardingNative(granted);
});
afterEach(() => {
  native.bridge.dispose();
  vi.useRealTimers();
  window.localStorage.clear();
});

const withTexts = (ui: React.ReactElement, language = "en") => (
  <I18nextProvider i18n={createTestI18n(language)}>{ui}</I18nextProvider>
);
const settle = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));
const primary = () => document.querySelector<HTMLButtonElement>(".wizard-primary")!;
const stepIndex = () => Number(screen.getByTestId("onboarding-wizard").dataset.stepIndex);
const note = () => document.querySelector(".wizard-gate-note")?.textContent ?? null;

function renderWizard(overrides: Partial<OnboardingWizardProps> = {}, language = "en") {
  const props: OnboardingWizardProps = {
    permissionSnapshot: granted,
    permissionsPending: false,
    restartRequiredPermission: null,
    onOpenPermissionSettings: vi.fn(),
    onRestartApp: vi.fn(),
    onDismissRestartPrompt: vi.fn(),
    recordingTrigger: "right_control",
    hotkey: "",
    updateSettings: vi.fn(async () => true),
    onComplete: vi.fn(async () => true),
    ...overrides,
  };
  const view = render(withTexts(<OnboardingWizard {...props} />, language));
  return { ...view, props };
}

describe("OnboardingGate", () => {
  // The screens' code is there, as once the page has loaded it.
  beforeAll(() => Promise.all([gateScreens.main.preload(), gateScreens.wizard.preload()]));

  it.each([
    ["a first start", "wizard", axDenied, {}, 0],
    ["both flags and both permissions", "main", granted, { permissions: true, wizard: true }, null],
    ["both flags, Accessibility revoked", "wizard", axDenied, { permissions: true, wizard: true }, 0],
    ["both permissions, no wizard flag", "wizard", granted, { permissions: true }, 0],
    ["both flags, no sound server", "main", noSoundServer, { permissions: true, wizard: true }, null],
    ["no flags, no sound server", "wizard", noSoundServer, {}, 0],
  ])("%s shows the %s", async (_name, shown, statuses, flags, step) => {
    native.bridge.dispose();
    native = fakeOnboardingNative(statuses, flags);
    render(withTexts(<OnboardingGate />));
    expect(screen.getByText("Checking permissions...")).toBeTruthy();
    await settle(50);
    if (shown === "wizard") {
      expect(stepIndex()).toBe(step);
      expect(screen.getByText("1 / 6")).toBeTruthy();
      expect(document.querySelector(".wizard-phases li[data-active]")?.textContent).toContain("Set up");
    } else {
      expect(screen.queryByTestId("onboarding-wizard")).toBeNull();
      expect(screen.queryByText("Checking permissions...")).toBeNull();
    }
  });

  it("writes both flags on finishing and then shows the main window", async () => {
    render(withTexts(<OnboardingGate />));
    await settle(50);
    fireEvent.click(screen.getByText("Skip guide"));
    expect(stepIndex()).toBe(5);
    fireEvent.click(screen.getByText("Enter VUMO Razuv"));
    await settle(50);
    expect(screen.queryByTestId("onboarding-wizard")).toBeNull();
    expect(native.files.get("onboarding-store.json")?.get("permissions-onboarding-completed")).toBe(true);
    expect(native.files.get("onboarding-wizard-store.json")?.get("wizard-onboarding-completed")).toBe(true);
    expect(native.bridge.callsOf("plugin:window|set_size").at(-1)).toEqual({ value: { Logical: { width: 950, height: 700 } } });
  });
});

describe("OnboardingWizard", () => {
  it.each([
    // snapshot, restart pending, step, disabled, note
    [granted, false, 0, false, null],
    [axDenied, false, 1, true, "Grant both permissions to continue."],
    [granted, true, 1, true, null],
    [granted, false, 1, false, null],
    [granted, false, 2, false, null],
    [granted, false, 3, true, "Finish one dictation to continue."],
  ] as const)("with %j and restart %s, step %s: disabled %s, note %j", (snapshot, restart, step, disabled, gateNote) => {
    renderWizard({ permissionSnapshot: snapshot, restartRequiredPermission: restart ? "microphone" : null });
    // Walk there through the steps that allow it.
    for (let i = stepIndex(); i < step; i += 1) {
      if (primary().disabled) fireEvent.click(screen.getByText("Skip guide"));
      if (stepIndex() < step) fireEvent.click(primary());
    }
    if (stepIndex() !== step) return;
    expect(primary().disabled).toBe(disabled);
    expect(note()).toBe(gateNote);
  });

  it("labels the primary button per step and counts the steps", () => {
    renderWizard();
    const labels: string[] = [];
    for (let i = 0; i < 3; i += 1) {
      labels.push(`${screen.getByText(/^\d \/ 6$/).textContent} ${primary().textContent}`);
      fireEvent.click(primary());
    }
    expect(labels).toEqual(["1 / 6 Start setup", "2 / 6 Continue", "3 / 6 Continue"]);
    fireEvent.click(screen.getByText("Back"));
    expect(stepIndex()).toBe(2);
    expect(screen.getByRole("button", { name: "Hotkey" }).textContent).toBe("Right Ctrl");
  });

  it.each([
    [granted, null, 5, false],
    [axDenied, null, 1, true],
    [granted, "microphone", 1, true],
  ] as const)("Skip guide with %j and restart %s goes to step %s (button disabled %s)", (snapshot, restart, step, disabled) => {
    renderWizard({ permissionSnapshot: snapshot, restartRequiredPermission: restart });
    fireEvent.click(screen.getByText("Skip guide"));
    expect(stepIndex()).toBe(step);
    expect(primary().disabled).toBe(disabled);
  });

  it.each([
    ["en", "shortcut", "Custom Shortcut"],
    ["zh-TW", "shortcut", "自訂快捷鍵"],
    ["zh-TW", "right_control", "Right Ctrl"],
  ] as const)("in %s the hotkey step's key cap names a %s trigger %s", (language, trigger, label) => {
    renderWizard({ recordingTrigger: trigger }, language);
    fireEvent.click(primary());
    fireEvent.click(primary());
    expect(stepIndex()).toBe(2);
    expect(document.querySelector(".wizard-key-press")?.textContent).toBe(label);
  });

  it.each(["en", "zh-TW"] as const)("in %s a sentence holds the key's name in one piece, its key cap as it is", (language) => {
    renderWizard({ recordingTrigger: "right_control" }, language);
    expect(document.querySelector(".wizard-lead")?.textContent).toContain("Right\u00a0Ctrl");
    expect(document.querySelector(".wizard-demo-caption")?.textContent).toContain("Right\u00a0Ctrl");
    expect(document.querySelector(".wizard-demo-caption .wizard-key")?.textContent).toBe("Right Ctrl");
  });

  it("opens at step 1 with the restart banner while a restart is pending", () => {
    const { props } = renderWizard({ restartRequiredPermission: "microphone" });
    expect(stepIndex()).toBe(1);
    expect(screen.getByText("Restart the app to finish enabling microphone access.")).toBeTruthy();
    fireEvent.click(screen.getByText("Continue Setup"));
    expect(props.onDismissRestartPrompt).toHaveBeenCalled();
    fireEvent.click(screen.getByText("Restart App"));
    expect(props.onRestartApp).toHaveBeenCalled();
  });

  it("offers to turn on a missing accessibility switch after saying what that does, disabled while pending", () => {
    const { props, rerender } = renderWizard({ permissionSnapshot: axDenied });
    fireEvent.click(screen.getByText("Skip guide"));
    expect(screen.getByTestId("wizard-granted").textContent).toBe("Granted 1 / 2");
    const buttons = screen.getAllByText("Allow access");
    expect(buttons).toHaveLength(1);
    expect(screen.getByText(/turns on the desktop's accessibility switch/).textContent).toMatch(/must then be restarted/);
    fireEvent.click(buttons[0]);
    expect(props.onOpenPermissionSettings).toHaveBeenCalledWith("accessibility");
    rerender(withTexts(<OnboardingWizard {...props} permissionsPending />));
    expect((screen.getByText("Allow access") as HTMLButtonElement).disabled).toBe(true);

    // A click that brought nothing up says so under its row.
    rerender(
      withTexts(<OnboardingWizard {...props} permissionSettingsNotice={{ kind: "accessibility", outcome: "failed" }} />),
    );
    const notice = document.querySelector("[data-permission-notice]");
    expect(notice?.closest("[data-testid=wizard-permission-2]")).toBeTruthy();
    expect(notice?.textContent).toBe("The settings could not be opened. Open them from your desktop's menu.");
  });

  it("keeps the terms unique and trimmed, 40 characters at most", () => {
    renderWizard();
    fireEvent.click(screen.getByText("Skip guide"));
    fireEvent.click(screen.getByText("Back"));
    expect(stepIndex()).toBe(4);
    const terms = () => [...screen.getByTestId("wizard-terms").querySelectorAll("li span")].map((s) => s.textContent);
    expect(terms()).toEqual(["VUMO", "Acme Inc"]);
    fireEvent.click(screen.getByRole("button", { name: "Figma" }));
    const input = screen.getByLabelText("Type a name or term, e.g. VUMO") as HTMLInputElement;
    for (const typed of ["Figma", " Acme Inc ", "   ", "OKR"]) {
      fireEvent.change(input, { target: { value: typed } });
      fireEvent.keyDown(input, { key: "Enter" });
    }
    expect(terms()).toEqual(["VUMO", "Acme Inc", "Figma", "OKR"]);
    expect(input.value).toBe("");
    expect(input.maxLength).toBe(40);
    fireEvent.click(screen.getByRole("button", { name: "Remove: VUMO" }));
    expect(terms()).toEqual(["Acme Inc", "Figma", "OKR"]);
  });

  it("shows the failure of a completion and lets it be tried again", async () => {
    const onComplete = vi.fn(async () => false);
    renderWizard({ onComplete });
    fireEvent.click(screen.getByText("Skip guide"));
    fireEvent.click(primary());
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("Couldn't finish setup. Please try again.");
    expect(primary().disabled).toBe(false);
    onComplete.mockResolvedValue(true);
    fireEvent.click(primary());
    await settle();
    expect(onComplete).toHaveBeenCalledTimes(2);
    expect(primary().disabled).toBe(true);
  });

  it.each([
    ["prefers reduced motion", () => ({ matches: true }), "Say it however it comes out, and it turns into clear, organized text."],
    ["cannot evaluate the query", () => { throw new Error("no media queries"); }, ""],
  ])("shows the welcome sentence at once only when the user %s", (_name, matchMedia, shown) => {
    vi.stubGlobal("matchMedia", matchMedia);
    try {
      renderWizard();
      expect(screen.getByTestId("wizard-welcome-text").textContent).toBe(shown);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("types the welcome sentence out after a short wait", async () => {
    renderWizard();
    const shown = () => screen.getByTestId("wizard-welcome-text").textContent;
    expect(shown()).toBe("");
    await settle(650 + 46 * 5);
    expect(shown()).toBe("Say i");
    await settle(46 * 100);
    expect(shown()).toBe("Say it however it comes out, and it turns into clear, organized text.");
  });
});

describe("window fitting", () => {
  it.each([
    [300, 1000, 480],
    [600.2, 1000, 601],
    [2000, 1000, 880],
    [2000, 700, 652],
    [2000, 400, 480],
    [2000, 0, 880],
    [2000, undefined, 880],
  ])("content of %s px on a screen %s px high gives %s", (wanted, available, height) => {
    expect(fittedHeight(wanted, available)).toBe(height);
  });

  it.each([
    ["VUMO,Acme Inc", ["VUMO", "Acme Inc"]],
    [" a ,, b ,", ["a", "b"]],
    ["", []],
  ])("seed terms %j are %j", (text, terms) => {
    expect(splitSeedTerms(text)).toEqual(terms);
  });
});
