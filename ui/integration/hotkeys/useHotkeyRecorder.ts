// The hotkey recorder: captures a new dictation hotkey from the keys the user presses and saves
// it through the settings record. Modifier keys arrive both as the page's key events and as the
// native modifier listener's events (./useRecorderKeySources); the save is ./useTriggerSave.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { invokeCommand } from "../../shell/bridge";
import type { RecordingTriggerKind, Settings } from "../../shell/settings";
import {
  bindingsConflict,
  buildShortcut,
  isModifierCode,
  isSupportedPrimaryKey,
  modifierPreview,
  savedHotkeyText,
  singleModifierTrigger,
  type ModifierCode,
  type TriggerBinding,
} from "./shortcutModel";
import { saveFailedKey, useTriggerSave, type TriggerSettingsKeys } from "./useTriggerSave";
import { useNativeModifierEvents, usePageCaptureKeys } from "./useRecorderKeySources";

export type { ShortcutSettingsKey, TriggerSettingsKey } from "./useTriggerSave";

export interface HotkeyRecorderOptions {
  triggerKind: RecordingTriggerKind;
  shortcut: string;
  updateSettings: (partial: Partial<Settings>) => Promise<boolean>;
  settingsKeys?: TriggerSettingsKeys;
  reservedBinding?: TriggerBinding;
}

export interface HotkeyRecorder {
  isCapturing: boolean;
  displayText: string;
  preview: string | null;
  error: string | null;
  inputRef: RefObject<HTMLButtonElement | null>;
  startCapture: () => void;
  cancelCapture: () => void;
  canClear: boolean;
  clear: () => Promise<void>;
}

const errorKeys = {
  unsupported: "settings.unsupportedShortcutKey",
  modifierRequired: "settings.modifierKeyRequired",
  conflict: "settings.enhancementModeHotkeyConflict",
  saveFailed: saveFailedKey,
  fnUnavailable: "settings.fnKeyUnavailable",
} as const;
type ErrorKey = (typeof errorKeys)[keyof typeof errorKeys];

interface View {
  isCapturing: boolean;
  savedText: string;
  preview: string | null;
  errorKey: ErrorKey | null;
}

export function useHotkeyRecorder(options: HotkeyRecorderOptions): HotkeyRecorder {
  const { t } = useTranslation("desktop");
  const { triggerKind, shortcut } = options;
  const latest = useRef(options);
  latest.current = options;

  const [view, setView] = useState<View>(() => ({
    isCapturing: false,
    savedText: savedHotkeyText(triggerKind, shortcut),
    preview: null,
    errorKey: null,
  }));
  const update = useCallback((partial: Partial<View>) => setView((current) => ({ ...current, ...partial })), []);

  const inputRef = useRef<HTMLButtonElement>(null);
  const capturing = useRef(false);
  const pressed = useRef(new Set<ModifierCode>());
  const { pending, restore, savePending, saveCleared } = useTriggerSave({ latest, capturing, update });

  const endCapture = useCallback(() => {
    capturing.current = false;
    pressed.current.clear();
    update({ isCapturing: false });
  }, [update]);

  const finishCapture = useCallback(() => {
    endCapture();
    void savePending();
  }, [endCapture, savePending]);

  const modifierDown = useCallback(
    (code: ModifierCode) => {
      if (code === "Fn") {
        update({ errorKey: errorKeys.fnUnavailable });
        return;
      }
      pressed.current.add(code);
      const single = singleModifierTrigger(pressed.current);
      if (single) {
        pending.current = { kind: single.kind };
        update({ preview: single.displayName, errorKey: null });
      } else {
        pending.current = null;
        update({ preview: modifierPreview(pressed.current), errorKey: null });
      }
    },
    [update],
  );

  const modifierUp = useCallback(
    (code: ModifierCode) => {
      if (!pressed.current.has(code)) return;
      const single = singleModifierTrigger(pressed.current);
      pressed.current.delete(code);
      if (!single) {
        update({ preview: modifierPreview(pressed.current) });
        return;
      }
      const reserved = latest.current.reservedBinding;
      if (reserved && bindingsConflict({ triggerKind: single.kind, shortcut: "" }, reserved)) {
        pending.current = null;
        restore();
        update({ preview: null, errorKey: errorKeys.conflict });
        finishCapture();
        return;
      }
      pending.current = { kind: single.kind };
      update({ savedText: single.displayName, preview: single.displayName, errorKey: null });
      finishCapture();
    },
    [finishCapture, restore, update],
  );

  const onKeyDown = useCallback(
    (event: KeyboardEvent) => {
      if (event.repeat) return;
      event.preventDefault();
      event.stopPropagation();
      const code = event.code;
      if (code === "Escape") {
        endCapture();
        update({ errorKey: null, preview: null });
        restore();
        void savePending();
        return;
      }
      if (isModifierCode(code)) {
        modifierDown(code);
        return;
      }
      if (!isSupportedPrimaryKey(code)) {
        update({ errorKey: errorKeys.unsupported });
        return;
      }
      const built = buildShortcut(pressed.current, code);
      if (!built) {
        update({ errorKey: errorKeys.modifierRequired });
        return;
      }
      const reserved = latest.current.reservedBinding;
      if (reserved && bindingsConflict({ triggerKind: "shortcut", shortcut: built.shortcut }, reserved)) {
        update({ errorKey: errorKeys.conflict });
        return;
      }
      pending.current = { kind: "shortcut", shortcut: built.shortcut };
      update({ savedText: built.display, preview: built.display, errorKey: null });
      finishCapture();
    },
    [endCapture, finishCapture, modifierDown, restore, savePending, update],
  );

  const onKeyUp = useCallback(
    (event: KeyboardEvent) => {
      if (isModifierCode(event.code)) modifierUp(event.code);
    },
    [modifierUp],
  );

  usePageCaptureKeys(view.isCapturing, onKeyDown, onKeyUp, inputRef);
  useNativeModifierEvents(capturing, { modifierDown, modifierUp });

  // While idle, the shown value follows the settings.
  useEffect(() => {
    if (!capturing.current) update({ savedText: savedHotkeyText(triggerKind, shortcut) });
  }, [triggerKind, shortcut, update]);

  // A save still running goes on: its outcome is shown (a refusal restores the saved value)
  // unless a newer save supersedes it.
  const startCapture = useCallback(() => {
    capturing.current = true;
    pressed.current.clear();
    pending.current = null;
    update({ isCapturing: true, errorKey: null, preview: null });
    invokeCommand("ensure_hotkey_modifier_listener").catch(() => undefined);
  }, [pending, update]);

  // Stopping from outside (the other recorder started, the settings were left) drops whatever
  // was held, a modifier still down is not a choice, and takes any message off the screen, also
  // when no capture runs.
  const cancelCapture = useCallback(() => {
    const wasCapturing = capturing.current;
    pending.current = null;
    endCapture();
    update({
      preview: null,
      errorKey: null,
      ...(wasCapturing ? { savedText: savedHotkeyText(latest.current.triggerKind, latest.current.shortcut) } : {}),
    });
  }, [endCapture, pending, update]);

  const clear = useCallback(async () => {
    capturing.current = false;
    pressed.current.clear();
    update({ isCapturing: false, preview: null });
    await saveCleared();
  }, [saveCleared, update]);

  const displayText = view.isCapturing
    ? (view.preview ?? t("settings.pressKeysHint"))
    : view.savedText || t("settings.clickToSetHint");

  return {
    isCapturing: view.isCapturing,
    displayText,
    preview: view.preview,
    error: view.errorKey ? t(view.errorKey) : null,
    inputRef,
    startCapture,
    cancelCapture,
    canClear: triggerKind !== "none" && !view.isCapturing,
    clear,
  };
}
