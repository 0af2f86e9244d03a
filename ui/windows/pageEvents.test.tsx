import { cleanup } from "@testing-library/react";
import type { ReactElement } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setBridgeTransport } from "../shell/bridge";
import { EscapeCancelNotification } from "./EscapeCancelNotification";
import { PermissionRestartNotification } from "./PermissionRestartNotification";
import { RecordingOverlay } from "./RecordingOverlay";
import { TranscriptionNotification } from "./TranscriptionNotification";
import { installFakeBridge, renderPage } from "./testHarness";

// The native side hands a page its state and shows the window at once: the window's first frame
// shows what the page drew when it was told, so what it is told must be drawn before the event
// returns, as in the real page, where no test wraps the event in act().
const pages: Array<[string, () => ReactElement, string, Record<string, unknown>, string, string]> = [
  ["recording overlay", () => <RecordingOverlay />, "vumo-recording-overlay-mode", { mode: "processing" },
    ".rec-pill", "Processing"],
  ["transcription note", () => <TranscriptionNotification />, "vumo-transcription-notification-show",
    { text: "second note" }, ".sn-msg", "second note"],
  ["permission note", () => <PermissionRestartNotification />, "vumo-permission-restart-notification-show",
    { permission: "microphone" }, ".sn-title", "Microphone access is ready"],
  ["Escape note", () => <EscapeCancelNotification />, "vumo-escape-cancel-notification-show", { token: 3 },
    ".sn-title", "Press ESC again to cancel recording"],
];

const actEnvironment = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };

beforeEach(() => {
  installFakeBridge();
});

afterEach(() => {
  actEnvironment.IS_REACT_ACT_ENVIRONMENT = true;
  cleanup();
  setBridgeTransport(null);
});

describe("a page told its state by the native side", () => {
  it.each(pages)("draws it before the event returns: %s", async (_, page, event, detail, selector, text) => {
    await renderPage(page());
    actEnvironment.IS_REACT_ACT_ENVIRONMENT = false;
    window.dispatchEvent(new CustomEvent(event, { detail }));
    expect(document.querySelector(selector)?.textContent).toContain(text);
  });
});
