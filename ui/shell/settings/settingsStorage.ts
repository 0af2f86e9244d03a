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

// Set once this page found the stored record unreadable or gone and reset the settings to the
// defaults, so the main window can tell the user.
let storedSettingsReset = false;

// The native store remembers that this profile has had a settings record, so a record that is gone
// (the web engine's storage file was damaged and lost it) is told apart from a profile that never
// had one. A loss is told once: the mark goes with it, and the next save sets it again.
const settingsMarkStore = () => storeFile("settings-store.json");
export const settingsStoredMark = "settings-record-stored";
let markKnown = false;

async function markSettingsStored(): Promise<void> {
  if (markKnown) return;
  try {
    if ((await settingsMarkStore().get(settingsStoredMark)) !== true) await settingsMarkStore().set(settingsStoredMark, true);
    markKnown = true;
  } catch (error) {
    console.warn("The settings record could not be marked as stored", error);
  }
}

async function noticeLostRecord(): Promise<void> {
  if (hasStoredSettings()) {
    // Also marks a record an earlier version wrote.
    await markSettingsStored();
    return;
  }
  markKnown = false;
  try {
    if ((await settingsMarkStore().get(settingsStoredMark)) !== true) return;
    console.warn("The stored settings are gone and were reset to the defaults");
    storedSettingsReset = true;
    await settingsMarkStore().delete(settingsStoredMark);
  } catch (error) {
    console.warn("Could not tell whether settings were stored before", error);
  }
}

// Every write of the record goes through here, so the mark follows the record. The mark is not
// waited for: the record is saved whether or not it can be set.
export function writeStoredSettings(record: Settings): void {
  window.localStorage.setItem(settingsStorageKey, JSON.stringify(record));
  void markSettingsStored();
}

export function wereStoredSettingsReset(): boolean {
  return storedSettingsReset;
}

// Tests start every case from a fresh page.
export function resetStoredSettingsNoticeForTests(): void {
  storedSettingsReset = false;
  markKnown = false;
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
  // Runs beside the native calls below; the load ends once it has.
  const lossChecked = noticeLostRecord();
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
  await lossChecked;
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
  writeStoredSettings(record);
  return record;
}
