import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBridge } from "../../dictation/testSupport";
import { usePermissionStatuses } from "./usePermissionStatuses";

let bridge: FakeBridge;
let microphone = "denied";
beforeEach(() => {
  vi.useFakeTimers();
  microphone = "denied";
  bridge = new FakeBridge()
    .on("get_permission_statuses", () => ({ microphone, accessibility: "authorized" }))
    .on("request_permission", () => {
      microphone = "authorized";
      return null;
    })
    .on("open_permission_settings", () => {
      throw "no settings application";
    });
});
afterEach(() => {
  bridge.dispose();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("usePermissionStatuses", () => {
  it("reads the statuses, reads them again after a request, and logs a failed open", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { result } = renderHook(() => usePermissionStatuses());
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(result.current.permissions).toEqual({ microphone: false, accessibility: true });
    await act(async () => {
      const requested = result.current.request("microphone");
      await vi.advanceTimersByTimeAsync(500);
      await requested;
    });
    expect(bridge.callsOf("request_permission")).toEqual([{ permission: "microphone" }]);
    expect(result.current.permissions).toEqual({ microphone: true, accessibility: true });
    act(() => result.current.openSettings("accessibility"));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(bridge.callsOf("open_permission_settings")).toEqual([{ permission: "accessibility" }]);
    expect(logged).toHaveBeenCalledWith("Failed to open the permission settings", "no settings application");
  });
});
