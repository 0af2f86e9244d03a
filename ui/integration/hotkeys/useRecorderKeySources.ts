// The two roads by which a recorder hears keys: the page's own key events, taken ahead of
// everything else on the page while a capture runs, and the native modifier listener's events,
// which also see keys the page never gets (Fn, keys pressed while another window has the focus).
import { useEffect, useRef, type RefObject } from "react";
import { z } from "zod";
import { listenEvent } from "../../shell/bridge";
import { isModifierCode, type ModifierCode } from "./shortcutModel";

export function usePageCaptureKeys(
  isCapturing: boolean,
  onKeyDown: (event: KeyboardEvent) => void,
  onKeyUp: (event: KeyboardEvent) => void,
  focusTarget: RefObject<HTMLElement | null>,
): void {
  useEffect(() => {
    if (!isCapturing) return;
    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("keyup", onKeyUp, true);
    focusTarget.current?.focus();
    return () => {
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("keyup", onKeyUp, true);
    };
  }, [isCapturing, onKeyDown, onKeyUp, focusTarget]);
}

const modifierCaptureSchema = z.object({ code: z.string(), active: z.boolean() });

export interface ModifierHandlers {
  modifierDown: (code: ModifierCode) => void;
  modifierUp: (code: ModifierCode) => void;
}

// Subscribed for the life of the recorder; events count only while `capturing` holds. While the
// page has the keyboard focus its own events win for every key it sees: the two roads have
// different delays, and a native release that overtook the page's next key would otherwise end
// the capture on the wrong key.
export function useNativeModifierEvents(capturing: RefObject<boolean>, handlers: ModifierHandlers): void {
  const latest = useRef(handlers);
  latest.current = handlers;
  useEffect(() => {
    let stop: (() => void) | null = null;
    let active = true;
    listenEvent("recording-modifier-capture", (event) => {
      if (!capturing.current) return;
      const parsed = modifierCaptureSchema.safeParse(event.payload);
      if (!parsed.success || !isModifierCode(parsed.data.code)) return;
      if (parsed.data.code !== "Fn" && document.hasFocus()) return;
      if (parsed.data.active) latest.current.modifierDown(parsed.data.code);
      else latest.current.modifierUp(parsed.data.code);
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
  }, [capturing]);
}
