// The account's default enhancement mode, applied once to a fresh installation.
import { clearRemoteDefaultPending, hasStoredSettings, isRemoteDefaultPending } from "./settingsStorage";
import { defaultModifierTrigger, defaultSettings, type Settings } from "./settingsSchema";

export async function applyRemoteDefaultEnhancementMode(
  mode: string,
  update: (partial: Partial<Settings>) => Promise<boolean>,
): Promise<void> {
  if (!isRemoteDefaultPending()) return;
  if (hasStoredSettings()) {
    clearRemoteDefaultPending();
    return;
  }
  // Formatted accounts dictate formatted text on the modifier key and plain text on the shortcut.
  const partial: Partial<Settings> =
    mode === "formatted"
      ? {
          formattedDictationTrigger: defaultModifierTrigger,
          recordingTrigger: "shortcut",
          hotkey: defaultSettings.formattedDictationHotkey,
        }
      : {
          recordingTrigger: defaultSettings.recordingTrigger,
          hotkey: defaultSettings.hotkey,
          formattedDictationTrigger: defaultSettings.formattedDictationTrigger,
          formattedDictationHotkey: defaultSettings.formattedDictationHotkey,
        };
  if (await update(partial)) clearRemoteDefaultPending();
}
