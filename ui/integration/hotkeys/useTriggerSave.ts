// Writing a recorded trigger to the settings: a modifier kind under the trigger key, a shortcut
// under the shortcut key (with the trigger key set to "shortcut" when it was another kind), or
// "none" when cleared. A thrown error counts as a refusal. Only the newest save (or clear) of a
// recorder, while the recorder lives, shows its outcome.
import { useCallback, useEffect, useRef, type RefObject } from "react";
import type { RecordingTriggerKind, Settings } from "../../shell/settings";
import { isModifierTriggerKind, savedHotkeyText } from "./shortcutModel";

export type TriggerSettingsKey = "recordingTrigger" | "formattedDictationTrigger";
export type ShortcutSettingsKey = "hotkey" | "formattedDictationHotkey";

export interface TriggerSettingsKeys {
  triggerKey: TriggerSettingsKey;
  shortcutKey: ShortcutSettingsKey;
}

export const defaultTriggerSettingsKeys: TriggerSettingsKeys = { triggerKey: "recordingTrigger", shortcutKey: "hotkey" };

export interface PendingTrigger {
  kind: RecordingTriggerKind;
  shortcut?: string;
  // A trigger put back by a cancelled or refused capture: saving it again must not hide the
  // message that explains why the capture ended.
  restored?: boolean;
}

export interface TriggerSaveTarget {
  // The trigger kind the settings hold now.
  triggerKind: RecordingTriggerKind;
  updateSettings: (partial: Partial<Settings>) => Promise<boolean>;
  settingsKeys?: TriggerSettingsKeys;
}

export async function saveTrigger(next: PendingTrigger, target: TriggerSaveTarget): Promise<boolean> {
  const { triggerKey, shortcutKey } = target.settingsKeys ?? defaultTriggerSettingsKeys;
  try {
    if (next.kind !== "shortcut") return await target.updateSettings({ [triggerKey]: next.kind });
    const text = (next.shortcut ?? "").trim();
    if (!text) return false;
    const partial: Partial<Settings> = { [shortcutKey]: text };
    if (target.triggerKind !== "shortcut") partial[triggerKey] = "shortcut";
    return await target.updateSettings(partial);
  } catch (error) {
    console.warn("Failed to save recording trigger", error);
    return false;
  }
}

export async function clearTrigger(target: TriggerSaveTarget): Promise<boolean> {
  const { triggerKey } = target.settingsKeys ?? defaultTriggerSettingsKeys;
  try {
    return await target.updateSettings({ [triggerKey]: "none" });
  } catch (error) {
    console.warn("Failed to clear the recording trigger", error);
    return false;
  }
}

export const saveFailedKey = "settings.shortcutRegistrationFailed";

export interface SavedView {
  savedText?: string;
  errorKey?: typeof saveFailedKey | null;
}

export interface TriggerSaveOptions {
  // The recorder's latest props.
  latest: RefObject<TriggerSaveTarget & { shortcut: string }>;
  capturing: RefObject<boolean>;
  update: (view: SavedView) => void;
}

export function useTriggerSave({ latest, capturing, update }: TriggerSaveOptions) {
  const pending = useRef<PendingTrigger | null>(null);
  const saveSeq = useRef(0);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      ++saveSeq.current;
    };
  }, []);

  // Shows the binding the settings hold and, for a modifier trigger, puts it back to be saved.
  const restore = useCallback(() => {
    const { triggerKind: kind, shortcut: text } = latest.current;
    update({ savedText: savedHotkeyText(kind, text) });
    // Fn can never be registered here, so it is not put back to be saved again.
    pending.current = isModifierTriggerKind(kind) && kind !== "fn" ? { kind, restored: true } : null;
  }, [latest, update]);

  // Saves the pending trigger once no capture runs.
  const savePending = useCallback(async () => {
    const next = pending.current;
    if (capturing.current || !next) return;
    pending.current = null;
    const own = ++saveSeq.current;
    const ok = await saveTrigger(next, latest.current);
    if (own !== saveSeq.current || !mounted.current) return;
    if (!ok) {
      restore();
      pending.current = null;
      update({ errorKey: saveFailedKey });
    } else if (!next.restored && !capturing.current) {
      // A capture started meanwhile keeps its own message.
      update({ errorKey: null });
    }
  }, [capturing, latest, restore, update]);

  const saveCleared = useCallback(async () => {
    pending.current = null;
    const own = ++saveSeq.current;
    const ok = await clearTrigger(latest.current);
    if (own !== saveSeq.current || !mounted.current) return;
    if (ok) update({ savedText: "", errorKey: null });
    else
      update({
        savedText: savedHotkeyText(latest.current.triggerKind, latest.current.shortcut),
        errorKey: saveFailedKey,
      });
  }, [latest, update]);

  return { pending, restore, savePending, saveCleared };
}
