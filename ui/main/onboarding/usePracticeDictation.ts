// The hook behind the wizard's practice step: one practice for the wizard's life, toggled by the
// step's button and, while the step shows, by the dictation hotkey.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { invokeCommand, listenEvent } from "../../shell/bridge";
import { safeUnlisten } from "../../shell/errorReporting";
import { initialPracticeState, PracticeSession, type PracticeState } from "./practiceSession";

export { PRACTICE_AUTO_STOP_MS, type PracticeErrorKind, type PracticePhase } from "./practiceSession";

export interface PracticeDictation extends PracticeState {
  toggle(): void;
}

export function usePracticeDictation({ active, onSuccess }: { active: boolean; onSuccess: () => void }): PracticeDictation {
  const [state, setState] = useState<PracticeState>(initialPracticeState);
  const onSuccessRef = useRef(onSuccess);
  onSuccessRef.current = onSuccess;
  const practice = useMemo(
    () => new PracticeSession({ changed: setState, succeeded: () => onSuccessRef.current() }),
    [],
  );

  useEffect(() => {
    practice.attach();
    return () => practice.dispose();
  }, [practice]);

  useEffect(() => {
    if (!active) {
      practice.deactivate();
      return;
    }
    invokeCommand("ensure_hotkey_modifier_listener").catch(() => undefined);
    const pending = listenEvent("recording-toggle-requested", () => practice.toggle());
    return () => void safeUnlisten(pending, "recording-toggle-requested");
  }, [active, practice]);

  const toggle = useCallback(() => practice.toggle(), [practice]);
  return { ...state, toggle };
}
