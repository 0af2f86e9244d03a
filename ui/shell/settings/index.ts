// The settings record of the web UI.
export {
  defaultModifierTrigger,
  defaultSettings,
  enhancementModes,
  formattedDictationActionId,
  keepValidSettings,
  normalizeTranscriptionLanguage,
  recordingTriggerKinds,
  settingsSchema,
  SettingsValidationError,
  transcriptionLanguages,
  validateSettings,
  type EnhancementMode,
  type RecordingTriggerKind,
  type Settings,
  type TranscriptionLanguage,
} from "./settingsSchema";
export {
  clearRemoteDefaultPending,
  isRemoteDefaultPending,
  loadSettings,
  markRemoteDefaultPending,
  readStoredSettings,
  remoteDefaultPendingKey,
  saveSettings,
  setSettingsDependencies,
  settingsStorageKey,
  wereStoredSettingsReset,
  type SettingsDependencies,
} from "./settingsStorage";
export { useSettings, type SettingsHook } from "./useSettings";
export { applyRemoteDefaultEnhancementMode } from "./remoteDefault";
