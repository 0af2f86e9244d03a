import { clearRecordingFlowEventsForTests, getRecordingFlowEvents } from "../shell/recordingFlowLog";
import type { PasteFallbackInput } from "./services";
import { deliverTranscript, showNotice } from "./output";
import { FakeBridge, flushPromises } from "./testSupport";

let bridge: FakeBridge;
let reports: PasteFallbackInput[];

beforeEach(() => {
  vi.useFakeTimers();
  clearRecordingFlowEventsForTests();
  reports = [];
  bridge = new FakeBridge();
});
afterEach(() => {
  bridge.dispose();
  vi.useRealTimers();
});

const never = () => new Promise(() => undefined);
const reportFallback = async (input: PasteFallbackInput) => void reports.push(input);

interface Case {
  name: string;
  focused?: () => unknown;
  chromium?: boolean;
  browser?: boolean;
  stopFocus?: boolean;
  paste?: () => unknown;
  expected: string[];
  report?: string;
  // Why the log says the text was copied.
  why?: RegExp;
}

const OUTPUT = ["paste_at_cursor", "copy_to_clipboard", "show_transcription_notification"];
// What the native side takes as a paste's id.
const PASTE_ID = /^[A-Za-z0-9_-]{1,64}$/;

describe("deliverTranscript", () => {
  it.each<Case>([
    { name: "focused field: paste", focused: () => true, expected: ["paste_at_cursor"] },
    { name: "focus only at stop: paste", focused: () => false, stopFocus: true, expected: ["paste_at_cursor"] },
    {
      name: "focus check times out: the stop-time focus decides",
      focused: never,
      stopFocus: true,
      expected: ["paste_at_cursor"],
    },
    {
      name: "Chromium application that is no browser: paste and show for 5 s",
      focused: () => false,
      chromium: true,
      expected: ["paste_at_cursor", "show_transcription_notification"],
    },
    {
      name: "Chromium browser: paste only",
      focused: () => false,
      chromium: true,
      browser: true,
      expected: ["paste_at_cursor"],
    },
    {
      name: "nothing to paste into: copy and notify",
      focused: () => false,
      expected: ["copy_to_clipboard", "show_transcription_notification"],
      why: /no editable field/,
    },
    {
      name: "failing focus check counts as the stop-time focus (none)",
      focused: () => {
        throw "AT-SPI unavailable";
      },
      expected: ["copy_to_clipboard", "show_transcription_notification"],
      why: /no editable field/,
    },
    {
      name: "paste error: copy, notify and report",
      focused: () => true,
      paste: () => {
        throw "Failed to paste";
      },
      expected: ["paste_at_cursor", "copy_to_clipboard", "show_transcription_notification"],
      report: "error",
      why: /^the paste failed: Failed to paste$/,
    },
    {
      name: "native paste time-out: copy, notify and report as a time-out",
      focused: () => true,
      paste: () => {
        throw "Timed out waiting for main-thread paste work after 2000ms";
      },
      expected: ["paste_at_cursor", "copy_to_clipboard", "show_transcription_notification"],
      report: "timeout",
      why: /^the paste timed out: Timed out waiting/,
    },
    {
      name: "paste taking over 3 s: copy, notify and report as a time-out",
      focused: () => true,
      paste: never,
      expected: ["paste_at_cursor", "copy_to_clipboard", "show_transcription_notification"],
      report: "timeout",
      why: /^the paste timed out: Paste timed out$/,
    },
  ])("$name", async ({ focused, chromium = false, browser = false, stopFocus = false, paste, expected, report, why }) => {
    bridge
      .on("is_focused_on_input_field", focused ?? (() => false))
      .on("is_frontmost_app_chromium_based", () => chromium)
      .on("is_frontmost_app_chromium_browser", () => browser)
      .on("paste_at_cursor", paste ?? (() => null));
    const done = deliverTranscript(reportFallback, () => true, "hello", true, stopFocus, { appName: "Editor", bundleId: "ed" });
    await vi.advanceTimersByTimeAsync(7000);
    await done;
    expect(bridge.commands().filter((c) => OUTPUT.includes(c))).toEqual(expected);
    if (expected.includes("copy_to_clipboard")) {
      // A copy after a paste stands in for it and names it, so the native side first waits for that paste.
      const afterPaste = expected.includes("paste_at_cursor")
        ? { afterPaste: true, pasteId: bridge.callsOf("paste_at_cursor")[0].pasteId }
        : {};
      expect(bridge.callsOf("copy_to_clipboard")).toEqual([
        { text: "hello", reason: expect.stringMatching(why!), ...afterPaste },
      ]);
      expect(bridge.callsOf("show_transcription_notification")).toEqual([{ text: "hello" }]);
    } else if (expected.includes("show_transcription_notification")) {
      expect(bridge.callsOf("show_transcription_notification")).toEqual([{ text: "hello", autoHideMs: 5000 }]);
    }
    if (expected.includes("paste_at_cursor")) {
      const chromiumOnly = chromium && !focused?.() && !stopFocus;
      const args = chromiumOnly ? { text: "hello", chromiumOnly } : { text: "hello" };
      expect(bridge.callsOf("paste_at_cursor")).toEqual([{ ...args, pasteId: expect.stringMatching(PASTE_ID) }]);
    }
    expect(reports.map((r) => r.reason)).toEqual(report ? [report] : []);
    if (report) {
      expect(reports[0]).toMatchObject({ transcriptionLength: 5, focusedApp: { appName: "Editor", bundleId: "ed" } });
    }
  });

  it.each([
    "Paste stopped: another application copied to the clipboard meanwhile",
    "Paste abandoned: a newer text was copied to the clipboard meanwhile",
  ])("keeps a newer copy on the clipboard and only shows the text: %s", async (message) => {
    bridge.on("is_focused_on_input_field", () => true).on("paste_at_cursor", () => {
      throw message;
    });
    const done = deliverTranscript(reportFallback, () => true, "hello", true, false);
    await vi.advanceTimersByTimeAsync(7000);
    await done;
    expect(bridge.commands().filter((c) => OUTPUT.includes(c))).toEqual([
      "paste_at_cursor",
      "show_transcription_notification",
    ]);
    expect(bridge.callsOf("show_transcription_notification")).toEqual([{ text: "hello" }]);
    expect(reports.map((r) => [r.reason, r.errorMessage])).toEqual([["error", message]]);
  });

  it.each<[string, () => unknown]>([
    ["taking over 3 s", never],
    ["failing after its keys", () => Promise.reject("Text pasted, but clipboard restore failed: x")],
  ])("a paste %s that landed after all is neither copied nor shown", async (_name, paste) => {
    bridge
      .on("is_focused_on_input_field", () => true)
      .on("paste_at_cursor", paste)
      .on("copy_to_clipboard", () => ({ alreadyPasted: true }));
    const done = deliverTranscript(reportFallback, () => true, "hello", true, false);
    await vi.advanceTimersByTimeAsync(7000);
    await done;
    expect(bridge.commands().filter((c) => OUTPUT.includes(c))).toEqual(["paste_at_cursor", "copy_to_clipboard"]);
    const pasteId = bridge.callsOf("paste_at_cursor")[0].pasteId;
    expect(pasteId).toMatch(PASTE_ID);
    expect(bridge.callsOf("copy_to_clipboard")).toEqual([
      { text: "hello", reason: expect.any(String), afterPaste: true, pasteId },
    ]);
    const types = getRecordingFlowEvents().map((e) => e.type);
    expect(types).toContain("toggle-paste-landed-late");
    expect(types).not.toContain("toggle-copy-succeeded");
    expect(reports).toHaveLength(1);
  });

  it("names in each copy the paste it stands in for, when dictations follow each other", async () => {
    // Both pastes are still queued natively when the page gives up on them.
    bridge
      .on("is_focused_on_input_field", () => true)
      .on("paste_at_cursor", never)
      .on("copy_to_clipboard", () => null);
    const first = deliverTranscript(reportFallback, () => true, "first", true, false);
    await vi.advanceTimersByTimeAsync(1000);
    const second = deliverTranscript(reportFallback, () => true, "second", true, false);
    await vi.advanceTimersByTimeAsync(7000);
    await Promise.all([first, second]);
    const pastes = bridge.callsOf("paste_at_cursor");
    expect(pastes.map((p) => p.text)).toEqual(["first", "second"]);
    expect(pastes[0].pasteId).not.toEqual(pastes[1].pasteId);
    expect(bridge.callsOf("copy_to_clipboard")).toEqual(
      pastes.map((p) => ({ text: p.text, reason: expect.any(String), afterPaste: true, pasteId: p.pasteId })),
    );
  });

  it("reports the step label when the paste itself took too long", async () => {
    bridge.on("is_focused_on_input_field", () => true).on("paste_at_cursor", never);
    const done = deliverTranscript(reportFallback, () => true, "hi", true, false);
    await vi.advanceTimersByTimeAsync(7000);
    await done;
    expect(reports[0].errorMessage).toBe("Paste timed out");
  });

  it("only copies and shows the text with paste after transcription off", async () => {
    await deliverTranscript(reportFallback, () => true, "hello", false, true);
    expect(bridge.commands()).toEqual(["copy_to_clipboard", "show_transcription_notification"]);
    expect(bridge.callsOf("copy_to_clipboard")).toEqual([{ text: "hello", reason: "paste after transcription is off" }]);
  });

  it("stops when a newer dictation started during the checks", async () => {
    let current = true;
    bridge.on("is_focused_on_input_field", async () => {
      current = false;
      return false;
    });
    await deliverTranscript(reportFallback, () => current, "old", true, false);
    expect(bridge.commands().filter((c) => OUTPUT.includes(c))).toEqual([]);
  });

  it("logs the copy path's flow events", async () => {
    const before = getRecordingFlowEvents().length;
    await deliverTranscript(reportFallback, () => true, "x", true, false);
    expect(getRecordingFlowEvents().slice(before).map((e) => e.type)).toEqual([
      "toggle-copy-started",
      "toggle-copy-succeeded",
      "toggle-notification-shown",
    ]);
  });
});

describe("showNotice", () => {
  it.each([
    ["shown", () => null, true, "toggle-notification-shown"],
    ["failing", () => { throw "no window"; }, false, null],
    ["timing out", never, false, "toggle-notification-timeout"],
  ])("a %s notification", async (_name, handler, shown, event) => {
    bridge.on("show_transcription_notification", handler);
    const before = getRecordingFlowEvents().length;
    const result = showNotice({ title: "T", text: "M", autoHideMs: 8000 });
    await vi.advanceTimersByTimeAsync(3000);
    expect(await result).toBe(shown);
    expect(bridge.callsOf("show_transcription_notification")).toEqual([
      { copyable: false, autoHideMs: 8000, title: "T", text: "M" },
    ]);
    const events = getRecordingFlowEvents().slice(before);
    expect(events.map((e) => e.type)).toEqual(event ? [event] : []);
    if (event) expect(events[0].details).toEqual({ mode: "passive", title: "T" });
    await flushPromises();
  });
});
