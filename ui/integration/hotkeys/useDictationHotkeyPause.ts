// While a hotkey is being recorded, the dictation hotkeys are let go on the native side: a key
// the desktop holds for a global shortcut never reaches the page, and no dictation may start
// from the keys being pressed. Afterwards the saved settings are applied again, queued behind
// any save the recorder itself made.
import { useEffect, useRef } from "react";
import { invokeCommand } from "../../shell/bridge";
import { formattedDictationActionId, type Settings } from "../../shell/settings";

function releaseDictationHotkeys(): Promise<unknown> {
  return Promise.allSettled([
    invokeCommand("set_recording_trigger", { recordingTrigger: "none", shortcut: "" }),
    invokeCommand("set_action_trigger", { actionId: formattedDictationActionId, recordingTrigger: "none", shortcut: "" }),
  ]);
}

export function useDictationHotkeyPause(
  capturing: boolean,
  updateSettings: (partial: Partial<Settings>) => Promise<boolean>,
): void {
  const released = useRef<Promise<unknown> | null>(null);
  const latestUpdate = useRef(updateSettings);
  latestUpdate.current = updateSettings;

  useEffect(() => {
    if (capturing && !released.current) {
      released.current = releaseDictationHotkeys();
    } else if (!capturing && released.current) {
      const wait = released.current;
      released.current = null;
      void wait
        .then(() => latestUpdate.current({}))
        .then((ok) => {
          if (!ok) console.warn("Failed to restore the dictation hotkeys after recording one");
        });
    }
  }, [capturing]);

  useEffect(
    () => () => {
      if (released.current) void released.current.then(() => latestUpdate.current({}));
    },
    [],
  );
}
