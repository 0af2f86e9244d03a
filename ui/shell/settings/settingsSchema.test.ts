import { describe, expect, it } from "vitest";
import {
  defaultSettings,
  keepValidSettings,
  normalizeTranscriptionLanguage,
  SettingsValidationError,
  validateSettings,
} from "./settingsSchema";

describe("settingsSchema", () => {
  it("fills every missing key with its default, in the record's order", () => {
    expect(Object.keys(defaultSettings)).toEqual([
      "recordingTrigger",
      "hotkey",
      "language",
      "enhancementMode",
      "formattedDictationTrigger",
      "formattedDictationHotkey",
      "uiLocale",
      "autoStart",
      "soundFeedback",
      "pasteAfterTranscription",
      "microphoneDeviceId",
      "microphoneDeviceLabel",
    ]);
    expect(defaultSettings).toEqual({
      recordingTrigger: "right_control",
      hotkey: "CommandOrControl+Shift+Space",
      language: "auto",
      enhancementMode: "faithful",
      formattedDictationTrigger: "shortcut",
      formattedDictationHotkey: "CommandOrControl+Shift+F",
      uiLocale: "auto",
      autoStart: false,
      soundFeedback: true,
      pasteAfterTranscription: true,
      microphoneDeviceId: null,
      microphoneDeviceLabel: null,
    });
  });

  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ["keeps valid values", { language: "taigi", recordingTrigger: "fn", uiLocale: "zh-TW" }, { language: "taigi", recordingTrigger: "fn", uiLocale: "zh-TW" }],
    ["null microphone kept", { microphoneDeviceId: null, microphoneDeviceLabel: "USB" }, { microphoneDeviceId: null, microphoneDeviceLabel: "USB" }],
    ["empty hotkey passes", { hotkey: "" }, { hotkey: "" }],
    ["unknown keys dropped", { theme: "dark" }, {}],
  ])("accepts: %s", (_name, input, expected) => {
    const record = validateSettings(input);
    expect(record).toEqual({ ...defaultSettings, ...expected });
    expect(record).not.toHaveProperty("theme");
  });

  it.each<[string, unknown, string[]]>([
    ["wrong trigger", { recordingTrigger: "caps_lock" }, ["recordingTrigger"]],
    ["null hotkey", { hotkey: null }, ["hotkey"]],
    ["boolean as text", { autoStart: "yes" }, ["autoStart"]],
    ["several keys", { language: "fr", uiLocale: "zh-tw", soundFeedback: 1 }, ["language", "uiLocale", "soundFeedback"]],
    ["not an object", "settings", ["(record)"]],
  ])("refuses: %s", (_name, input, keys) => {
    let caught: unknown;
    try {
      validateSettings(input);
    } catch (error) {
      caught = error;
    }
    expect(caught).toBeInstanceOf(SettingsValidationError);
    const error = caught as SettingsValidationError;
    expect(error.keys).toEqual(keys);
    for (const key of keys) expect(error.message).toContain(key);
  });

  it("keeps the valid stored keys and names the others", () => {
    expect(keepValidSettings({ language: "fr", hotkey: "Alt+D", autoStart: true, extra: 1 })).toEqual({
      kept: { hotkey: "Alt+D", autoStart: true },
      dropped: ["language"],
    });
  });
});

describe("normalizeTranscriptionLanguage", () => {
  it.each([
    ["zh", false, "auto"],
    ["en", true, "auto"],
    ["taigi", false, "auto"],
    ["taigi", true, "taigi"],
    ["auto", false, "auto"],
    ["ja", false, "ja"],
  ])("%s with taigi %s -> %s", (language, taigi, expected) => {
    expect(normalizeTranscriptionLanguage(language, taigi)).toBe(expected);
  });
});
