// Where a finished text goes: pasted at the caret when a field (or a Chromium application) can take
// it, else copied and shown in the notification. A failed or slow paste falls back to the copy.
import { z } from "zod";
import { invokeCommand } from "../shell/bridge";
import { getRecordingFlowEvents, recordFlowEvent } from "../shell/recordingFlowLog";
import type { DictationServices } from "./services";
import { CLIPBOARD_TAKEN_MEANWHILE, errorMessage, failedWith, PASTE_WORK_TIMED_OUT } from "../shell/bridgeErrors";
import { randomUuid } from "../shell/uuid";
import { isStepTimeout, withStepTimeout } from "./stepTimeout";

export const CHROMIUM_SAFETY_NET_MS = 5000;
export const PASSIVE_NOTICE_MS = 3000;

export interface FocusedApp {
  appName?: string;
  bundleId?: string;
  websiteDomain?: string;
}

export interface NoticePayload {
  title: string;
  text: string;
  copyable?: boolean;
  autoHideMs?: number;
}

// `pasteId` names this paste, so that a copy standing in for it can say which paste it follows.
export function pasteAtCursor(text: string, chromiumOnly = false, pasteId?: string): Promise<unknown> {
  const args: Record<string, unknown> = chromiumOnly ? { text, chromiumOnly } : { text };
  if (pasteId !== undefined) args.pasteId = pasteId;
  return invokeCommand("paste_at_cursor", args);
}

export function getPasteDiagnostics(): Promise<unknown> {
  return invokeCommand("get_paste_diagnostics");
}

export function isPasteTimeoutError(error: unknown): boolean {
  return failedWith(error, PASTE_WORK_TIMED_OUT);
}

// What the native copy answers when the paste it stands in for delivered the text after all.
const alreadyPastedSchema = z.object({ alreadyPasted: z.literal(true) });

export type CopyOutcome = "copied" | "already-pasted" | "timed-out";

// `reason` says in the log why the text is copied instead of pasted. `afterPaste`: the id of a paste
// that failed or took too long, which the copy stands in for; the native side waits for that very
// paste to end, queued or running, and copies nothing when it delivered the text after all
// ("already-pasted").
export async function copyTranscript(text: string, reason?: string, afterPaste?: string): Promise<CopyOutcome> {
  recordFlowEvent("toggle-copy-started");
  const args: Record<string, unknown> = reason === undefined ? { text } : { text, reason };
  if (afterPaste !== undefined) Object.assign(args, { afterPaste: true, pasteId: afterPaste });
  try {
    const answer = await withStepTimeout(invokeCommand("copy_to_clipboard", args), "Copy transcription to clipboard");
    if (alreadyPastedSchema.safeParse(answer).success) return "already-pasted";
    recordFlowEvent("toggle-copy-succeeded");
    return "copied";
  } catch (error) {
    if (isStepTimeout(error)) {
      recordFlowEvent("toggle-copy-timeout");
      return "timed-out";
    }
    throw error;
  }
}

async function showNotification(args: Record<string, unknown>, details: Record<string, unknown>): Promise<void> {
  try {
    await withStepTimeout(invokeCommand("show_transcription_notification", args), "Show transcription notification");
  } catch (error) {
    if (isStepTimeout(error)) {
      recordFlowEvent("toggle-notification-timeout", details);
      return;
    }
    // A failing window still counts as shown: the text is on the clipboard either way.
  }
  recordFlowEvent("toggle-notification-shown", details);
}

export function showTranscriptNotification(text: string): Promise<void> {
  return showNotification({ text }, {});
}

// Words the History could not keep, offered for copying once more under a title that says so.
export function showNotKeptNotification(text: string, title: string): Promise<void> {
  return showNotification({ text, title }, { mode: "history-not-kept" });
}

export function showChromiumSafetyNetNotification(text: string): Promise<void> {
  return showNotification({ text, autoHideMs: CHROMIUM_SAFETY_NET_MS }, { mode: "chromium-safety-net" });
}

export async function showNotice(payload: NoticePayload): Promise<boolean> {
  const args = { copyable: false, autoHideMs: PASSIVE_NOTICE_MS, ...payload };
  const details = { mode: "passive", title: payload.title };
  try {
    await withStepTimeout(invokeCommand("show_transcription_notification", args), "Show transcription notification");
  } catch (error) {
    if (isStepTimeout(error)) recordFlowEvent("toggle-notification-timeout", details);
    return false;
  }
  recordFlowEvent("toggle-notification-shown", details);
  return true;
}

// The paste stopped because a newer copy took the clipboard: that copy stays, and the text is only
// shown (the notification still offers it for copying).
export function isNewerCopyError(error: unknown): boolean {
  return failedWith(error, CLIPBOARD_TAKEN_MEANWHILE);
}

async function copyAndNotify(text: string, reason: string, afterPaste?: string): Promise<void> {
  try {
    if ((await copyTranscript(text, reason, afterPaste)) === "already-pasted") {
      // The paste landed after this side stopped waiting: the text is where the user wanted it, and
      // the clipboard holds what it held before.
      recordFlowEvent("toggle-paste-landed-late");
      return;
    }
  } catch {
    // The notification still offers the text for copying.
  }
  await showTranscriptNotification(text);
}

type ReportPasteFallback = DictationServices["reportPasteFallback"];

function reportFallback(
  report: ReportPasteFallback,
  reason: "timeout" | "error",
  text: string,
  error: unknown,
  focusedApp: FocusedApp | undefined,
) {
  Promise.resolve()
    .then(() =>
      report({
        reason,
        transcriptionLength: text.length,
        errorMessage: error instanceof Error || typeof error === "string" ? errorMessage(error) : undefined,
        focusedApp,
        recordingFlowEvents: getRecordingFlowEvents(),
      }),
    )
    .catch((reportError) => console.warn("Failed to report the paste fallback", reportError));
}

async function checkBoolean(command: string, label: string): Promise<boolean> {
  return (await withStepTimeout(invokeCommand<boolean>(command), label)) === true;
}

async function runDelivery(
  report: ReportPasteFallback,
  isCurrent: () => boolean,
  text: string,
  hadEditableFocusAtStop: boolean,
  focusedApp: FocusedApp | undefined,
): Promise<void> {
  let chromiumOnly = false;
  // Set once the paste is asked for: only a copy after a paste stands in for one.
  let pasteId: string | undefined;
  try {
    const [focused, chromiumBased, chromiumBrowser] = await Promise.all([
      checkBoolean("is_focused_on_input_field", "Focused input check").catch((error) => {
        if (isStepTimeout(error)) recordFlowEvent("toggle-focus-check-timeout");
        return hadEditableFocusAtStop;
      }),
      checkBoolean("is_frontmost_app_chromium_based", "Chromium frontmost check").catch((error) => {
        if (isStepTimeout(error)) recordFlowEvent("toggle-chromium-check-timeout");
        return false;
      }),
      checkBoolean("is_frontmost_app_chromium_browser", "Chromium browser check").catch(() => false),
    ]);
    if (!isCurrent()) return;
    const editable = focused || hadEditableFocusAtStop;
    if (!editable && !chromiumBased) {
      await copyAndNotify(text, "no editable field is focused and the application is not Chromium-based");
      return;
    }
    chromiumOnly = !editable && chromiumBased;
    recordFlowEvent("toggle-paste-started", chromiumOnly ? { chromiumOnly: true } : {});
    pasteId = randomUuid();
    await withStepTimeout(pasteAtCursor(text, chromiumOnly, pasteId), "Paste");
    if (!isCurrent()) return;
    recordFlowEvent("toggle-paste-succeeded");
    if (chromiumOnly && !chromiumBrowser) await showChromiumSafetyNetNotification(text);
  } catch (error) {
    const timedOut = isStepTimeout(error) || isPasteTimeoutError(error);
    if (timedOut) recordFlowEvent("toggle-paste-timeout");
    reportFallback(report, timedOut ? "timeout" : "error", text, error, focusedApp);
    if (!isCurrent()) return;
    await (isNewerCopyError(error)
      ? showTranscriptNotification(text)
      : copyAndNotify(text, `the paste ${timedOut ? "timed out" : "failed"}: ${errorMessage(error)}`, pasteId));
  }
}

// Returns at once; the delivery runs on its own and never rejects. `isCurrent` tells whether the
// dictation that produced the text is still the newest one; a paste that falls back to the copy is
// reported through `report`.
export function deliverTranscript(
  report: ReportPasteFallback,
  isCurrent: () => boolean,
  text: string,
  pasteAfterTranscription: boolean,
  hadEditableFocusAtStop: boolean,
  focusedApp?: FocusedApp,
): Promise<void> {
  if (!isCurrent()) return Promise.resolve();
  // With pasting off the text is only copied, as the settings and the app profiles tell the user.
  const delivery = pasteAfterTranscription
    ? runDelivery(report, isCurrent, text, hadEditableFocusAtStop, focusedApp)
    : copyAndNotify(text, "paste after transcription is off");
  return delivery.catch((error) => {
    console.warn("Transcript delivery failed", error);
  });
}
