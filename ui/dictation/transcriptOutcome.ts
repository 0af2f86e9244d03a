// What becomes of a stopped recording: a silent one is discarded with a notice; otherwise it is
// transcribed, and the text goes to the history and to the caret (or the notification), noise
// ends in a notice, a failure in a message or, for a refused session, a sign-out.
import { recordFlowEvent } from "../shell/recordingFlowLog";
import type { PowerProfileSession } from "../integration/rules";
import type { DictationFlowInputs, DictationFlowOutputs } from "./flowTypes";
import { deliverTranscript, showNotKeptNotification, showNotice } from "./output";
import type { StoppedRecording } from "./recordingController";
import {
  authFailureMessage,
  discardRecordingFile,
  probeLidMicState,
  silentRecordingNotice,
  transcriptionFailureMessage,
  type LidMicState,
  type StopContext,
} from "./steps";
import { transcribeRecording, TranscriptionWithdrawnError, type TranscriptionOptions } from "./transcription";
import type { VoiceRelayClient, VoiceRelayStopOptions } from "./voiceRelayClient";

export const NO_SPEECH_NOTICE_MS = 3000;
export const NO_SIGNAL_NOTICE_MS = 8000;

// How a transcription ended: with a text (empty for nothing said) or with a failure's message.
export type TranscriptionEnd = { text: string } | { error: string };

// The flow's side of an outcome: its current inputs, its outputs and the end of the dictation.
export interface OutcomeHost {
  inputs(): DictationFlowInputs;
  setOutputs(partial: Partial<DictationFlowOutputs>): void;
  // Ends the transcription in the controller (the recording is idle again) and the rule session.
  endTranscription(outcome: TranscriptionEnd): void;
}

export async function discardFiles(result: StoppedRecording): Promise<void> {
  if (result.file_path) await discardRecordingFile(result.file_path);
  if (result.raw_file_path) await discardRecordingFile(result.raw_file_path);
}

// Whose dictation it is: the account signed in when it started, and the signal that withdraws it
// when that account signs out before the words arrive.
export interface DictationOwner {
  accountId: string;
  signal: AbortSignal;
}

// A withdrawn dictation ends without a trace: no entry, no paste, no message, and its files go.
export async function endWithdrawnDictation(host: OutcomeHost, result: StoppedRecording): Promise<void> {
  recordFlowEvent("toggle-transcription-withdrawn");
  host.setOutputs({ dictationError: null });
  host.endTranscription({ text: "" });
  await discardFiles(result);
}

// `isCurrent` tells whether the stopped dictation is still the newest one.
export async function transcribeAndDeliver(
  host: OutcomeHost,
  client: VoiceRelayClient | null,
  result: StoppedRecording,
  stopContext: StopContext,
  session: PowerProfileSession,
  isCurrent: () => boolean,
  owner: DictationOwner,
): Promise<void> {
  const effective = session.effective;
  host.setOutputs({ dictationError: null });
  recordFlowEvent("toggle-transcribe-started", {
    filePath: result.file_path,
    matchedProfileId: effective.matchedProfileId,
  });
  const contextFields = {
    ...(stopContext.contextBefore ? { contextBefore: stopContext.contextBefore } : {}),
    ...(stopContext.contextAfter ? { contextAfter: stopContext.contextAfter } : {}),
    ...(stopContext.appName ? { appName: stopContext.appName } : {}),
  };
  const uploadOptions: TranscriptionOptions = {
    language: effective.language,
    enhancementMode: effective.enhancementMode,
    ...contextFields,
    ...(stopContext.bundleId ? { bundleId: stopContext.bundleId } : {}),
    ...(effective.matchedProfileId !== undefined ? { matchedProfileId: effective.matchedProfileId } : {}),
    ...(session.matchSource ? { matchedProfileSource: session.matchSource } : {}),
    ...(session.websiteDomain ? { websiteDomain: session.websiteDomain } : {}),
  };
  const stopOptions: VoiceRelayStopOptions = {
    language: effective.language,
    enhancementMode: effective.enhancementMode,
    ...contextFields,
    ...(effective.dictionaryIds && effective.dictionaryIds.length > 0 ? { dictionaryIds: effective.dictionaryIds } : {}),
  };
  const services = host.inputs().services;
  try {
    // The history copies the raw recording when there is one; only without it are the bytes needed.
    const transcription = await transcribeRecording(services, client, result.file_path ?? "", uploadOptions, stopOptions, {
      retainAudio: !result.raw_file_path,
      signal: owner.signal,
    });
    recordFlowEvent("toggle-transcribe-succeeded", {
      status: transcription.status,
      textLength: transcription.text?.length ?? 0,
    });
    if (transcription.status === "noise" || !transcription.text?.trim()) {
      recordFlowEvent("toggle-backend-noise-skipped");
      await discardFiles(result);
      host.endTranscription({ text: "" });
      void showNotice({
        title: host.inputs().t("desktop:recording.noSpeechTitle"),
        text: host.inputs().t("desktop:recording.noSpeechMessage"),
        autoHideMs: NO_SPEECH_NOTICE_MS,
      });
      return;
    }
    const text = transcription.text;
    host.setOutputs({ lastTranscription: text });
    const audio = result.raw_file_path
      ? { audioSourcePath: result.raw_file_path }
      : transcription.localAudioBytes
        ? { audioBytes: transcription.localAudioBytes }
        : {};
    const entry = { ...audio, accountId: owner.accountId };
    const kept = host
      .inputs()
      .services.saveHistoryEntry(text, entry)
      .then(
        () => true,
        (error) => {
          console.warn("Failed to save transcript history entry", error);
          return false;
        },
      );
    void kept.then(() => discardFiles(result));
    host.endTranscription({ text });
    recordFlowEvent("toggle-transcription-complete", { textLength: text.length });
    const delivered = deliverTranscript(
      host.inputs().services.reportPasteFallback,
      isCurrent,
      text,
      effective.pasteAfterTranscription,
      stopContext.hadEditableFocusAtStop,
      {
        appName: stopContext.appName,
        bundleId: stopContext.bundleId,
        websiteDomain: stopContext.websiteDomain ?? session.websiteDomain,
      },
    );
    void offerWordsNotKept(host, text, kept, delivered);
    void Promise.resolve()
      .then(() => host.inputs().refreshUsage?.())
      .catch(() => undefined);
  } catch (error) {
    if (error instanceof TranscriptionWithdrawnError || owner.signal.aborted) {
      await endWithdrawnDictation(host, result);
      return;
    }
    void discardFiles(result);
    const authMessage = authFailureMessage(error);
    if (authMessage) {
      host.setOutputs({ dictationError: null });
      host.endTranscription({ error: authMessage });
      recordFlowEvent("toggle-transcription-failed", { message: authMessage, reason: "auth" });
      await host.inputs().auth.forceLogout(authMessage);
      return;
    }
    const message = transcriptionFailureMessage(error);
    host.setOutputs({ dictationError: message });
    host.endTranscription({ error: message });
    recordFlowEvent("toggle-transcription-failed", { message });
  }
}

// Words the History could not keep (its database full or unreadable) are only where the delivery
// put them: once it has shown what it shows, they are offered for copying again, under a title that
// tells the user they were not kept. A newer dictation does not hold this back: nothing else has
// the words.
async function offerWordsNotKept(
  host: Pick<OutcomeHost, "inputs">,
  text: string,
  kept: Promise<boolean>,
  delivered: Promise<void>,
): Promise<void> {
  const [wasKept] = await Promise.all([kept, delivered]);
  if (wasKept) return;
  recordFlowEvent("toggle-history-not-kept", { textLength: text.length });
  await showNotKeptNotification(text, host.inputs().t("desktop:recording.historyNotKeptTitle"));
}

// The notice of a silent recording; `isCurrent` tells whether no newer dictation or toggle has
// come since the recording was judged silent.
export async function showSilentNotice(
  host: Pick<OutcomeHost, "inputs">,
  reason: string,
  followedDefault: boolean,
  isCurrent: () => boolean,
): Promise<void> {
  let lid: LidMicState | null = null;
  if (reason === "no-signal") lid = await probeLidMicState();
  const notice = silentRecordingNotice(reason, lid, followedDefault);
  recordFlowEvent("toggle-local-silence-notice", {
    noticeKind: notice.kind,
    reason,
    clamshellClosed: lid?.clamshellClosed ?? null,
    defaultInputIsBuiltIn: lid?.defaultInputIsBuiltIn ?? null,
    followedSystemDefaultInput: followedDefault,
  });
  if (!isCurrent()) {
    recordFlowEvent("toggle-local-silence-notice-superseded", { noticeKind: notice.kind });
    return;
  }
  const t = host.inputs().t;
  await showNotice({
    title: t(notice.titleKey),
    text: t(notice.messageKey),
    autoHideMs: notice.kind === "no-speech" ? NO_SPEECH_NOTICE_MS : NO_SIGNAL_NOTICE_MS,
  });
}
