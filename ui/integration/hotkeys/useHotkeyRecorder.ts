// The hotkey recorder: captures a new dictation hotkey from the keys the user presses and saves
// it through the settings record. Modifier keys arrive both as the page's key events and as the
// native modifier listener's events, which also see keys the page never gets (Fn, keys pressed
// while another window has the focus). The two roads have different delays, so while the page
// has the keyboard focus only its own events count for the keys it sees: a native release that
// overtook the page's next key would otherwise end the capture on the wrong key.
import { useCallback, useEffect, useRef, useState, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { z } from "zod";
import { invokeCommand, listenEvent } from "../../shell/bridge";
import type { RecordingTriggerKind, Settings } from "../../shell/settings";
import {
  bindingsConflict,
  buildShortcut,
  isModifierCode,
  isModifierTriggerKind,
  isSupportedPrimaryKey,
  modifierPreview,
  savedHotkeyText,
  singleModifierTrigger,
  type ModifierCode,
  type TriggerBinding,
} from "./shortcutModel";

export type TriggerSettingsKey = "recordingTrigger" | "formattedDictationTrigger";
export type ShortcutSettingsKey = "hotkey" | "formattedDictationHotkey";

export interface HotkeyRecorderOptions {
  triggerKind: RecordingTriggerKind;
  shortcut: string;
  updateSettings: (partial: Partial<Settings>) => Promise<boolean>;
  settingsKeys?: { triggerKey: TriggerSettingsKey; shortcutKey: ShortcutSettingsKey };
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

const defaultKeys = { triggerKey: "recordingTrigger", shortcutKey: "hotkey" } as const;

const errorKeys = {
  unsupported: "settings.unsupportedShortcutKey",
  modifierRequired: "settings.modifierKeyRequired",
  conflict: "settings.enhancementModeHotkeyConflict",
  saveFailed: "settings.shortcutRegistrationFailed",
  fnUnavailable: "settings.fnKeyUnavailable",
} as const;
type ErrorKey = (typeof errorKeys)[keyof typeof errorKeys];

const modifierCaptureSchema = z.object({ code: z.string(), active: z.boolean() });

interface Pending {
  kind: RecordingTriggerKind;
  shortcut?: string;
  // A trigger put back by a cancelled or refused capture: saving it again must not hide the
  // message that explains why the capture ended.
  restored?: boolean;
}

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
  const pending = useRef<Pending | null>(null);
  const saveSeq = useRef(0);
  const mounted = useRef(true);

  const endCapture = useCallback(() => {
    capturing.current = false;
    pressed.current.clear();
    update({ isCapturing: false });
  }, [update]);

  const restore = useCallback(() => {
    const { triggerKind: kind, shortcut: text } = latest.current;
    update({ savedText: savedHotkeyText(kind, text) });
    // Fn can never be registered here, so it is not put back to be saved again.
    pending.current = isModifierTriggerKind(kind) && kind !== "fn" ? { kind, restored: true } : null;
  }, [update]);

  const savePending = useCallback(async () => {
    const next = pending.current;
    if (capturing.current || !next) return;
    pending.current = null;
    const own = ++saveSeq.current;
    const { triggerKey, shortcutKey } = latest.current.settingsKeys ?? defaultKeys;
    let ok = false;
    try {
      if (next.kind !== "shortcut") {
        ok = await latest.current.updateSettings({ [triggerKey]: next.kind });
      } else {
        const text = (next.shortcut ?? "").trim();
        if (text) {
          const partial: Partial<Settings> = { [shortcutKey]: text };
          if (latest.current.triggerKind !== "shortcut") partial[triggerKey] = "shortcut";
          ok = await latest.current.updateSettings(partial);
        }
      }
    } catch (error) {
      console.warn("Failed to save recording trigger", error);
      ok = false;
    }
    if (own !== saveSeq.current || !mounted.current) return;
    if (!ok) {
      restore();
      pending.current = null;
      update({ errorKey: errorKeys.saveFailed });
    } else if (!next.restored) {
      update({ errorKey: null });
    }
  }, [restore, update]);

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

  // The page's own key events, only while capturing, ahead of everything else on the page.
  useEffect(() => {
    if (!view.isCapturing) return;
    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("keyup", onKeyUp, true);
    inputRef.current?.focus();
    return () => {
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("keyup", onKeyUp, true);
    };
  }, [view.isCapturing, onKeyDown, onKeyUp]);

  // The native listener's modifier events, for the life of the recorder.
  const nativeHandlers = useRef({ modifierDown, modifierUp });
  nativeHandlers.current = { modifierDown, modifierUp };
  useEffect(() => {
    let stop: (() => void) | null = null;
    let active = true;
    listenEvent("recording-modifier-capture", (event) => {
      if (!capturing.current) return;
      const parsed = modifierCaptureSchema.safeParse(event.payload);
      if (!parsed.success || !isModifierCode(parsed.data.code)) return;
      if (parsed.data.code !== "Fn" && document.hasFocus()) return;
      if (parsed.data.active) nativeHandlers.current.modifierDown(parsed.data.code);
      else nativeHandlers.current.modifierUp(parsed.data.code);
    })
      .then((unlisten) => {
        if (active) stop = unlisten;
        else unlisten();
      })
      .catch((error) => console.warn("Failed to listen for modifier keys", error));
    return () => {
      active = false;
      stop?.();
    };
  }, []);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      ++saveSeq.current;
    };
  }, []);

  // While idle, the shown value follows the settings.
  useEffect(() => {
    if (!capturing.current) update({ savedText: savedHotkeyText(triggerKind, shortcut) });
  }, [triggerKind, shortcut, update]);

  const startCapture = useCallback(() => {
    capturing.current = true;
    pressed.current.clear();
    pending.current = null;
    ++saveSeq.current;
    update({ isCapturing: true, errorKey: null, preview: null });
    invokeCommand("ensure_hotkey_modifier_listener").catch(() => undefined);
  }, [update]);

  // Stopping from outside drops whatever was held: a modifier still down is not a choice.
  const cancelCapture = useCallback(() => {
    if (!capturing.current) return;
    pending.current = null;
    endCapture();
    update({ preview: null, errorKey: null, savedText: savedHotkeyText(latest.current.triggerKind, latest.current.shortcut) });
  }, [endCapture, update]);

  const clear = useCallback(async () => {
    capturing.current = false;
    pressed.current.clear();
    pending.current = null;
    const own = ++saveSeq.current;
    update({ isCapturing: false, preview: null });
    const { triggerKey } = latest.current.settingsKeys ?? defaultKeys;
    let ok = false;
    try {
      ok = await latest.current.updateSettings({ [triggerKey]: "none" });
    } catch (error) {
      console.warn("Failed to clear the recording trigger", error);
    }
    if (own !== saveSeq.current || !mounted.current) return;
    if (ok) update({ savedText: "", errorKey: null });
    else
      update({
        savedText: savedHotkeyText(latest.current.triggerKind, latest.current.shortcut),
        errorKey: errorKeys.saveFailed,
      });
  }, [update]);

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
