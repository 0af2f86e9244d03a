import { act, renderHook } from "@testing-library/react";
import { recordingFlowDebugStorageKey } from "../../shell/recordingFlowLog";
import { useRecordingFlowDebugSwitch } from "./useRecordingFlowDebugSwitch";

it("starts from the stored flag, then keeps its own last value when the settings view opens again", () => {
  window.localStorage.setItem(recordingFlowDebugStorageKey, "1");
  const first = renderHook(() => useRecordingFlowDebugSwitch());
  expect(first.result.current[0]).toBe(true);
  act(() => first.result.current[1](false));
  expect(first.result.current[0]).toBe(false);
  expect(window.localStorage.getItem(recordingFlowDebugStorageKey)).toBeNull();
  first.unmount();

  const second = renderHook(() => useRecordingFlowDebugSwitch());
  expect(second.result.current[0]).toBe(false);
  act(() => second.result.current[1](true));
  second.unmount();
  expect(renderHook(() => useRecordingFlowDebugSwitch()).result.current[0]).toBe(true);
  expect(window.localStorage.getItem(recordingFlowDebugStorageKey)).toBe("1");
});
