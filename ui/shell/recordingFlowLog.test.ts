import { afterEach, describe, expect, it, vi } from "vitest";
import type { BuildSettings } from "./buildSettings";
import {
  canToggleRecordingFlowDebug,
  clearRecordingFlowEventsForTests,
  getRecordingFlowEvents,
  isRecordingFlowDebugStored,
  isRecordingFlowVerbose,
  recordFlowEvent,
  recordingFlowDebugHeaders,
  recordingFlowDebugStorageKey,
  setRecordingFlowDebug,
} from "./recordingFlowLog";

const build = (extra: Partial<BuildSettings> = {}): BuildSettings => ({ production: true, mode: "production", ...extra });

afterEach(() => {
  clearRecordingFlowEventsForTests();
  delete window.__VUMO_RECORDING_FLOW_DEBUG_ENABLED__;
  delete window.__VUMO_RECORDING_FLOW_DEBUG_TOGGLE_AVAILABLE__;
  window.localStorage.clear();
  vi.restoreAllMocks();
});

describe("the log", () => {
  it("keeps the last 200 events in order and hands out copies", () => {
    for (let i = 0; i <= 200; i++) recordFlowEvent("toggle-requested", { index: i });
    const copy = getRecordingFlowEvents();
    expect(copy).toHaveLength(200);
    expect(copy[0].details).toEqual({ index: 1 });
    expect(copy[199].details).toEqual({ index: 200 });
    recordFlowEvent("toggle-stop-recording");
    expect(copy).toHaveLength(200);
    expect(copy[199].details).toEqual({ index: 200 });
  });

  it("stamps each event, dispatches it on the window and returns it", () => {
    vi.spyOn(Date, "now").mockReturnValue(1_700_000_000_000);
    const seen: unknown[] = [];
    const listener = (event: Event) => seen.push((event as CustomEvent).detail);
    window.addEventListener("vumo-recording-flow-event", listener);
    const event = recordFlowEvent("recording-started", { usedFallback: false });
    window.removeEventListener("vumo-recording-flow-event", listener);
    expect(event).toEqual({ type: "recording-started", timestamp: 1_700_000_000_000, details: { usedFallback: false } });
    expect(seen).toEqual([event]);
    expect(recordFlowEvent("recording-cancelled").details).toEqual({});
  });

  it("prints to the console only when verbose", () => {
    const info = vi.spyOn(console, "info").mockImplementation(() => undefined);
    recordFlowEvent("toggle-copy-started");
    expect(info).not.toHaveBeenCalled();
    setRecordingFlowDebug(true);
    const event = recordFlowEvent("toggle-copy-succeeded");
    expect(info).toHaveBeenCalledWith("[recording-flow]", event);
  });
});

describe("verbose switch", () => {
  it.each<[string, unknown, Partial<BuildSettings>, string | null, boolean]>([
    ["nothing set", undefined, {}, null, false],
    ["stored 1", undefined, {}, "1", true],
    ["stored true is not 1", undefined, {}, "true", false],
    ["build flag", undefined, { debugVerbose: " Yes " }, null, true],
    ["page global true", true, {}, null, true],
    ["page global false beats storage", false, {}, "1", false],
    ["page global false beats the build flag", false, { debugVerbose: "1" }, null, false],
  ])("%s", (_name, pageGlobal, settings, stored, expected) => {
    if (pageGlobal !== undefined) window.__VUMO_RECORDING_FLOW_DEBUG_ENABLED__ = pageGlobal;
    if (stored !== null) window.localStorage.setItem(recordingFlowDebugStorageKey, stored);
    expect(isRecordingFlowVerbose(build(settings))).toBe(expected);
  });

  it("marks uploads only while verbose", () => {
    expect(recordingFlowDebugHeaders()).toBeUndefined();
    window.localStorage.setItem(recordingFlowDebugStorageKey, "1");
    expect(recordingFlowDebugHeaders()).toEqual({ "X-Vumo-Recording-Flow-Debug": "1" });
    window.__VUMO_RECORDING_FLOW_DEBUG_ENABLED__ = false;
    expect(recordingFlowDebugHeaders()).toBeUndefined();
  });

  it("writes and clears the stored switch, and reads off when storage fails", () => {
    setRecordingFlowDebug(true);
    expect(window.localStorage.getItem(recordingFlowDebugStorageKey)).toBe("1");
    expect(isRecordingFlowDebugStored()).toBe(true);
    setRecordingFlowDebug(false);
    expect(window.localStorage.getItem(recordingFlowDebugStorageKey)).toBeNull();
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(() => setRecordingFlowDebug(true)).not.toThrow();
    expect(isRecordingFlowVerbose(build())).toBe(false);
  });

  it.each<[unknown, Partial<BuildSettings>, boolean]>([
    [undefined, {}, false],
    [undefined, { devBuild: "on" }, true],
    [false, { devBuild: "1" }, false],
    [true, {}, true],
  ])("toggle offered with page global %s and build %j: %s", (pageGlobal, settings, expected) => {
    if (pageGlobal !== undefined) window.__VUMO_RECORDING_FLOW_DEBUG_TOGGLE_AVAILABLE__ = pageGlobal;
    expect(canToggleRecordingFlowDebug(build(settings))).toBe(expected);
  });
});
