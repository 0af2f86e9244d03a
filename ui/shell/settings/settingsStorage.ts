// Loading and saving the settings record: web storage holds the record, the native side holds
// the hotkey bindings and the launch-at-login entry, and both are brought in line on every load
// and save.
import { invokeCommand } from "../bridge";
import { storeFile } from "../store";
import {
  defaultModifierTrigger,
  defaultSettings,
  formattedDictationActionId,
  keepValidSettings,
  type Settings,
  validateSettings,
} from "./settingsSchema";

export const settingsStorageKey = "vumo-voice.settings";
export const remoteDefaultPendingKey = "vumo-voice.remote-default-mode-pending";
export const formattedHotkeyWarning = "Failed to register the formatted dictation hotkey";

export interface SettingsDependencies {
  hasCompletedPermissionsOnboarding: () => Promise<boolean>;
}

// The page's one handle of the file, shared with the onboarding that writes the flag.
const onboardingStore = () => storeFile("onboarding-store.json");

async function permissionsOnboardingCompleted(): Promise<boolean> {
  return (await onboardingStore().get("permissions-onboarding-completed")) === true;
}

let dependencies: SettingsDependencies = { hasCompletedPermissionsOnboarding: permissionsOnboardingCompleted };

// The onboarding can point the fresh-installation check at its own reader; tests use fakes.
export function setSettingsDependencies(next: Partial<SettingsDependencies> | null): void {
  dependencies = next
    ? { ...dependencies, ...next }
    : { hasCompletedPermissionsOnboarding: permissionsOnboardingCompleted };
}

export function markRemoteDefaultPending(): void {
  try {
    window.localStorage.setItem(remoteDefaultPendingKey, "1");
  } catch {
    // Storage unavailable: the account default is simply not applied later.
  }
}

export function isRemoteDefaultPending(): boolean {
  try {
    return window.localStorage.getItem(remoteDefaultPendingKey) === "1";
  } catch {
    return false;
  }
}

export function clearRemoteDefaultPending(): void {
  try {
    window.localStorage.removeItem(remoteDefaultPendingKey);
  } catch {
    // Nothing to clear when storage is unavailable.
  }
}

export function hasStoredSettings(): boolean {
  try {
    return Boolean(window.localStorage.getItem(settingsStorageKey));
  } catch {
    return false;
  }
}

// Set once this page found a stored record it could not read and reset it to the defaults, so
// the main window can tell the user.
let storedSettingsReset = false;

export function wereStoredSettingsReset(): boolean {
  return storedSettingsReset;
}

// Tests start every case from a fresh page.
export function resetStoredSettingsNoticeForTests(): void {
  storedSettingsReset = false;
}

function parseRecord(text: string): Record<string, unknown> | null {
  try {
    const value: unknown = JSON.parse(text);
    return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

// The stored record as parsed JSON; {} when absent or empty. Text that is no JSON object (a
// damaged storage file) is removed so the next load starts clean, and the reset is logged and
// remembered for the notice.
export function readStoredSettings(): Record<string, unknown> {
  let text: string | null = null;
  try {
    text = window.localStorage.getItem(settingsStorageKey);
  } catch {
    return {};
  }
  if (!text) return {};
  const record = parseRecord(text);
  if (record) return record;
  console.warn(`The stored settings could not be read (${text.length} characters) and were reset to the defaults`);
  storedSettingsReset = true;
  try {
    window.localStorage.removeItem(settingsStorageKey);
  } catch {
    // Left as it is; it is ignored on every load.
  }
  return {};
}

async function registerFormattedTrigger(settings: Settings): Promise<void> {
  await invokeCommand("set_action_trigger", {
    actionId: formattedDictationActionId,
    recordingTrigger: settings.formattedDictationTrigger,
    shortcut: settings.formattedDictationHotkey,
  });
}

export async function loadSettings(): Promise<Settings> {
  const stored = readStoredSettings();
  // A stored value that no longer validates costs only its own key, not the whole record.
  const { kept, dropped } = keepValidSettings(stored);
  if (dropped.length > 0) {
    console.warn(`Ignoring invalid stored settings: ${dropped.join(", ")}`);
  }

  let autoStart = defaultSettings.autoStart;
  try {
    autoStart = (await invokeCommand<unknown>("get_auto_start_enabled")) === true;
  } catch {
    // The entry cannot be read: launch at login counts as off.
  }

  let recordingTrigger = kept.recordingTrigger;
  if (recordingTrigger === undefined && dropped.includes("recordingTrigger")) {
    recordingTrigger = defaultSettings.recordingTrigger;
  }
  // A profile this version first loaded fresh carries the account-default mark until a record is
  // saved: it keeps the modifier key it was given, even once its onboarding has been completed.
  // Only a profile without the mark and with a completed onboarding predates the trigger setting.
  if (recordingTrigger === undefined && isRemoteDefaultPending()) {
    recordingTrigger = defaultModifierTrigger;
  }
  if (recordingTrigger === undefined) {
    let completed = false;
    try {
      completed = await dependencies.hasCompletedPermissionsOnboarding();
    } catch {
      completed = false;
    }
    if (completed) {
      recordingTrigger = "shortcut";
    } else {
      recordingTrigger = defaultModifierTrigger;
      markRemoteDefaultPending();
    }
  }

  const settings = validateSettings({ ...defaultSettings, ...kept, recordingTrigger, autoStart });
  await invokeCommand("set_recording_trigger", { recordingTrigger: settings.recordingTrigger, shortcut: settings.hotkey });
  try {
    await registerFormattedTrigger(settings);
  } catch (error) {
    console.warn(formattedHotkeyWarning, error);
  }
  return settings;
}

function formattedTriggerChanged(previous: Settings, next: Settings): boolean {
  return (
    previous.formattedDictationTrigger !== next.formattedDictationTrigger ||
    previous.formattedDictationHotkey !== next.formattedDictationHotkey
  );
}

// Saves a whole record and resolves with the validated record that was written. `previous` is the
// record saved before: a formatted-dictation trigger that was not changed and fails to register
// again only warns, but a new one that fails is not saved.
export async function saveSettings(settings: unknown, previous?: Settings): Promise<Settings> {
  const record = validateSettings(settings);
  await invokeCommand("set_recording_trigger", { recordingTrigger: record.recordingTrigger, shortcut: record.hotkey });
  try {
    await registerFormattedTrigger(record);
  } catch (error) {
    console.warn(formattedHotkeyWarning, error);
    if (!previous || formattedTriggerChanged(previous, record)) throw error;
  }
  await invokeCommand("set_auto_start_enabled", { enabled: record.autoStart });
  window.localStorage.setItem(settingsStorageKey, JSON.stringify(record));
  return record;
}
