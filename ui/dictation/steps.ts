// Small bounded steps of a dictation: context captures, the lid probe, silent-recording notices,
// diagnostics, file clean-up, the PCM barrier and the messages of a failed transcription.
import { invokeCommand } from "../shell/bridge";
import { answerRecord, booleanOrNull, nonEmptyText } from "../shell/bridgeAnswers";
import { classifyAuthError } from "../shell/auth/session";
import { recordFlowEvent } from "../shell/recordingFlowLog";
import { errorMessage } from "../shell/bridgeErrors";
import type { SilenceReason } from "./silence";
import { withStepTimeout } from "./stepTimeout";

export const LID_PROBE_TIMEOUT_MS = 500;
export const PCM_BARRIER_MS = 250;
export const PCM_BARRIER_POLL_MS = 5;

export interface StartContext {
  appName?: string;
  bundleId?: string;
  websiteDomain?: string;
  contextBefore?: string;
}

export interface StopContext {
  hadEditableFocusAtStop: boolean;
  contextBefore?: string;
  contextAfter?: string;
  appName?: string;
  bundleId?: string;
  websiteDomain?: string;
}

export interface LidMicState {
  clamshellClosed: boolean | null;
  defaultInputIsBuiltIn: boolean | null;
}

export type SilentNoticeKind = "no-speech" | "no-signal" | "no-signal-clamshell";

export interface SilentNotice {
  kind: SilentNoticeKind;
  titleKey: string;
  messageKey: string;
}

interface SurroundingText {
  contextBefore?: string;
  contextAfter?: string;
  appName?: string;
  bundleId?: string;
  websiteDomain?: string;
}

const surroundingAnswer = answerRecord({
  contextBefore: nonEmptyText,
  contextAfter: nonEmptyText,
  appName: nonEmptyText,
  bundleId: nonEmptyText,
  websiteDomain: nonEmptyText,
});

const lidAnswer = answerRecord({ clamshellClosed: booleanOrNull, defaultInputIsBuiltIn: booleanOrNull });

async function surroundingText(label: string): Promise<SurroundingText> {
  const value = await withStepTimeout(
    invokeCommand<unknown>("get_surrounding_text").catch(() => ({})),
    label,
  );
  return surroundingAnswer.parse(value);
}

function focusCheck(label: string): Promise<boolean> {
  return withStepTimeout(
    invokeCommand<unknown>("is_focused_on_input_field").then(
      (value) => value === true,
      () => false,
    ),
    label,
  );
}

function compact<T extends object>(record: T): T {
  const out = {} as T;
  for (const [key, value] of Object.entries(record)) {
    if (value !== undefined) (out as Record<string, unknown>)[key] = value;
  }
  return out;
}

export async function captureStartContext(): Promise<StartContext> {
  try {
    const text = await surroundingText("Recording start app capture");
    return compact({
      appName: text.appName,
      bundleId: text.bundleId,
      websiteDomain: text.websiteDomain,
      contextBefore: text.contextBefore,
    });
  } catch {
    recordFlowEvent("toggle-start-app-capture-timeout");
    return {};
  }
}

export async function captureStopContext(): Promise<StopContext> {
  const [focus, text] = await Promise.all([
    focusCheck("Stop-time focused input check").catch(() => {
      recordFlowEvent("toggle-stop-focus-check-timeout");
      // A check that hangs usually means a busy application with a field: paste rather than lose it.
      return true;
    }),
    surroundingText("Surrounding text capture").catch(() => {
      recordFlowEvent("toggle-surrounding-text-timeout");
      return {} as SurroundingText;
    }),
  ]);
  let hadEditableFocusAtStop = focus;
  if (!hadEditableFocusAtStop) {
    hadEditableFocusAtStop = await focusCheck("Post-wake stop-time focused input check").catch(() => {
      recordFlowEvent("toggle-focus-check-timeout", { phase: "post-wake" });
      return false;
    });
  }
  return compact({ hadEditableFocusAtStop, ...text });
}

export async function probeLidMicState(): Promise<LidMicState> {
  const none: LidMicState = { clamshellClosed: null, defaultInputIsBuiltIn: null };
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<"timeout">((resolve) => {
    timer = setTimeout(() => resolve("timeout"), LID_PROBE_TIMEOUT_MS);
  });
  try {
    const answer = await Promise.race([invokeCommand<unknown>("get_lid_mic_state"), timeout]);
    if (answer === "timeout") {
      console.warn("Lid/mic state probe timed out");
      return none;
    }
    return lidAnswer.parse(answer);
  } catch (error) {
    console.warn("Failed to read lid/mic state", error);
    return none;
  } finally {
    clearTimeout(timer);
  }
}

export function silentRecordingNotice(
  reason: SilenceReason | string,
  lid: LidMicState | null | undefined,
  followedSystemDefaultInput: boolean,
): SilentNotice {
  if (reason !== "no-signal") {
    return {
      kind: "no-speech",
      titleKey: "desktop:recording.noSpeechTitle",
      messageKey: "desktop:recording.noSpeechMessage",
    };
  }
  if (followedSystemDefaultInput && lid?.clamshellClosed === true && lid.defaultInputIsBuiltIn === true) {
    return {
      kind: "no-signal-clamshell",
      titleKey: "desktop:recording.noSignalTitle",
      messageKey: "desktop:recording.noSignalClamshellMessage",
    };
  }
  return {
    kind: "no-signal",
    titleKey: "desktop:recording.noSignalTitle",
    messageKey: "desktop:recording.noSignalMessage",
  };
}

export async function sendRecordingDiagnostics(
  durationSecs: number,
  peakDb: number | null,
  isSilent: boolean,
  reason: string,
): Promise<void> {
  try {
    await invokeCommand("log_recording_diagnostics", { durationSecs, peakDb, isSilent, reason });
  } catch (error) {
    console.warn("Failed to log recording diagnostics", error);
  }
}

export async function discardRecordingFile(filePath: string): Promise<void> {
  try {
    await invokeCommand("delete_recording_file", { filePath });
  } catch (error) {
    console.warn("Failed to delete recording file", error);
  }
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export async function waitForPcmDelivery(readLastDelivered: () => number, target: number): Promise<boolean> {
  if (target < 0 || readLastDelivered() >= target) return true;
  const deadline = Date.now() + PCM_BARRIER_MS;
  while (Date.now() < deadline) {
    await sleep(Math.min(PCM_BARRIER_POLL_MS, Math.max(0, deadline - Date.now())));
    if (readLastDelivered() >= target) return true;
  }
  return false;
}

export const SESSION_EXPIRED_MESSAGE = "Your session has expired. Please sign in again.";
export const ACCOUNT_DEACTIVATED_MESSAGE = "Your account has been deactivated. Please contact the admin.";

export function authFailureMessage(error: unknown): string | null {
  const kind = classifyAuthError(error);
  if (kind === "deactivated") return ACCOUNT_DEACTIVATED_MESSAGE;
  if (kind === "unauthorized") return SESSION_EXPIRED_MESSAGE;
  return null;
}

export function transcriptionFailureMessage(error: unknown): string {
  if (error instanceof Error || (error && typeof error === "object" && "message" in error)) {
    const message = errorMessage(error);
    if (message.startsWith("Request timed out")) return "Transcription timed out. Please try again.";
    if (message.trim()) return `${message}. Please try again.`;
  }
  return "Transcription failed. Please try again.";
}
