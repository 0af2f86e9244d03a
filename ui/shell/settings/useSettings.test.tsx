import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridgeTransport, type CommandArgs } from "../bridge";
import { applyRemoteDefaultEnhancementMode } from "./remoteDefault";
import { defaultSettings, type Settings } from "./settingsSchema";
import {
  remoteDefaultPendingKey,
  resetStoredSettingsNoticeForTests,
  setSettingsDependencies,
  settingsStorageKey,
} from "./settingsStorage";
import { delayed, type FakeNative, installFakeNative } from "./testBridge";
import { resetSettingsStoreForTests, useSettings } from "./useSettings";

// Every native answer takes 100 ms, so the order of loads and saves can be watched step by step.
const slow = 100;
let native: FakeNative;

function slowNative(overrides: Record<string, (args: CommandArgs) => unknown> = {}) {
  native = installFakeNative();
  for (const [cmd, handler] of Object.entries({ ...native.handlers, ...overrides })) {
    native.handlers[cmd] = (args) => delayed(slow, () => handler(args)).then((value) => value);
  }
}

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const stored = (): Settings | null => JSON.parse(window.localStorage.getItem(settingsStorageKey) ?? "null");
const saves = () => native.calls.filter((call) => call.cmd === "set_auto_start_enabled").length;

beforeEach(() => {
  vi.useFakeTimers();
  window.localStorage.clear();
  resetSettingsStoreForTests();
  resetStoredSettingsNoticeForTests();
  setSettingsDependencies({ hasCompletedPermissionsOnboarding: () => Promise.resolve(true) });
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  window.localStorage.setItem(settingsStorageKey, JSON.stringify({ ...defaultSettings, recordingTrigger: "shortcut" }));
});

afterEach(() => {
  vi.useRealTimers();
  setBridgeTransport(null);
  setSettingsDependencies(null);
  vi.restoreAllMocks();
});

describe("useSettings", () => {
  it("shows defaults while loading, then the loaded record", async () => {
    slowNative();
    const { result } = renderHook(() => useSettings());
    expect(result.current.isLoading).toBe(true);
    expect(result.current.settings).toEqual(defaultSettings);
    await advance(slow * 3);
    expect(result.current.isLoading).toBe(false);
    expect(result.current.error).toBeNull();
    expect(result.current.settings.recordingTrigger).toBe("shortcut");
  });

  it("shows two quick updates at once and saves them one after the other", async () => {
    slowNative();
    const { result } = renderHook(() => useSettings());
    await advance(slow * 3);
    let first!: Promise<boolean>;
    let second!: Promise<boolean>;
    act(() => {
      first = result.current.updateSettings({ language: "taigi" });
      second = result.current.updateSettings({ pasteAfterTranscription: false });
    });
    expect(result.current.settings).toMatchObject({ language: "taigi", pasteAfterTranscription: false });

    await advance(slow * 3);
    expect(saves()).toBe(1);
    expect(stored()).toMatchObject({ language: "taigi", pasteAfterTranscription: true });
    await advance(slow * 3);
    expect(saves()).toBe(2);
    expect(stored()).toMatchObject({ language: "taigi", pasteAfterTranscription: false });
    await expect(first).resolves.toBe(true);
    await expect(second).resolves.toBe(true);
    expect(result.current.settings).toMatchObject({ language: "taigi", pasteAfterTranscription: false });
  });

  it("shows an update made during the load over the loaded record and saves it after the load", async () => {
    slowNative();
    const { result } = renderHook(() => useSettings());
    let update!: Promise<boolean>;
    act(() => {
      update = result.current.updateSettings({ soundFeedback: false });
    });
    expect(result.current.settings.soundFeedback).toBe(false);
    await advance(slow * 3);
    expect(result.current.settings).toMatchObject({ recordingTrigger: "shortcut", soundFeedback: false });
    expect(saves()).toBe(0);
    await advance(slow * 3);
    await expect(update).resolves.toBe(true);
    expect(stored()).toMatchObject({ recordingTrigger: "shortcut", soundFeedback: false });
  });

  it("drops a refused update from the shown record and reports it, and a later success clears the error", async () => {
    slowNative();
    const { result } = renderHook(() => useSettings());
    await advance(slow * 3);
    let refused!: Promise<boolean>;
    act(() => {
      refused = result.current.updateSettings({ recordingTrigger: "shortcut", hotkey: "" });
    });
    expect(result.current.settings.hotkey).toBe("");
    await advance(slow * 3);
    await expect(refused).resolves.toBe(false);
    expect(result.current.settings.hotkey).toBe("CommandOrControl+Shift+Space");
    expect(result.current.error).toBe("Failed to save settings");
    expect(stored()?.hotkey).toBe("CommandOrControl+Shift+Space");

    let failing!: Promise<boolean>;
    let succeeding!: Promise<boolean>;
    act(() => {
      failing = result.current.updateSettings({ hotkey: "" });
      succeeding = result.current.updateSettings({ language: "en" });
    });
    await advance(slow * 6);
    await expect(failing).resolves.toBe(false);
    await expect(succeeding).resolves.toBe(true);
    expect(result.current.error).toBeNull();
    expect(result.current.settings).toMatchObject({ hotkey: "CommandOrControl+Shift+Space", language: "en" });
  });

  it("reports a refused record with the validator's message", async () => {
    slowNative();
    const { result } = renderHook(() => useSettings());
    await advance(slow * 3);
    let update!: Promise<boolean>;
    act(() => {
      update = result.current.updateSettings({ language: "fr" as never });
    });
    await advance(slow);
    await expect(update).resolves.toBe(false);
    expect(result.current.error).toMatch(/^Invalid settings: language/);
  });

  it("after a failed load shows defaults and saves later updates over them", async () => {
    slowNative({ set_recording_trigger: () => Promise.reject("The Fn key is not available on this system") });
    const { result } = renderHook(() => useSettings());
    await advance(slow * 3);
    expect(result.current.isLoading).toBe(false);
    expect(result.current.error).toBe("Failed to load settings");
    expect(result.current.settings).toEqual(defaultSettings);

    native.handlers.set_recording_trigger = () => null;
    let update!: Promise<boolean>;
    act(() => {
      update = result.current.updateSettings({ language: "en" });
    });
    await advance(slow * 3);
    await expect(update).resolves.toBe(true);
    expect(stored()).toEqual({ ...defaultSettings, language: "en" });
    expect(result.current.error).toBeNull();
  });

  it("keeps the changes of two instances in one page", async () => {
    slowNative();
    const onboarding = renderHook(() => useSettings());
    const main = renderHook(() => useSettings());
    await advance(slow * 6);
    let a!: Promise<boolean>;
    let b!: Promise<boolean>;
    act(() => {
      a = onboarding.result.current.updateSettings({ recordingTrigger: "left_shift" });
      b = main.result.current.updateSettings({ language: "taigi" });
    });
    await advance(slow * 6);
    await expect(a).resolves.toBe(true);
    await expect(b).resolves.toBe(true);
    expect(stored()).toMatchObject({ recordingTrigger: "left_shift", language: "taigi" });
    // The last binding pushed to the native side is the one saved, not a stale one.
    const triggers = native.calls.filter((call) => call.cmd === "set_recording_trigger");
    expect(triggers.at(-1)?.args.recordingTrigger).toBe("left_shift");
    expect(onboarding.result.current.settings).toMatchObject({ recordingTrigger: "left_shift", language: "taigi" });
    expect(main.result.current.settings).toMatchObject({ recordingTrigger: "left_shift", language: "taigi" });
  });

  it("never saves for an owner that went away before its load ended", async () => {
    slowNative();
    const { result, unmount } = renderHook(() => useSettings());
    let update!: Promise<boolean>;
    act(() => {
      update = result.current.updateSettings({ language: "en" });
    });
    unmount();
    await advance(slow * 6);
    await expect(update).resolves.toBe(false);
    expect(saves()).toBe(0);
  });
});

describe("useSettings after a damaged storage file", () => {
  it("tells every instance that the settings were reset, until a change is saved", async () => {
    window.localStorage.setItem(settingsStorageKey, "\u0000garbage{");
    slowNative();
    const first = renderHook(() => useSettings());
    const second = renderHook(() => useSettings());
    await advance(slow * 8);
    // A reset gives a fresh installation's defaults, its modifier key included.
    expect(first.result.current).toMatchObject({ wasReset: true, error: null, settings: defaultSettings });
    expect(second.result.current.wasReset).toBe(true);
    await act(async () => {
      void first.result.current.updateSettings({ pasteAfterTranscription: false });
    });
    await advance(slow * 8);
    expect(stored()?.pasteAfterTranscription).toBe(false);
    expect(first.result.current.wasReset).toBe(false);
    expect(second.result.current.wasReset).toBe(false);
    // A later page of the same run, with readable settings, says nothing.
    const third = renderHook(() => useSettings());
    await advance(slow * 8);
    expect(third.result.current.wasReset).toBe(false);
  });
});

describe("applyRemoteDefaultEnhancementMode", () => {
  it("moves a fresh formatted account to the modifier key for formatted dictation", async () => {
    window.localStorage.clear();
    setSettingsDependencies({ hasCompletedPermissionsOnboarding: () => Promise.resolve(false) });
    slowNative();
    const { result } = renderHook(() => useSettings());
    await advance(slow * 8);
    expect(window.localStorage.getItem(remoteDefaultPendingKey)).toBe("1");

    let applied!: Promise<void>;
    act(() => {
      applied = applyRemoteDefaultEnhancementMode("formatted", result.current.updateSettings);
    });
    await advance(slow * 8);
    await applied;
    expect(stored()).toMatchObject({
      recordingTrigger: "shortcut",
      hotkey: "CommandOrControl+Shift+F",
      formattedDictationTrigger: "right_control",
    });
    expect(window.localStorage.getItem(remoteDefaultPendingKey)).toBeNull();
  });

  it.each<[string, boolean, boolean, boolean, string | null]>([
    ["not pending", false, false, true, null],
    ["settings already saved", true, true, true, null],
    ["update not saved", true, false, false, "1"],
  ])("%s", async (_name, pending, hasStored, saved, flagAfter) => {
    window.localStorage.clear();
    if (pending) window.localStorage.setItem(remoteDefaultPendingKey, "1");
    if (hasStored) window.localStorage.setItem(settingsStorageKey, JSON.stringify(defaultSettings));
    const update = vi.fn((partial: Partial<Settings>) => Promise.resolve(saved && partial !== null));
    await applyRemoteDefaultEnhancementMode("faithful", update);
    expect(window.localStorage.getItem(remoteDefaultPendingKey)).toBe(flagAfter);
    expect(update).toHaveBeenCalledTimes(pending && !hasStored ? 1 : 0);
    if (update.mock.calls.length > 0) {
      expect(update.mock.calls[0][0]).toEqual({
        recordingTrigger: "right_control",
        hotkey: "CommandOrControl+Shift+Space",
        formattedDictationTrigger: "shortcut",
        formattedDictationHotkey: "CommandOrControl+Shift+F",
      });
    }
  });
});

describe("useSettings under strict mode", () => {
  it("still saves after the double mount of development builds", async () => {
    const { StrictMode, createElement } = await import("react");
    slowNative();
    const { result } = renderHook(() => useSettings(), {
      wrapper: ({ children }) => createElement(StrictMode, null, children),
    });
    await advance(slow * 6);
    let update!: Promise<boolean>;
    act(() => {
      update = result.current.updateSettings({ language: "en" });
    });
    await advance(slow * 3);
    await expect(update).resolves.toBe(true);
    expect(stored()?.language).toBe("en");
  });
});

describe("useSettings with an update from a child's first effect", () => {
  it("saves it after the load, over the loaded record", async () => {
    const { createElement, useEffect } = await import("react");
    const { render } = await import("@testing-library/react");
    slowNative();
    let update: Promise<boolean> | null = null;
    function Child({ updateSettings }: { updateSettings: (partial: Partial<Settings>) => Promise<boolean> }) {
      useEffect(() => {
        update ??= updateSettings({ soundFeedback: false });
      }, [updateSettings]);
      return null;
    }
    function Parent() {
      const { updateSettings } = useSettings();
      return createElement(Child, { updateSettings });
    }
    render(createElement(Parent));
    await advance(slow * 6);
    await expect(update).resolves.toBe(true);
    expect(stored()).toMatchObject({ recordingTrigger: "shortcut", soundFeedback: false });
  });
});
