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
  type RecordingTriggerKind,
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

// The native store's files survive what web storage can lose (the web engine's storage file damaged
// or gone takes the record and the account-default mark with it), so two marks are kept there. One
// says this profile has had a settings record, so a record that is gone is told apart from a profile
// that never had one; a loss is told once: the mark goes with it, and the next save sets it again.
const settingsMarkStore = () => storeFile("settings-store.json");
export const settingsStoredMark = "settings-record-stored";
// The other says this profile began with this version's defaults (or was reset to them), so a
// record without a trigger is never taken for one from before the trigger setting.
const beganFreshMark = "settings-began-fresh";
const marksKnown = new Set<string>();

async function hasMark(mark: string): Promise<boolean> {
  return (await settingsMarkStore().get(mark)) === true;
}

async function setMark(mark: string, failure: string): Promise<void> {
  if (marksKnown.has(mark)) return;
  try {
    if (!(await hasMark(mark))) await settingsMarkStore().set(mark, true);
    marksKnown.add(mark);
  } catch (error) {
    console.warn(failure, error);
  }
}

const markSettingsStored = () => setMark(settingsStoredMark, "The settings record could not be marked as stored");

async function noticeLostRecord(): Promise<void> {
  if (hasStoredSettings()) {
    // Also marks a record an earlier version wrote.
    await markSettingsStored();
    return;
  }
  marksKnown.delete(settingsStoredMark);
  try {
    if (!(await hasMark(settingsStoredMark))) return;
    console.warn("The stored settings are gone and were reset to the defaults");
    storedSettingsReset = true;
    await settingsMarkStore().delete(settingsStoredMark);
  } catch (error) {
    console.warn("Could not tell whether settings were stored before", error);
  }
}

// The trigger of a profile whose record names none, and whether the profile began with the
// defaults. A fresh installation gets the modifier key (the account default may move it later); so
// does a profile that began so, or whose record was just found lost or unreadable: a reset gives a
// fresh installation's defaults. Only a profile with a completed onboarding and no sign of a fresh
// start predates the trigger setting and keeps the shortcut it had.
async function triggerWithoutStoredOne(): Promise<{ trigger: RecordingTriggerKind; beganFresh: boolean }> {
  let beganFresh = isRemoteDefaultPending() || storedSettingsReset;
  if (!beganFresh) {
    try {
      beganFresh = await hasMark(beganFreshMark);
    } catch (error) {
      console.warn("Could not tell whether this profile began with the defaults", error);
    }
  }
  if (beganFresh) return { trigger: defaultModifierTrigger, beganFresh };
  let completed = false;
  try {
    completed = await dependencies.hasCompletedPermissionsOnboarding();
  } catch {
    completed = false;
  }
  if (completed) return { trigger: "shortcut", beganFresh: false };
  markRemoteDefaultPending();
  return { trigger: defaultModifierTrigger, beganFresh: true };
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
  marksKnown.clear();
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
  let marked: Promise<void> = Promise.resolve();
  if (recordingTrigger === undefined) {
    // Whether the record was lost decides the trigger.
    await lossChecked;
    const { trigger, beganFresh } = await triggerWithoutStoredOne();
    recordingTrigger = trigger;
    if (beganFresh) marked = setMark(beganFreshMark, "The profile could not be marked as begun with the defaults");
  }

  const settings = validateSettings({ ...defaultSettings, ...kept, recordingTrigger, autoStart });
  await invokeCommand("set_recording_trigger", { recordingTrigger: settings.recordingTrigger, shortcut: settings.hotkey });
  try {
    await registerFormattedTrigger(settings);
  } catch (error) {
    console.warn(formattedHotkeyWarning, error);
  }
  await Promise.all([lossChecked, marked]);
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
