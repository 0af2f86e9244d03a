import { ApiError } from "../shell/api/errors";
import { clearRecordingFlowEventsForTests } from "../shell/recordingFlowLog";
import { getRecordingFlowEvents } from "../shell/recordingFlowLog";
import {
  captureStartContext,
  captureStopContext,
  probeLidMicState,
  silentRecordingNotice,
  transcriptionFailureMessage,
  authFailureMessage,
  waitForPcmDelivery,
} from "./steps";
import { FakeBridge } from "./testSupport";

let bridge: FakeBridge;
beforeEach(() => {
  vi.useFakeTimers();
  clearRecordingFlowEventsForTests();
  bridge = new FakeBridge();
});
afterEach(() => {
  bridge.dispose();
  vi.useRealTimers();
});

const later = <T,>(ms: number, value: T) => () => new Promise<T>((resolve) => setTimeout(() => resolve(value), ms));
const newEvents = (before: number) => getRecordingFlowEvents().slice(before).map((e) => e.type);
const text = { contextBefore: "Dear ", contextAfter: "", appName: "Editor", bundleId: "org.gtk.Editor", websiteDomain: "" };

describe("context capture", () => {
  it("keeps the non-empty start fields", async () => {
    bridge.on("get_surrounding_text", () => text);
    expect(await captureStartContext()).toEqual({ appName: "Editor", bundleId: "org.gtk.Editor", contextBefore: "Dear " });
  });

  it("drops a start answer that comes after 3 s", async () => {
    bridge.on("get_surrounding_text", later(3500, text));
    const before = getRecordingFlowEvents().length;
    const context = captureStartContext();
    await vi.advanceTimersByTimeAsync(3000);
    expect(await context).toEqual({});
    expect(newEvents(before)).toEqual(["toggle-start-app-capture-timeout"]);
  });

  it("asks again when the stop-time focus check answers false", async () => {
    const answers = [false, true];
    bridge.on("is_focused_on_input_field", () => answers.shift()).on("get_surrounding_text", () => text);
    const context = await captureStopContext();
    expect(context).toEqual({
      hadEditableFocusAtStop: true,
      contextBefore: "Dear ",
      appName: "Editor",
      bundleId: "org.gtk.Editor",
    });
    expect(bridge.callsOf("is_focused_on_input_field")).toHaveLength(2);
  });

  it("counts a focus check that times out as focused, without a second check", async () => {
    bridge.on("is_focused_on_input_field", later(5000, false)).on("get_surrounding_text", later(5000, text));
    const before = getRecordingFlowEvents().length;
    const context = captureStopContext();
    await vi.advanceTimersByTimeAsync(3000);
    expect(await context).toEqual({ hadEditableFocusAtStop: true });
    expect(bridge.callsOf("is_focused_on_input_field")).toHaveLength(1);
    expect(newEvents(before).sort()).toEqual(["toggle-stop-focus-check-timeout", "toggle-surrounding-text-timeout"]);
  });

  it("stays unfocused when the post-wake check times out", async () => {
    const answers: Array<() => unknown> = [() => false, later(4000, true)];
    bridge.on("is_focused_on_input_field", () => answers.shift()!()).on("get_surrounding_text", () => {
      throw "no accessibility";
    });
    const before = getRecordingFlowEvents().length;
    const context = captureStopContext();
    await vi.advanceTimersByTimeAsync(3000);
    expect(await context).toEqual({ hadEditableFocusAtStop: false });
    expect(getRecordingFlowEvents().slice(before)).toMatchObject([
      { type: "toggle-focus-check-timeout", details: { phase: "post-wake" } },
    ]);
  });
});

describe("probeLidMicState", () => {
  it.each([
    ["a full answer", () => ({ clamshellClosed: true, defaultInputIsBuiltIn: false }), { clamshellClosed: true, defaultInputIsBuiltIn: false }],
    ["wrong field types", () => ({ clamshellClosed: "yes", defaultInputIsBuiltIn: null }), { clamshellClosed: null, defaultInputIsBuiltIn: null }],
    ["no object", () => 3, { clamshellClosed: null, defaultInputIsBuiltIn: null }],
    ["a failure", () => { throw "no lid"; }, { clamshellClosed: null, defaultInputIsBuiltIn: null }],
    ["an answer after 600 ms", later(600, { clamshellClosed: true, defaultInputIsBuiltIn: true }), { clamshellClosed: null, defaultInputIsBuiltIn: null }],
  ])("%s", async (_name, handler, expected) => {
    bridge.on("get_lid_mic_state", handler);
    const probe = probeLidMicState();
    await vi.advanceTimersByTimeAsync(500);
    expect(await probe).toEqual(expected);
  });
});

describe("silentRecordingNotice", () => {
  const closed = { clamshellClosed: true, defaultInputIsBuiltIn: true };
  it.each([
    ["below-peak-threshold", closed, true, "no-speech", "desktop:recording.noSpeechMessage"],
    ["no-signal", closed, true, "no-signal-clamshell", "desktop:recording.noSignalClamshellMessage"],
    ["no-signal", closed, false, "no-signal", "desktop:recording.noSignalMessage"],
    ["no-signal", { clamshellClosed: null, defaultInputIsBuiltIn: null }, true, "no-signal", "desktop:recording.noSignalMessage"],
    ["no-signal", null, true, "no-signal", "desktop:recording.noSignalMessage"],
  ] as const)("%s, lid %j, default %s -> %s", (reason, lid, followed, kind, messageKey) => {
    expect(silentRecordingNotice(reason, lid, followed)).toMatchObject({ kind, messageKey });
  });
});

describe("waitForPcmDelivery", () => {
  it("is true at once for a negative target or one already reached", async () => {
    expect(await waitForPcmDelivery(() => -1, -1)).toBe(true);
    expect(await waitForPcmDelivery(() => 40, 40)).toBe(true);
  });

  it("is true once the reader reaches the target, false after 250 ms otherwise", async () => {
    let delivered = 38;
    const reached = waitForPcmDelivery(() => delivered, 40);
    await vi.advanceTimersByTimeAsync(20);
    delivered = 40;
    await vi.advanceTimersByTimeAsync(5);
    expect(await reached).toBe(true);
    const stuck = waitForPcmDelivery(() => 38, 40);
    await vi.advanceTimersByTimeAsync(250);
    expect(await stuck).toBe(false);
  });
});

describe("failure messages", () => {
  it.each([
    [new ApiError(401, "Unauthorized", null), "Your session has expired. Please sign in again."],
    [new ApiError(403, "Forbidden", { error: "Account deactivated" }), "Your account has been deactivated. Please contact the admin."],
    [new ApiError(403, "Forbidden", { error: "active_context_forbidden" }), null],
    [new Error("network down"), null],
  ])("authFailureMessage(%s)", (error, message) => {
    expect(authFailureMessage(error)).toBe(message);
  });

  it.each([
    [new Error("Request timed out after 60000ms"), "Transcription timed out. Please try again."],
    [new Error("API error: 500 Internal Server Error"), "API error: 500 Internal Server Error. Please try again."],
    [new Error("   "), "Transcription failed. Please try again."],
    ["plain text", "Transcription failed. Please try again."],
    [undefined, "Transcription failed. Please try again."],
  ])("transcriptionFailureMessage(%s)", (error, message) => {
    expect(transcriptionFailureMessage(error)).toBe(message);
  });
});
