import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PermissionSnapshot } from "./permissionsOnboardingStore";
import { fakeOnboardingNative, type OnboardingNative } from "./testOnboarding";
import { usePermissions } from "./usePermissions";

const denied: PermissionSnapshot = { microphone: "denied", accessibility: "denied" };
const granted: PermissionSnapshot = { microphone: "authorized", accessibility: "authorized" };

let native: OnboardingNative;
let focused: boolean;

beforeEach(() => {
  vi.useFakeTimers();
  focused = true;
  vi.spyOn(document, "hasFocus").mockImplementation(() => focused);
});
afterEach(() => {
  native?.bridge.dispose();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function mount(statuses: PermissionSnapshot, flags: { permissions?: boolean } = {}) {
  native = fakeOnboardingNative(statuses, flags);
  const hook = renderHook(() => usePermissions());
  await act(() => vi.advanceTimersByTimeAsync(0));
  return hook;
}

const reads = () => native.bridge.callsOf("get_permission_statuses").length;

async function advance(ms: number) {
  await act(() => vi.advanceTimersByTimeAsync(ms));
}

function blurWindow() {
  focused = false;
  act(() => void window.dispatchEvent(new Event("blur")));
}

async function focusWindow() {
  focused = true;
  act(() => void window.dispatchEvent(new Event("focus")));
  await advance(0);
}

describe("usePermissions", () => {
  it.each([
    ["nothing granted, no flag", { microphone: "not_determined", accessibility: "denied" } as PermissionSnapshot, false, true, 3],
    ["both granted, no flag", granted, false, true, 0],
    ["both granted, flag set", granted, true, false, 0],
    ["microphone denied, flag set", { microphone: "denied", accessibility: "authorized" } as PermissionSnapshot, true, true, 3],
  ])("%s: needsOnboarding %s, %s reads in 3 s after the first", async (_name, statuses, flag, needs, polls) => {
    const { result } = await mount(statuses, { permissions: flag });
    expect(result.current).toMatchObject({ isLoading: false, needsOnboarding: needs, restartRequiredPermission: null });
    const first = reads();
    await advance(3000);
    expect(reads() - first).toBe(polls);
  });

  it("asks for a restart when the microphone is granted while running, with the note only while away", async () => {
    const { result } = await mount(denied, { permissions: true });
    blurWindow();
    native.statuses = { microphone: "authorized", accessibility: "denied" };
    await advance(1000);
    expect(result.current.restartRequiredPermission).toBe("microphone");
    expect(native.bridge.callsOf("show_permission_restart_notification")).toEqual([{ permission: "microphone" }]);
    await advance(2000);
    expect(native.bridge.callsOf("show_permission_restart_notification")).toHaveLength(1);
    await focusWindow();
    expect(native.bridge.commands()).toContain("hide_permission_restart_notification");
    // The microphone taken away again clears the requirement.
    native.statuses = denied;
    await advance(1000);
    expect(result.current.restartRequiredPermission).toBeNull();
  });

  it("asks for no restart on an Accessibility grant and stops polling once both are granted", async () => {
    const { result } = await mount({ microphone: "authorized", accessibility: "denied" }, { permissions: true });
    native.statuses = granted;
    await advance(1000);
    expect(result.current).toMatchObject({ restartRequiredPermission: null, needsOnboarding: false });
    const settled = reads();
    await advance(3000);
    expect(reads()).toBe(settled);
    // A revoke is seen at the next focus.
    native.statuses = { microphone: "authorized", accessibility: "denied" };
    blurWindow();
    await focusWindow();
    expect(result.current.needsOnboarding).toBe(true);
  });

  it("retries a failed first load every second", async () => {
    native = fakeOnboardingNative(granted, { permissions: true });
    native.failStatuses = true;
    const { result } = renderHook(() => usePermissions());
    await advance(0);
    expect(result.current).toMatchObject({ isLoading: false, snapshot: null });
    native.failStatuses = false;
    await advance(1000);
    expect(result.current.snapshot).toEqual(granted);
  });

  it("opens no settings pane when the microphone prompt is answered within the wait, and asks for a restart", async () => {
    const { result } = await mount(denied);
    native.bridge.on("request_permission", () => {
      native.statuses = { microphone: "authorized", accessibility: "denied" };
      return null;
    });
    let done: Promise<void> = Promise.resolve();
    act(() => {
      done = result.current.openSettings("microphone");
    });
    expect(result.current.isPending).toBe(true);
    await advance(500);
    await act(() => done);
    expect(native.bridge.commands()).not.toContain("open_permission_settings");
    expect(result.current).toMatchObject({ isPending: false, restartRequiredPermission: "microphone" });
  });

  it.each([
    ["turns on", true, [{ permission: "accessibility" }]],
    ["cannot turn on", false, []],
  ])("the accessibility button %s the switch; once on, the note says programs opened before need a restart", async (_name, turnsOn, notes) => {
    const { result } = await mount({ microphone: "authorized", accessibility: "denied" });
    native.bridge.on("request_permission", () => {
      if (turnsOn) native.statuses = { microphone: "authorized", accessibility: "authorized" };
      return null;
    });
    await act(() => result.current.openSettings("accessibility"));
    expect(native.bridge.callsOf("request_permission")).toEqual([{ permission: "accessibility" }]);
    expect(native.bridge.commands()).not.toContain("open_permission_settings");
    expect(native.bridge.callsOf("show_permission_restart_notification")).toEqual(notes);
    expect(result.current.snapshot?.accessibility).toBe(turnsOn ? "authorized" : "denied");
    // This application itself needs no restart for it.
    expect(result.current.restartRequiredPermission).toBeNull();
  });

  it("after an unanswered microphone request opens the pane and asks for a restart about 2 s later", async () => {
    const { result } = await mount(denied);
    let done: Promise<void> = Promise.resolve();
    act(() => {
      done = result.current.openSettings("microphone");
    });
    await advance(500);
    await act(() => done);
    expect(native.bridge.callsOf("open_permission_settings")).toEqual([{ permission: "microphone" }]);
    expect(result.current.restartRequiredPermission).toBeNull();
    await advance(1000);
    expect(result.current.restartRequiredPermission).toBeNull();
    await advance(1000);
    expect(result.current.restartRequiredPermission).toBe("microphone");
    act(() => result.current.dismissRestartPrompt());
    expect(result.current.restartRequiredPermission).toBeNull();
  });

  it.each([
    [false, true, true],
    [true, false, false],
  ])("completeOnboarding with a failing write %s returns %s", async (failing, answer, stored) => {
    const { result } = await mount(granted);
    native.failWrites = failing;
    let ok: boolean | undefined;
    await act(async () => {
      ok = await result.current.completeOnboarding();
    });
    expect(ok).toBe(answer);
    expect(native.files.get("onboarding-store.json")?.get("permissions-onboarding-completed") === true).toBe(stored);
    expect(result.current.needsOnboarding).toBe(!stored);
  });
});
