// The settings record: its twelve keys, their values and defaults, and the validator used on
// every load and save.
import { z } from "zod";
import { supportedUiLocales } from "../uiLocale";

export const recordingTriggerKinds = [
  "shortcut",
  "left_command",
  "right_command",
  "left_control",
  "right_control",
  "left_option",
  "right_option",
  "left_shift",
  "right_shift",
  "fn",
  "none",
] as const;
export type RecordingTriggerKind = (typeof recordingTriggerKinds)[number];

export const transcriptionLanguages = ["zh", "en", "auto", "taigi"] as const;
export type TranscriptionLanguage = (typeof transcriptionLanguages)[number];

export const enhancementModes = ["faithful", "formatted"] as const;
export type EnhancementMode = (typeof enhancementModes)[number];

// X11 never sees the Fn key, so this build's default modifier-only trigger is the right Control.
export const defaultModifierTrigger: RecordingTriggerKind = "right_control";
export const formattedDictationActionId = "recording_formatted";

const triggerSchema = z.enum(recordingTriggerKinds);

export const settingsFields = {
  recordingTrigger: triggerSchema.default(defaultModifierTrigger),
  hotkey: z.string().default("CommandOrControl+Shift+Space"),
  language: z.enum(transcriptionLanguages).default("auto"),
  enhancementMode: z.enum(enhancementModes).default("faithful"),
  formattedDictationTrigger: triggerSchema.default("shortcut"),
  formattedDictationHotkey: z.string().default("CommandOrControl+Shift+F"),
  uiLocale: z.enum(["auto", ...supportedUiLocales] as ["auto", "en", "zh-TW"]).default("auto"),
  autoStart: z.boolean().default(false),
  soundFeedback: z.boolean().default(true),
  pasteAfterTranscription: z.boolean().default(true),
  microphoneDeviceId: z.string().nullable().default(null),
  microphoneDeviceLabel: z.string().nullable().default(null),
};

export const settingsSchema = z.object(settingsFields);
export type Settings = z.infer<typeof settingsSchema>;
export type SettingsKey = keyof Settings;
export const settingsKeys = Object.keys(settingsFields) as SettingsKey[];

export class SettingsValidationError extends Error {
  constructor(readonly keys: string[], details: string) {
    super(`Invalid settings: ${details}`);
    this.name = "SettingsValidationError";
  }
}

function describeIssues(error: z.ZodError): { keys: string[]; details: string } {
  const keys: string[] = [];
  const parts: string[] = [];
  for (const issue of error.issues) {
    const key = issue.path.length > 0 ? String(issue.path[0]) : "(record)";
    if (!keys.includes(key)) keys.push(key);
    parts.push(`${key}: ${issue.message}`);
  }
  return { keys, details: parts.join("; ") };
}

// The validated record with all twelve keys in their order; keys outside them are dropped.
export function validateSettings(input: unknown): Settings {
  const parsed = settingsSchema.safeParse(input);
  if (!parsed.success) {
    const { keys, details } = describeIssues(parsed.error);
    throw new SettingsValidationError(keys, details);
  }
  return parsed.data;
}

export const defaultSettings: Settings = validateSettings({});

// The stored keys whose values pass on their own, and the names of those that do not.
export function keepValidSettings(stored: Record<string, unknown>): {
  kept: Partial<Settings>;
  dropped: SettingsKey[];
} {
  const kept: Record<string, unknown> = {};
  const dropped: SettingsKey[] = [];
  for (const key of settingsKeys) {
    if (!(key in stored)) continue;
    const parsed = settingsFields[key].safeParse(stored[key]);
    if (parsed.success) kept[key] = parsed.data;
    else dropped.push(key);
  }
  return { kept: kept as Partial<Settings>, dropped };
}

export function normalizeTranscriptionLanguage(language: string, taigiEnabled: boolean): string {
  if (language === "zh" || language === "en") return "auto";
  if (language === "taigi" && !taigiEnabled) return "auto";
  return language;
}
