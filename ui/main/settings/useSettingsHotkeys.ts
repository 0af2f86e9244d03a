// The two hotkey recorders of the main window: the faithful dictation hotkey and the formatted
// one, which may not take the faithful binding. Starting one cancels the other, leaving the
// settings view cancels both, and the dictation hotkeys are let go while either captures.
import { useEffect } from "react";
import type { Settings } from "../../shell/settings";
import { useDictationHotkeyPause } from "../../integration/hotkeys/useDictationHotkeyPause";
import { useHotkeyRecorder, type HotkeyRecorder } from "../../integration/hotkeys/useHotkeyRecorder";

export interface SettingsHotkeys {
  plain: HotkeyRecorder;
  formatted: HotkeyRecorder;
  isCapturing: boolean;
}

const formattedKeys = { triggerKey: "formattedDictationTrigger", shortcutKey: "formattedDictationHotkey" } as const;

export function useSettingsHotkeys(
  settings: Settings,
  updateSettings: (partial: Partial<Settings>) => Promise<boolean>,
  active: boolean,
): SettingsHotkeys {
  const plainRecorder = useHotkeyRecorder({
    triggerKind: settings.recordingTrigger,
    shortcut: settings.hotkey,
    updateSettings,
  });
  const formattedRecorder = useHotkeyRecorder({
    triggerKind: settings.formattedDictationTrigger,
    shortcut: settings.formattedDictationHotkey,
    updateSettings,
    settingsKeys: formattedKeys,
    reservedBinding: { triggerKind: settings.recordingTrigger, shortcut: settings.hotkey },
  });
  const isCapturing = plainRecorder.isCapturing || formattedRecorder.isCapturing;
  useDictationHotkeyPause(isCapturing, updateSettings);

  const cancelPlain = plainRecorder.cancelCapture;
  const cancelFormatted = formattedRecorder.cancelCapture;
  useEffect(() => {
    if (active) return;
    cancelPlain();
    cancelFormatted();
  }, [active, cancelPlain, cancelFormatted]);

  return {
    plain: {
      ...plainRecorder,
      startCapture: () => {
        cancelFormatted();
        plainRecorder.startCapture();
      },
    },
    formatted: {
      ...formattedRecorder,
      startCapture: () => {
        cancelPlain();
        formattedRecorder.startCapture();
      },
    },
    isCapturing,
  };
}
