import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridgeTransport } from "../bridge";
import { defaultSettings } from "./settingsSchema";
import {
  isRemoteDefaultPending,
  loadSettings,
  readStoredSettings,
  remoteDefaultPendingKey,
  resetStoredSettingsNoticeForTests,
  settingsStoredMark,
  saveSettings,
  setSettingsDependencies,
  settingsStorageKey,
  wereStoredSettingsReset,
} from "./settingsStorage";
import { installFakeNative } from "./testBridge";

let onboardingCompleted: boolean | Error = false;
let warn: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  window.localStorage.clear();
  onboardingCompleted = false;
  setSettingsDependencies({
    hasCompletedPermissionsOnboarding: () =>
      onboardingCompleted instanceof Error ? Promise.reject(onboardingCompleted) : Promise.resolve(onboardingCompleted),
  });
  warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

afterEach(() => {
  setBridgeTransport(null);
  setSettingsDependencies(null);
  vi.restoreAllMocks();
});

const store = (value: unknown) =>
  window.localStorage.setItem(settingsStorageKey, typeof value === "string" ? value : JSON.stringify(value));
const stored = () => JSON.parse(window.localStorage.getItem(settingsStorageKey) ?? "null");

describe("readStoredSettings", () => {
  // A text that is no JSON object is what a damaged storage file leaves: it is removed, logged
  // and remembered for the notice.
  it.each<[string, string | null, Record<string, unknown>, boolean]>([
    ["absent", null, {}, false],
    ["empty", "", {}, true],
    ["a record", '{"language":"en"}', { language: "en" }, true],
    ["null", "null", {}, false],
    ["an array", "[1]", {}, false],
    ["a number", "12", {}, false],
    ["not JSON", "{oops", {}, false],
    ["binary garbage", "\u0000\u00ff\ufffdSQLite", {}, false],
  ])("%s", (_name, text, expected, keptInStorage) => {
    resetStoredSettingsNoticeForTests();
    if (text !== null) window.localStorage.setItem(settingsStorageKey, text);
    expect(readStoredSettings()).toEqual(expected);
    expect(window.localStorage.getItem(settingsStorageKey) !== null).toBe(keptInStorage);
    const reset = !keptInStorage && text !== null;
    expect(wereStoredSettingsReset()).toBe(reset);
    expect(warn.mock.calls.some(([message]) => String(message).includes("could not be read"))).toBe(reset);
  });
});

describe("a settings record that is gone", () => {
  const mark = (native: ReturnType<typeof installFakeNative>) => native.stores.get("settings-store.json")?.get(settingsStoredMark);
  const loadAfresh = async () => {
    resetStoredSettingsNoticeForTests();
    await loadSettings();
    return wereStoredSettingsReset();
  };

  it("is told once when the profile had one, and never on a fresh profile", async () => {
    const native = installFakeNative();
    expect(await loadAfresh()).toBe(false);
    expect(mark(native)).toBeUndefined();

    await saveSettings({ ...defaultSettings, language: "en" });
    await vi.waitFor(() => expect(mark(native)).toBe(true), { timeout: 20_000 });
    expect(await loadAfresh()).toBe(false);

    window.localStorage.clear(); // what a damaged storage file leaves: no record at all
    expect(await loadAfresh()).toBe(true);
    expect(mark(native)).toBeUndefined();
    expect(await loadAfresh()).toBe(false);

    // An unreadable record is told once as well, also at the start after it.
    await saveSettings(defaultSettings);
    await vi.waitFor(() => expect(mark(native)).toBe(true), { timeout: 20_000 });
    store("{oops");
    expect(await loadAfresh()).toBe(true);
    expect(await loadAfresh()).toBe(false);
  });

  it("marks a record an earlier version stored, and loads without a mark when the store fails", async () => {
    let native = installFakeNative();
    store({ recordingTrigger: "shortcut" });
    expect(await loadAfresh()).toBe(false);
    expect(mark(native)).toBe(true);

    native = installFakeNative({ "plugin:store|get": () => Promise.reject("store unreadable") });
    window.localStorage.clear();
    expect(await loadAfresh()).toBe(false);
    expect((await loadSettings()).recordingTrigger).toBe("right_control");
  });
});

describe("the trigger of a profile whose record names none", () => {
  type Native = ReturnType<typeof installFakeNative>;
  // One start of the program: a new page loads the settings.
  const start = async () => {
    resetStoredSettingsNoticeForTests();
    const { recordingTrigger } = await loadSettings();
    return { recordingTrigger, reset: wereStoredSettingsReset() };
  };
  const save = async (native: Native, record: Record<string, unknown>) => {
    await saveSettings(record);
    await vi.waitFor(() => expect(native.stores.get("settings-store.json")?.get(settingsStoredMark)).toBe(true), {
      timeout: 20_000,
    });
  };
  // What a damaged web storage file leaves: the record and the account-default mark are gone
  // together; the native store's files are not.
  const loseWebStorage = () => window.localStorage.clear();
  const completeOnboarding = () => {
    onboardingCompleted = true;
  };

  // Each history is what happened to the profile before the start under test.
  it.each<[string, (native: Native) => Promise<unknown> | void, string, boolean]>([
    ["a fresh installation", () => undefined, "right_control", false],
    ["a fresh profile after its onboarding", async () => (await start(), completeOnboarding()), "right_control", false],
    [
      "a fresh profile that never saved, its web storage lost",
      async () => (await start(), completeOnboarding(), loseWebStorage()),
      "right_control",
      false,
    ],
    [
      "a saved record lost",
      async (native) => {
        await start();
        completeOnboarding();
        await save(native, { ...defaultSettings, language: "en" });
        loseWebStorage();
      },
      "right_control",
      true,
    ],
    [
      "a saved record unreadable",
      async (native) => {
        await start();
        completeOnboarding();
        await save(native, defaultSettings);
        loseWebStorage();
        store("{oops");
      },
      "right_control",
      true,
    ],
    [
      "an upgraded profile's record lost",
      async () => {
        completeOnboarding();
        store({ hotkey: "Alt+Space" });
        await start();
        loseWebStorage();
      },
      "right_control",
      true,
    ],
    ["an upgrade from before the trigger setting", () => (completeOnboarding(), store({ hotkey: "Alt+Space" })), "shortcut", false],
    ["an upgrade that never saved a record", () => completeOnboarding(), "shortcut", false],
  ])("%s", async (_name, history, recordingTrigger, reset) => {
    const native = installFakeNative();
    await history(native);
    expect(await start()).toEqual({ recordingTrigger, reset });
    const registered = native.calls.filter((call) => call.cmd === "set_recording_trigger").at(-1);
    expect(registered?.args.recordingTrigger).toBe(recordingTrigger);
    // The start after it keeps the key, and a loss is not told again.
    expect(await start()).toEqual({ recordingTrigger, reset: false });
  });
});

describe("loadSettings", () => {
  it("gives a fresh installation before the onboarding the modifier trigger and marks the account default", async () => {
    const native = installFakeNative();
    const settings = await loadSettings();
    expect(settings).toEqual({ ...defaultSettings, recordingTrigger: "right_control" });
    expect(window.localStorage.getItem(remoteDefaultPendingKey)).toBe("1");
    expect(window.localStorage.getItem(settingsStorageKey)).toBeNull();
    expect(native.calls.filter((call) => !call.cmd.startsWith("plugin:store|"))).toEqual([
      { cmd: "get_auto_start_enabled", args: {} },
      { cmd: "set_recording_trigger", args: { recordingTrigger: "right_control", shortcut: "CommandOrControl+Shift+Space" } },
      {
        cmd: "set_action_trigger",
        args: { actionId: "recording_formatted", recordingTrigger: "shortcut", shortcut: "CommandOrControl+Shift+F" },
      },
    ]);
  });

  it.each<[string, boolean | Error, string, boolean]>([
    ["completed onboarding", true, "shortcut", false],
    ["onboarding check fails", new Error("store unreadable"), "right_control", true],
  ])("fresh installation, %s", async (_name, completed, trigger, pending) => {
    onboardingCompleted = completed;
    installFakeNative();
    store({ hotkey: "Alt+Space" });
    const settings = await loadSettings();
    expect(settings.recordingTrigger).toBe(trigger);
    expect(settings.hotkey).toBe("Alt+Space");
    expect(isRemoteDefaultPending()).toBe(pending);
  });

  it("keeps a fresh installation's modifier trigger once its onboarding is completed, on every later load", async () => {
    const native = installFakeNative();
    expect((await loadSettings()).recordingTrigger).toBe("right_control");
    onboardingCompleted = true;
    for (let load = 0; load < 2; load += 1) {
      native.calls.length = 0;
      expect((await loadSettings()).recordingTrigger).toBe("right_control");
      expect(native.calls.filter((call) => call.cmd === "set_recording_trigger")).toEqual([
        { cmd: "set_recording_trigger", args: { recordingTrigger: "right_control", shortcut: "CommandOrControl+Shift+Space" } },
      ]);
      expect(isRemoteDefaultPending()).toBe(true);
    }
    expect(window.localStorage.getItem(settingsStorageKey)).toBeNull();
  });

  it("takes launch at login from the entry, never from the stored record", async () => {
    const native = installFakeNative();
    store({ recordingTrigger: "shortcut", autoStart: true });
    expect((await loadSettings()).autoStart).toBe(false);
    native.autoStart = true;
    store({ recordingTrigger: "shortcut", autoStart: false });
    expect((await loadSettings()).autoStart).toBe(true);
    native.handlers.get_auto_start_enabled = () => Promise.reject("entry unreadable");
    expect((await loadSettings()).autoStart).toBe(false);
  });

  it("drops only the stored keys that fail validation and says which", async () => {
    installFakeNative();
    store({ recordingTrigger: "left_option", language: "klingon", hotkey: 5, pasteAfterTranscription: false });
    const settings = await loadSettings();
    expect(settings).toEqual({ ...defaultSettings, recordingTrigger: "left_option", pasteAfterTranscription: false });
    expect(warn).toHaveBeenCalledWith("Ignoring invalid stored settings: hotkey, language");
  });

  it("uses the default trigger, not the fresh-installation path, when the stored trigger is invalid", async () => {
    installFakeNative();
    store({ recordingTrigger: "caps_lock" });
    expect((await loadSettings()).recordingTrigger).toBe("right_control");
    expect(isRemoteDefaultPending()).toBe(false);
  });

  it("fails when the recording trigger cannot be registered, and only warns for the formatted one", async () => {
    const native = installFakeNative({ set_action_trigger: () => Promise.reject("Shortcut already taken") });
    store({ recordingTrigger: "shortcut" });
    await expect(loadSettings()).resolves.toMatchObject({ recordingTrigger: "shortcut" });
    expect(warn).toHaveBeenCalledWith("Failed to register the formatted dictation hotkey", "Shortcut already taken");
    native.handlers.set_recording_trigger = () => Promise.reject("The Fn key is not available on this system");
    await expect(loadSettings()).rejects.toBe("The Fn key is not available on this system");
    expect(window.localStorage.getItem(settingsStorageKey)).toBe('{"recordingTrigger":"shortcut"}');
  });
});

describe("saveSettings", () => {
  const record = { ...defaultSettings, recordingTrigger: "shortcut" as const, extra: "dropped" };

  it("pushes the bindings and launch at login, then writes the twelve keys", async () => {
    const native = installFakeNative();
    await saveSettings({ ...record, autoStart: true }, defaultSettings);
    expect(native.commands()).toEqual(["set_recording_trigger", "set_action_trigger", "set_auto_start_enabled"]);
    expect(native.calls[2].args).toEqual({ enabled: true });
    expect(stored()).toEqual({ ...defaultSettings, recordingTrigger: "shortcut", autoStart: true });
    expect(Object.keys(stored())).toEqual(Object.keys(defaultSettings));
  });

  it.each<[string, Record<string, unknown>, string[]]>([
    ["a refused record", { ...record, language: "fr" }, []],
    ["a refused recording trigger", { ...record, hotkey: "" }, ["set_recording_trigger"]],
  ])("writes nothing for %s", async (_name, input, commands) => {
    const native = installFakeNative();
    await expect(saveSettings(input, defaultSettings)).rejects.toBeDefined();
    expect(native.commands()).toEqual(commands);
    expect(window.localStorage.getItem(settingsStorageKey)).toBeNull();
  });

  it("writes nothing when launch at login cannot be switched", async () => {
    installFakeNative({ set_auto_start_enabled: () => Promise.reject("Failed to create the launch-at-login entry: denied") });
    await expect(saveSettings({ ...record, autoStart: true }, defaultSettings)).rejects.toBe(
      "Failed to create the launch-at-login entry: denied",
    );
    expect(window.localStorage.getItem(settingsStorageKey)).toBeNull();
  });

  it("saves over an unchanged formatted trigger that fails again, but not a new one that fails", async () => {
    const native = installFakeNative({ set_action_trigger: () => Promise.reject("Shortcut already taken") });
    const previous = { ...defaultSettings, recordingTrigger: "shortcut" as const };
    await saveSettings({ ...previous, language: "taigi" }, previous);
    expect(stored().language).toBe("taigi");
    expect(warn).toHaveBeenCalledWith("Failed to register the formatted dictation hotkey", "Shortcut already taken");

    await expect(saveSettings({ ...previous, formattedDictationHotkey: "Alt+F" }, previous)).rejects.toBe(
      "Shortcut already taken",
    );
    expect(stored().formattedDictationHotkey).toBe("CommandOrControl+Shift+F");
    expect(native.commands().slice(-2)).toEqual(["set_recording_trigger", "set_action_trigger"]);
  });
});
