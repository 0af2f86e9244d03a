import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DesktopTarget } from "../../shell/runtimeInfo";
import type { PermissionSnapshot } from "./permissionsOnboardingStore";
import { fakeOnboardingNative, type OnboardingNative } from "./testOnboarding";
import { usePermissions, type PermissionsState } from "./usePermissions";

const denied: PermissionSnapshot = { microphone: "denied", accessibility: "denied" };
const granted: PermissionSnapshot = { microphone: "authorized", accessibility: "authorized" };
const noSoundServer: PermissionSnapshot = { microphone: "denied", accessibility: "authorized" };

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

// macOS unless told: there the microphone is a consent, which a restart must take up.
async function mount(statuses: PermissionSnapshot, flags: { permissions?: boolean } = {}, target: DesktopTarget = "darwin") {
  native = fakeOnboardingNative(statuses, flags, target);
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

// The microphone's button, with its request unanswered within the wait: the settings open.
async function requestMicrophoneUnanswered(result: { current: PermissionsState }) {
  let done: Promise<void> = Promise.resolve();
  act(() => {
    done = result.current.openSettings("microphone");
  });
  await advance(500);
  await act(() => done);
  expect(native.bridge.callsOf("open_permission_settings")).toEqual([{ permission: "microphone" }]);
}

async function focusWindow() {
  focused = true;
  act(() => void window.dispatchEvent(new Event("focus")));
  await advance(0);
}

describe("usePermissions", () => {
  it.each([
    // name, platform, needsOnboarding, reads in 3 s, statuses, flag set
    ["nothing granted, no flag", "darwin", true, 3, { microphone: "not_determined", accessibility: "denied" }, false],
    ["both granted, no flag", "darwin", true, 0, granted, false],
    ["both granted, flag set", "darwin", false, 0, granted, true],
    ["microphone denied, flag set", "darwin", true, 3, noSoundServer, true],
    // Linux: a denied microphone is a sound server that does not answer.
    ["no sound server, flag set", "linux", false, 3, noSoundServer, true],
    ["no sound server, no flag", "linux", true, 3, noSoundServer, false],
    ["no sound server and Accessibility denied, flag set", "linux", true, 3, denied, true],
    ["both granted, flag set", "linux", false, 0, granted, true],
  ] as const)("%s on %s: needsOnboarding %s, %s reads in 3 s after the first", async (_name, target, needs, polls, statuses, flag) => {
    const { result } = await mount(statuses, { permissions: flag }, target);
    expect(result.current).toMatchObject({ isLoading: false, needsOnboarding: needs, restartRequiredPermission: null });
    const first = reads();
    await advance(3000);
    expect(reads() - first).toBe(polls);
  });

  it("asks for a restart when the microphone consent is given while running, with the note only while away", async () => {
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

  it("opens no settings pane when the microphone consent prompt is answered within the wait, and asks for a restart", async () => {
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

  it("after an unanswered microphone consent request opens the pane and asks for a restart about 2 s later", async () => {
    const { result } = await mount(denied);
    await requestMicrophoneUnanswered(result);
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

// Linux: the microphone reads "authorized" while a sound server answers, "denied" while none does.
describe("usePermissions with a sound server that stops and comes back", () => {
  it.each([
    ["in front", false],
    ["away", true],
  ])("asks for no restart while the window is %s, and the onboarded user stays out of the wizard", async (_name, away) => {
    const { result } = await mount(granted, { permissions: true }, "linux");
    native.statuses = noSoundServer;
    blurWindow();
    await focusWindow();
    expect(result.current).toMatchObject({ snapshot: noSoundServer, needsOnboarding: false, restartRequiredPermission: null });
    if (away) blurWindow();
    native.statuses = granted;
    // Read again every second while it is gone, so its return is seen without a focus.
    await advance(1000);
    expect(result.current).toMatchObject({ snapshot: granted, needsOnboarding: false, restartRequiredPermission: null });
    const settled = reads();
    await advance(3000);
    expect(reads()).toBe(settled);
    expect(native.bridge.commands()).not.toContain("show_permission_restart_notification");
  });

  it("reads a return as no grant after a failed first load too", async () => {
    native = fakeOnboardingNative(noSoundServer, { permissions: true }, "linux");
    native.failStatuses = true;
    const { result } = renderHook(() => usePermissions());
    await advance(0);
    native.failStatuses = false;
    await advance(1000);
    expect(result.current.snapshot).toEqual(noSoundServer);
    native.statuses = granted;
    await advance(1000);
    expect(result.current).toMatchObject({ snapshot: granted, restartRequiredPermission: null });
  });

  it("lets a new user's wizard go on without a restart once the server answers", async () => {
    const { result } = await mount(noSoundServer, {}, "linux");
    native.statuses = granted;
    await advance(1000);
    expect(result.current).toMatchObject({ snapshot: granted, restartRequiredPermission: null });
    await act(() => result.current.completeOnboarding());
    expect(result.current.needsOnboarding).toBe(false);
  });

  it("opens the sound settings for an unanswered request and asks for no restart, before or after the server answers", async () => {
    const { result } = await mount(noSoundServer, {}, "linux");
    await requestMicrophoneUnanswered(result);
    await advance(3000);
    expect(result.current.restartRequiredPermission).toBeNull();
    native.statuses = granted;
    await advance(1000);
    expect(result.current).toMatchObject({ snapshot: granted, restartRequiredPermission: null });
  });
});
