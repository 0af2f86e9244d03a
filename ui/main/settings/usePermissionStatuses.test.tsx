import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBridge } from "../../dictation/testSupport";
import { SETTINGS_ALREADY_OPEN } from "../../shell/bridgeErrors";
import { usePermissionStatuses } from "./usePermissionStatuses";

let bridge: FakeBridge;
let microphone = "denied";
let openAnswer: () => unknown;
beforeEach(() => {
  vi.useFakeTimers();
  microphone = "denied";
  bridge = new FakeBridge()
    .on("get_permission_statuses", () => ({ microphone, accessibility: "authorized" }))
    .on("request_permission", () => {
      microphone = "authorized";
      return null;
    })
    .on("open_permission_settings", () => openAnswer());
});
afterEach(() => {
  bridge.dispose();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("usePermissionStatuses", () => {
  it("reads the statuses, reads them again after a request, and logs a failed open", async () => {
    openAnswer = () => {
      throw "no settings application";
    };
    const logged = vi.spyOn(console, "warn").mockImplementation(() => undefined);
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
    expect(logged).toHaveBeenCalledWith("Failed to open the accessibility settings", "no settings application");
    expect(result.current.settingsNotice).toEqual({ kind: "accessibility", outcome: "failed" });
  });

  it.each([
    ["the tool came up", () => null, null],
    ["that kind's tool was open already", () => Promise.reject(SETTINGS_ALREADY_OPEN), "already-open"],
    ["the tool could not be started", () => Promise.reject("Failed to open System Settings: No such file"), "failed"],
  ])("says what a click brought when %s", async (_name, answer, outcome) => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    openAnswer = answer;
    const { result } = renderHook(() => usePermissionStatuses());
    await act(() => vi.advanceTimersByTimeAsync(0));
    act(() => result.current.openSettings("microphone"));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(result.current.settingsNotice).toEqual(outcome ? { kind: "microphone", outcome } : null);
  });
});
