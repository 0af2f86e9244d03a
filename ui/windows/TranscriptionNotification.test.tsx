import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridgeTransport } from "../shell/bridge";
import { TranscriptionNotification, displayText, normalizeNotificationPayload } from "./TranscriptionNotification";
import { dispatchDom, installFakeBridge, renderPage, type FakeBridge } from "./testHarness";

let bridge: FakeBridge;

beforeEach(() => {
  bridge = installFakeBridge();
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  setBridgeTransport(null);
});

// Both deliveries of one native show.
function show(payload: Record<string, unknown>) {
  bridge.emit("transcription-notification-show", payload);
  dispatchDom("vumo-transcription-notification-show", payload);
}

const calls = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd);

describe("normalizeNotificationPayload", () => {
  it.each([
    [null, null],
    [{ text: "" }, null],
    [{ title: "t" }, null],
    [{ text: "hi" }, { text: "hi", copyable: undefined }],
    [{ text: "hi", copyable: false, autoHideMs: 3000, title: "x" }, { text: "hi", copyable: false, autoHideMs: 3000, title: "x" }],
    [{ text: "hi", title: "" }, { text: "hi", copyable: undefined }],
    [{ text: "hi", auto_hide_ms: 5000 }, { text: "hi", copyable: undefined, autoHideMs: 5000 }],
    [{ text: "hi", autoHideMs: "5000" }, { text: "hi", copyable: undefined }],
  ])("%j gives %j", (payload, expected) => {
    expect(normalizeNotificationPayload(payload)).toEqual(expected);
  });

  it.each([
    ["a".repeat(80), true, "a".repeat(80)],
    ["a".repeat(81), true, `${"a".repeat(80)}...`],
    ["a".repeat(81), undefined, `${"a".repeat(80)}...`],
    ["a".repeat(200), false, "a".repeat(200)],
  ])("display of %s chars, copyable %s", (text, copyable, expected) => {
    expect(displayText({ text, copyable })).toBe(expected);
  });
});

describe("TranscriptionNotification", () => {
  it("draws nothing until a note arrives", async () => {
    await renderPage(<TranscriptionNotification />);
    expect(document.querySelector(".scr-note")).toBeNull();
  });

  it("shows a copyable note with its buttons and reports them after each delivery", async () => {
    await renderPage(<TranscriptionNotification />);
    show({ text: "hello world", title: null, copyable: true, autoHideMs: null });
    expect(screen.getByText("hello world")).toBeTruthy();
    expect(screen.getByTestId("copy-button").textContent).toBe("Copy");
    expect(screen.getByLabelText("Dismiss").textContent).toBe("×");
    // The icon is a drawing, not a character a font may lack.
    expect(document.querySelector(".sn-ico svg")).not.toBeNull();
    expect(document.querySelector(".sn-ico")?.textContent).toBe("");
    const reports = calls("set_transcription_notification_click_regions");
    expect(reports).toHaveLength(2);
    for (const report of reports) {
      expect(Object.keys(report.args).sort()).toEqual(["copy", "dismiss"]);
      expect(Object.keys(report.args.copy as object).sort()).toEqual(["height", "width", "x", "y"]);
    }
  });

  it("reports the buttons again when the window changes size, and not after the note is gone", async () => {
    await renderPage(<TranscriptionNotification />);
    show({ text: "hello world", copyable: true });
    const before = calls("set_transcription_notification_click_regions").length;
    act(() => {
      window.dispatchEvent(new Event("resize"));
    });
    expect(calls("set_transcription_notification_click_regions")).toHaveLength(before + 1);
    await act(async () => screen.getByLabelText("Dismiss").click());
    act(() => {
      window.dispatchEvent(new Event("resize"));
    });
    expect(calls("set_transcription_notification_click_regions")).toHaveLength(before + 1);
  });

  it("shows a copyable note's title before its words, and Copy takes the words alone", async () => {
    await renderPage(<TranscriptionNotification />);
    show({ text: "the words", title: "Not saved in History", copyable: true, autoHideMs: null });
    expect(document.querySelector(".sn-body")?.textContent).toBe("Not saved in Historythe words");
    expect(document.querySelector(".sn-title")?.textContent).toBe("Not saved in History");
    await act(async () => screen.getByTestId("copy-button").click());
    expect(calls("copy_transcription_notification_text").map((c) => c.args)).toEqual([{ text: "the words" }]);
  });

  it("shows a passive notice whole, without buttons, title or reports", async () => {
    await renderPage(<TranscriptionNotification />);
    const long = "No speech ".repeat(12);
    show({ text: long, title: "No speech detected", copyable: false, autoHideMs: 3000 });
    expect(document.querySelector(".sn-msg")?.textContent).toBe(long);
    expect(screen.queryByText("No speech detected")).toBeNull();
    expect(screen.queryByTestId("copy-button")).toBeNull();
    expect(document.querySelector(".sn-ico")).toBeNull();
    expect(calls("set_transcription_notification_click_regions")).toHaveLength(0);
  });

  it("hides itself after autoHideMs counted from the later delivery", async () => {
    vi.useFakeTimers();
    await renderPage(<TranscriptionNotification />);
    bridge.emit("transcription-notification-show", { text: "pasted into chat", autoHideMs: 5000 });
    act(() => vi.advanceTimersByTime(2000));
    dispatchDom("vumo-transcription-notification-show", { text: "pasted into chat", autoHideMs: 5000 });
    act(() => vi.advanceTimersByTime(4999));
    expect(screen.getByText("pasted into chat")).toBeTruthy();
    expect(calls("hide_transcription_notification")).toHaveLength(0);
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByText("pasted into chat")).toBeNull();
    expect(calls("hide_transcription_notification")).toHaveLength(1);
  });

  it.each([[0], [undefined]])("autoHideMs %s starts no timer", async (autoHideMs) => {
    vi.useFakeTimers();
    await renderPage(<TranscriptionNotification />);
    show({ text: "stays", autoHideMs });
    act(() => vi.advanceTimersByTime(60_000));
    expect(screen.getByText("stays")).toBeTruthy();
  });

  it("a new note cancels the previous timer", async () => {
    vi.useFakeTimers();
    await renderPage(<TranscriptionNotification />);
    show({ text: "first", autoHideMs: 1000 });
    show({ text: "second" });
    act(() => vi.advanceTimersByTime(5000));
    expect(screen.getByText("second")).toBeTruthy();
    expect(calls("hide_transcription_notification")).toHaveLength(0);
  });

  it("an empty event payload clears the note, an empty DOM event does not", async () => {
    await renderPage(<TranscriptionNotification />);
    show({ text: "kept" });
    dispatchDom("vumo-transcription-notification-show", { text: "" });
    expect(screen.getByText("kept")).toBeTruthy();
    bridge.emit("transcription-notification-show", { text: "" });
    expect(screen.queryByText("kept")).toBeNull();
  });

  it("Copy sends the full text and clears after success; dismiss clears at once", async () => {
    await renderPage(<TranscriptionNotification />);
    const long = "x".repeat(120);
    show({ text: long });
    await act(async () => {
      fireEvent.click(screen.getByTestId("copy-button"));
    });
    expect(calls("copy_transcription_notification_text")[0].args).toEqual({ text: long });
    expect(document.querySelector(".scr-note")).toBeNull();

    show({ text: "again" });
    bridge.answers.set("dismiss_transcription_notification", { reject: "window gone" });
    await act(async () => {
      fireEvent.click(screen.getByLabelText("Dismiss"));
    });
    expect(document.querySelector(".scr-note")).toBeNull();
    expect(calls("dismiss_transcription_notification")).toHaveLength(1);
  });
});
