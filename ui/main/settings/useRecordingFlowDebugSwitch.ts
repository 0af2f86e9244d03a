// The settings view's recording-flow debug switch: it starts from whether the stored flag was set
// when the window started, then shows its own last value for the rest of the window's life, also
// when the settings view is left and opened again. Only this switch writes the flag, so the first
// read of it, at the switch's first showing, is still the value the window started with.
import { useCallback, useState } from "react";
import { isRecordingFlowDebugStored, setRecordingFlowDebug } from "../../shell/recordingFlowLog";

let lastValue: boolean | null = null;

export function useRecordingFlowDebugSwitch(): [on: boolean, change: (on: boolean) => void] {
  const [on, setOn] = useState(() => (lastValue ??= isRecordingFlowDebugStored()));
  const change = useCallback((next: boolean) => {
    lastValue = next;
    setOn(next);
    setRecordingFlowDebug(next);
  }, []);
  return [on, change];
}
