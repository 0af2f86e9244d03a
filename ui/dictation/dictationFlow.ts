// Turns the dictation hotkeys into dictations: start, stop, silence check, transcription by relay
// or upload, the history entry and the output decision. One flow per main window, alive as long as
// its page; the hook in useDictationFlow.ts feeds it the window's inputs.
import { invokeCommand, listenEvent, type UnlistenFn } from "../shell/bridge";
import {
  clearPowerProfileSession,
  loadPowerProfiles,
  readCachedPowerProfiles,
  resolvePowerProfile,
  startPowerProfileSession,
  takeStoredPowerProfileSession,
  type PowerProfile,
  type PowerProfileSession,
} from "../integration/rules";
import { addHistoryEntry } from "../main/history";
import {
  dictationDeps,
  recordFlowEvent,
  safeUnlisten,
  type DictationSettings,
  type VoiceUsage,
} from "./deps";
import { errorMessage } from "./errors";
import { deliverTranscript, showNotice } from "./output";
import type { DeviceFallback, RecordingControllerApi, StoppedRecording } from "./recordingController";
import type { RecordingState } from "./recordingStateMachine";
import { handleRelayTransportEvent } from "./relayDiagnostics";
import { resolveStreamingRelay } from "./relayUrlPolicy";
import { evaluateSilence, type SilenceEvaluation } from "./silence";
import {
  authFailureMessage,
  captureStartContext,
  captureStopContext,
  discardRecordingFile,
  probeLidMicState,
  sendRecordingDiagnostics,
  silentRecordingNotice,
  transcriptionFailureMessage,
  waitForPcmDelivery,
  type LidMicState,
  type StartContext,
  type StopContext,
} from "./steps";
import { transcribeRecording, type TranscriptionOptions } from "./transcription";
import { VoiceRelayClient, type VoiceRelayStopOptions } from "./voiceRelayClient";

export const PUSH_TO_TALK_HOLD_MS = 300;
export const DEFAULT_MAX_RECORDING_MS = 180000;
export const NO_SPEECH_NOTICE_MS = 3000;
export const NO_SIGNAL_NOTICE_MS = 8000;

export type DictationMode = "faithful" | "formatted";

export interface DictationAuth {
  isAuthenticated: boolean;
  user: { id: number | string } | null;
  forceLogout(message: string): Promise<void> | void;
}

export interface MicrophoneDisplay {
  deviceId: string | null;
  deviceLabel: string | null;
}

export type Translate = (key: string, params?: Record<string, unknown>) => string;

export interface DictationFlowInputs {
  auth: DictationAuth;
  settings: DictationSettings;
  updateSettings(partial: Partial<DictationSettings>): Promise<boolean>;
  controller: RecordingControllerApi;
  usage: VoiceUsage | null;
  refreshUsage?: () => void | Promise<unknown>;
  isCapturingHotkey: boolean;
  dictionaries?: ReadonlyArray<{ id: number; name: string }>;
  t: Translate;
}

export interface DictationFlowOutputs {
  dictationError: string | null;
  lastTranscription: string | null;
  microphoneDisplay: MicrophoneDisplay | null;
}

export function isPushToTalkHold(pressedAt: number, releasedAt: number): boolean {
  return releasedAt - pressedAt >= PUSH_TO_TALK_HOLD_MS;
}

interface PendingPress {
  pressedAt: number;
  startedFromIdle: boolean;
  mode: DictationMode | undefined;
}

interface MicSnapshot {
  deviceId: string | null;
  label: string | undefined;
  revision: number;
}

function trimmedLabel(label: string | null | undefined): string | undefined {
  const value = typeof label === "string" ? label.trim() : "";
  return value || undefined;
}

function silenceFlowDetails(result: StoppedRecording, evaluation: SilenceEvaluation): Record<string, unknown> {
  return {
    durationSecs: result.duration_secs,
    durationMs: evaluation.durationMs,
    peakDb: evaluation.peakDb,
    peakRms: evaluation.peakRms,
    thresholdDb: evaluation.thresholdDb,
    totalSampleCount: evaluation.totalSampleCount,
    analyzedSampleCount: evaluation.analyzedSampleCount,
    usedEdgeTrim: evaluation.usedEdgeTrim,
    isSilent: evaluation.isSilent,
    reason: evaluation.reason,
  };
}

export class DictationFlow {
  private inputs: DictationFlowInputs;
  private outputs: DictationFlowOutputs = { dictationError: null, lastTranscription: null, microphoneDisplay: null };
  private readonly outputListeners = new Set<(outputs: DictationFlowOutputs) => void>();
  private readonly monotonicNow: () => number;

  private state: RecordingState = "idle";
  private controllerState: RecordingState | null = null;
  private inFlight = false;
  private deferredStop = false;
  private pendingPress: PendingPress | null = null;
  private dictationNumber = 0;
  private toggleNumber = 0;
  private followedDefaultInput = false;
  private activeClient: VoiceRelayClient | null = null;
  private lastDeliveredSequence = -1;
  private session: PowerProfileSession | null = null;
  private mic: MicSnapshot;
  private pendingMicClear: { device: string; revision: number } | null = null;
  private lastFallbackNoticeDevice: string | null = null;
  private profiles: PowerProfile[] = [];
  private profilesUserId: number | string | null = null;
  private profilesLoad = 0;
  private maxDurationTimer: ReturnType<typeof setTimeout> | undefined;
  private readonly unlisteners: Array<Promise<UnlistenFn>> = [];
  private readonly eventNames: string[] = [];
  private attached = false;
  private stopFollowingController: (() => void) | null = null;

  constructor(inputs: DictationFlowInputs, options: { monotonicNow?: () => number } = {}) {
    this.inputs = inputs;
    this.monotonicNow = options.monotonicNow ?? (() => performance.now());
    this.mic = {
      deviceId: inputs.settings.microphoneDeviceId,
      label: trimmedLabel(inputs.settings.microphoneDeviceLabel),
      revision: 0,
    };
  }

  // ---- Lifecycle ----

  attach(): void {
    if (this.attached) return;
    this.attached = true;
    const recovered = takeStoredPowerProfileSession();
    if (recovered) {
      recordFlowEvent("power-profile-session-recovered", {
        profileId: recovered.profileId,
        profileName: recovered.profileName,
        matchSource: recovered.matchSource,
        bundleId: recovered.bundleId,
        websiteDomain: recovered.websiteDomain,
      });
    }
    this.listen("recording-toggle-requested", () => this.handleToggleRequested("faithful"));
    this.listen("recording-released", () => this.handleRecordingReleased("faithful"));
    this.listen("recording-formatted-toggle-requested", () => this.handleToggleRequested("formatted"));
    this.listen("recording-formatted-released", () => this.handleRecordingReleased("formatted"));
    this.listen<{ data?: unknown; sequence?: unknown }>("audio-pcm-frame", (payload) => this.onPcmFrame(payload));
    this.listen("recording-cancel-requested", () => void this.cancelDictation());
    const controller = this.inputs.controller as RecordingControllerApi & { onChange?: (l: () => void) => () => void };
    if (typeof controller.onChange === "function") {
      this.stopFollowingController = controller.onChange(() => this.controllerStateChanged(controller.state));
    }
    this.controllerStateChanged(this.inputs.controller.state);
    this.syncSignIn();
  }

  dispose(): void {
    this.attached = false;
    // A later attach (the page's effects may run twice) resynchronises Escape and the time limit.
    this.controllerState = null;
    this.stopFollowingController?.();
    this.stopFollowingController = null;
    this.clearMaxDurationTimer();
    this.unlisteners.splice(0).forEach((pending, i) => void safeUnlisten(pending, this.eventNames[i]));
    this.eventNames.length = 0;
    this.outputListeners.clear();
  }

  setInputs(next: DictationFlowInputs): void {
    const previous = this.inputs;
    this.inputs = next;
    const label = trimmedLabel(next.settings.microphoneDeviceLabel);
    if (next.settings.microphoneDeviceId !== this.mic.deviceId || label !== this.mic.label) {
      this.mic = { deviceId: next.settings.microphoneDeviceId, label, revision: this.mic.revision + 1 };
    }
    if (previous.auth.isAuthenticated !== next.auth.isAuthenticated || previous.auth.user !== next.auth.user) {
      this.syncSignIn();
    }
    if (next.controller.state !== this.controllerState) this.controllerStateChanged(next.controller.state);
  }

  getOutputs(): DictationFlowOutputs {
    return this.outputs;
  }

  onOutputs(listener: (outputs: DictationFlowOutputs) => void): () => void {
    this.outputListeners.add(listener);
    return () => this.outputListeners.delete(listener);
  }

  getState(): RecordingState {
    return this.state;
  }

  // Follows every change of the controller's state: the flow's copy, the time limit and Escape.
  controllerStateChanged(state: RecordingState): void {
    if (state === this.controllerState) return;
    this.controllerState = state;
    this.state = state;
    this.clearMaxDurationTimer();
    if (state === "recording") {
      const secs = this.inputs.usage?.maxSentenceDurationSecs;
      const limit = typeof secs === "number" && secs > 0 ? secs * 1000 : DEFAULT_MAX_RECORDING_MS;
      this.maxDurationTimer = setTimeout(() => {
        this.maxDurationTimer = undefined;
        recordFlowEvent("recording-auto-stop-max-duration");
        void this.toggleDictation();
      }, limit);
    }
    if (this.attached) this.syncEscapeCancel(state);
  }

  // ---- Hotkeys ----

  handleToggleRequested(mode: DictationMode): Promise<void> {
    this.pendingPress = { pressedAt: this.monotonicNow(), startedFromIdle: this.state === "idle", mode };
    return this.toggleDictation(mode);
  }

  handleRecordingReleased(mode: DictationMode): Promise<void> {
    const press = this.pendingPress;
    if (!press || press.mode !== mode) return Promise.resolve();
    this.pendingPress = null;
    if (!press.startedFromIdle || !isPushToTalkHold(press.pressedAt, this.monotonicNow())) return Promise.resolve();
    if (this.inFlight) {
      this.deferredStop = true;
      return Promise.resolve();
    }
    if (this.state === "recording") return this.toggleDictation();
    return Promise.resolve();
  }

  async toggleDictation(mode?: DictationMode): Promise<void> {
    recordFlowEvent("toggle-requested", { authenticated: this.inputs.auth.isAuthenticated, state: this.state });
    if (!this.inputs.auth.isAuthenticated) return;
    if (this.inputs.isCapturingHotkey) {
      recordFlowEvent("toggle-ignored-capturing-hotkey");
      return;
    }
    if (this.inFlight) {
      recordFlowEvent("toggle-ignored-in-flight", { state: this.state });
      return;
    }
    this.inFlight = true;
    this.toggleNumber += 1;
    try {
      if (this.state === "idle") await this.startDictation(mode);
      else if (this.state === "recording") await this.stopDictation();
      else recordFlowEvent("toggle-ignored-transcribing");
    } catch (error) {
      console.warn("Dictation toggle failed", error);
    } finally {
      this.inFlight = false;
      if (this.deferredStop) {
        this.deferredStop = false;
        if (this.state === "recording") await this.toggleDictation();
      }
    }
  }

  // ---- Start ----

  private async startDictation(mode: DictationMode | undefined): Promise<void> {
    recordFlowEvent("toggle-start-recording");
    this.setOutputs({ dictationError: null });
    const number = this.dictationNumber + 1;
    const startContext: Promise<StartContext> = captureStartContext();
    const usage = this.inputs.usage;
    const relay = resolveStreamingRelay(usage?.sttMode, usage?.voiceRelayUrl, dictationDeps().relayBuildSettings());
    const streaming = relay !== null;
    let token: string | null = null;
    if (streaming) {
      try {
        token = await dictationDeps().getAccessToken();
      } catch (error) {
        console.warn("Failed to read the session token for the voice relay", error);
      }
    }
    const snapshot: MicSnapshot = { ...this.mic };
    this.followedDefaultInput = snapshot.label === undefined;
    const sampleRate = await this.inputs.controller.startRecording({
      streamPcm: streaming,
      ...(snapshot.label !== undefined ? { deviceName: snapshot.label } : {}),
      onDeviceFallback: (fallback) => this.onDeviceFallback(fallback, snapshot),
    });
    if (sampleRate === false) {
      this.endSession();
      this.state = "idle";
      return;
    }
    this.dictationNumber = number;
    this.state = "recording";
    const profiles = this.profilesForDictation();
    const taigiEnabled = usage?.taigiVoiceEnabled === true;
    if (relay) {
      this.activeClient?.abort();
      this.lastDeliveredSequence = -1;
      const build = dictationDeps().relayBuildSettings();
      const activeContext = dictationDeps().getStoredActiveContextKey();
      const client = new VoiceRelayClient({
        relayUrl: relay,
        sampleRate,
        language: dictationDeps().normalizeTranscriptionLanguage(this.inputs.settings.language, taigiEnabled),
        ...(token ? { token } : {}),
        ...(activeContext ? { activeContext } : {}),
        startContext: async () => {
          const context = await startContext;
          return { bundleId: context.bundleId, websiteDomain: context.websiteDomain, contextText: context.contextBefore };
        },
        maxConnectAttempts: build.maxConnectAttempts,
        reconnectDelayMs: build.reconnectDelayMs,
        onReconnectAttempt: (attempt, error) =>
          recordFlowEvent("streaming-relay-reconnect", { attempt, error: errorMessage(error) }),
        onTransportEvent: handleRelayTransportEvent,
      });
      this.activeClient = client;
      client.start().catch((error) => {
        console.warn("Razuv relay start failed; will fall back to batch on stop", error);
      });
    }
    const context = await startContext;
    const resolved = resolvePowerProfile(profiles, { bundleId: context.bundleId, websiteDomain: context.websiteDomain });
    const session = startPowerProfileSession({
      settings: this.inputs.settings,
      resolvedProfile: resolved,
      forcedEnhancementMode: mode,
      taigiEnabled,
    });
    this.session = session;
    const dictionaryIds = session.effective.dictionaryIds;
    const names = (dictionaryIds ?? [])
      .map((id) => this.inputs.dictionaries?.find((d) => d.id === id)?.name)
      .filter((name): name is string => typeof name === "string");
    recordFlowEvent("power-profile-session-started", {
      profileId: session.profileId,
      profileName: session.profileName,
      matchSource: session.matchSource,
      bundleId: session.bundleId ?? context.bundleId,
      websiteDomain: session.websiteDomain ?? context.websiteDomain,
      dictionaryIds,
      dictionaryNames: names.length > 0 ? names : undefined,
      effectiveLanguage: session.effective.language,
      pasteAfterTranscription: session.effective.pasteAfterTranscription,
    });
  }

  private profilesForDictation(): PowerProfile[] {
    if (this.profiles.length > 0 && this.inputs.auth.user) return this.profiles;
    const user = this.inputs.auth.user;
    return user ? readCachedPowerProfiles(user.id) : [];
  }

  private onDeviceFallback(fallback: DeviceFallback, snapshot: MicSnapshot): void {
    this.followedDefaultInput = true;
    const { requestedDevice, actualDevice } = fallback;
    const sameChoice =
      this.mic.deviceId === snapshot.deviceId &&
      this.mic.label === snapshot.label &&
      this.mic.revision === snapshot.revision;
    const clearing = this.pendingMicClear;
    const alreadyClearing = clearing && clearing.device === requestedDevice && clearing.revision === snapshot.revision;
    if (sameChoice && requestedDevice === snapshot.label && !alreadyClearing) {
      const pending = { device: requestedDevice, revision: snapshot.revision };
      this.pendingMicClear = pending;
      const display: MicrophoneDisplay = { deviceId: null, deviceLabel: null };
      this.setOutputs({ microphoneDisplay: display });
      const settle = () => {
        if (this.outputs.microphoneDisplay === display) this.setOutputs({ microphoneDisplay: null });
        if (this.pendingMicClear === pending) this.pendingMicClear = null;
      };
      Promise.resolve()
        .then(() => this.inputs.updateSettings({ microphoneDeviceId: null, microphoneDeviceLabel: null }))
        .then(settle, settle);
    }
    if (this.lastFallbackNoticeDevice !== requestedDevice) {
      this.lastFallbackNoticeDevice = requestedDevice;
      const t = this.inputs.t;
      void showNotice({
        title: t("desktop:recording.micFallbackTitle"),
        text: t("desktop:recording.micFallbackMessage", { requestedDevice, actualDevice }),
      }).then((shown) => {
        if (!shown && this.lastFallbackNoticeDevice === requestedDevice) this.lastFallbackNoticeDevice = null;
      });
    }
  }

  // ---- PCM forwarding ----

  private onPcmFrame(payload: { data?: unknown; sequence?: unknown } | undefined): void {
    const client = this.activeClient;
    if (!client || !payload) return;
    if (typeof payload.sequence === "number") {
      const expected = this.lastDeliveredSequence + 1;
      if (payload.sequence !== expected) {
        recordFlowEvent("streaming-pcm-sequence-gap", { expectedSequence: expected, receivedSequence: payload.sequence });
        client.abort();
        this.activeClient = null;
        return;
      }
      this.lastDeliveredSequence = payload.sequence;
    }
    if (typeof payload.data === "string") client.pushFrame(payload.data);
  }

  private releaseClient(client: VoiceRelayClient | null): void {
    if (client && this.activeClient === client) this.activeClient = null;
  }

  private dropClient(client: VoiceRelayClient | null): void {
    client?.abort();
    this.releaseClient(client);
  }

  // ---- Stop ----

  private async stopDictation(): Promise<void> {
    recordFlowEvent("toggle-stop-recording");
    const stopped = this.dictationNumber;
    this.state = "transcribing";
    let client = this.activeClient;
    let stopContext: StopContext;
    let result: StoppedRecording | null;
    try {
      [stopContext, result] = await Promise.all([captureStopContext(), this.inputs.controller.stopRecording()]);
    } catch (error) {
      this.dropClient(client);
      throw error;
    }
    const session =
      this.session ??
      startPowerProfileSession({ settings: this.inputs.settings, resolvedProfile: null, taigiEnabled: this.taigiEnabled() });
    this.session = session;
    recordFlowEvent("toggle-stop-recording-resolved", { hasResult: result !== null });

    if (result && client) {
      const required =
        typeof result.final_pcm_frame_sequence === "number"
          ? result.final_pcm_frame_sequence - 1
          : typeof result.last_pcm_sequence === "number"
            ? result.last_pcm_sequence
            : null;
      if (required !== null) {
        const delivered = await waitForPcmDelivery(() => this.lastDeliveredSequence, required);
        if (!delivered) {
          recordFlowEvent("streaming-pcm-delivery-barrier-timeout", {
            requiredSequence: required,
            receivedSequence: this.lastDeliveredSequence,
          });
          this.dropClient(client);
          client = null;
        }
      }
      // The flow may have dropped the client on a sequence gap while waiting.
      if (client && client !== this.activeClient) client = null;
      if (client && result.final_pcm_frame) client.pushFrame(result.final_pcm_frame);
    }

    if (!result) {
      this.dropClient(client);
      this.endSession();
      this.state = "idle";
      return;
    }

    const evaluation =
      result.silenceDiagnostics ??
      evaluateSilence({ durationMs: (result.duration_secs ?? 0) * 1000, peakDb: result.peakDb, peakRms: result.peakRms });
    const details = silenceFlowDetails(result, evaluation);
    recordFlowEvent("toggle-local-silence-evaluated", details);
    void sendRecordingDiagnostics(result.duration_secs ?? 0, evaluation.peakDb, evaluation.isSilent, evaluation.reason);
    const toggleAtEvaluation = this.toggleNumber;
    const followedDefault = this.followedDefaultInput;

    if (evaluation.isSilent) {
      this.dropClient(client);
      await this.discardFiles(result);
      recordFlowEvent("toggle-local-silence-skipped", details);
      this.state = "idle";
      this.inputs.controller.completeTranscription("");
      this.endSession();
      void this.showSilentNotice(evaluation.reason, followedDefault, stopped, toggleAtEvaluation).catch((error) =>
        console.warn("Failed to show the silent-recording notice", error),
      );
      return;
    }

    try {
      await this.transcribe(client, result, stopContext, session, stopped);
    } finally {
      this.releaseClient(client);
    }
  }

  private async transcribe(
    client: VoiceRelayClient | null,
    result: StoppedRecording,
    stopContext: StopContext,
    session: PowerProfileSession,
    stopped: number,
  ): Promise<void> {
    const effective = session.effective;
    this.setOutputs({ dictationError: null });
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
    try {
      // The history copies the raw recording when there is one; only without it are the bytes needed.
      const transcription = await transcribeRecording(client, result.file_path ?? "", uploadOptions, stopOptions, {
        retainAudio: !result.raw_file_path,
      });
      recordFlowEvent("toggle-transcribe-succeeded", {
        status: transcription.status,
        textLength: transcription.text?.length ?? 0,
      });
      if (transcription.status === "noise" || !transcription.text?.trim()) {
        recordFlowEvent("toggle-backend-noise-skipped");
        await this.discardFiles(result);
        this.state = "idle";
        this.inputs.controller.completeTranscription("");
        this.endSession();
        void showNotice({
          title: this.inputs.t("desktop:recording.noSpeechTitle"),
          text: this.inputs.t("desktop:recording.noSpeechMessage"),
          autoHideMs: NO_SPEECH_NOTICE_MS,
        });
        return;
      }
      const text = transcription.text;
      this.setOutputs({ lastTranscription: text });
      const audio = result.raw_file_path
        ? { audioSourcePath: result.raw_file_path }
        : transcription.localAudioBytes
          ? { audioBytes: transcription.localAudioBytes }
          : {};
      void addHistoryEntry(text, audio)
        .catch((error) => console.warn("Failed to save transcript history entry", error))
        .finally(() => void this.discardFiles(result));
      this.state = "idle";
      this.inputs.controller.completeTranscription(text);
      recordFlowEvent("toggle-transcription-complete", { textLength: text.length });
      void deliverTranscript(
        () => this.dictationNumber === stopped,
        text,
        effective.pasteAfterTranscription,
        stopContext.hadEditableFocusAtStop,
        {
          appName: stopContext.appName,
          bundleId: stopContext.bundleId,
          websiteDomain: stopContext.websiteDomain ?? session.websiteDomain,
        },
      );
      this.endSession();
      void Promise.resolve()
        .then(() => this.inputs.refreshUsage?.())
        .catch(() => undefined);
    } catch (error) {
      void this.discardFiles(result);
      const authMessage = authFailureMessage(error);
      if (authMessage) {
        this.setOutputs({ dictationError: null });
        this.state = "idle";
        this.inputs.controller.failTranscription(authMessage);
        recordFlowEvent("toggle-transcription-failed", { message: authMessage, reason: "auth" });
        this.endSession();
        await this.inputs.auth.forceLogout(authMessage);
        return;
      }
      const message = transcriptionFailureMessage(error);
      this.setOutputs({ dictationError: message });
      this.state = "idle";
      this.inputs.controller.failTranscription(message);
      recordFlowEvent("toggle-transcription-failed", { message });
      this.endSession();
    }
  }

  private async showSilentNotice(
    reason: string,
    followedDefault: boolean,
    stopped: number,
    toggleAtEvaluation: number,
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
    if (this.dictationNumber !== stopped || this.toggleNumber !== toggleAtEvaluation) {
      recordFlowEvent("toggle-local-silence-notice-superseded", { noticeKind: notice.kind });
      return;
    }
    await showNotice({
      title: this.inputs.t(notice.titleKey),
      text: this.inputs.t(notice.messageKey),
      autoHideMs: notice.kind === "no-speech" ? NO_SPEECH_NOTICE_MS : NO_SIGNAL_NOTICE_MS,
    });
  }

  private async discardFiles(result: StoppedRecording): Promise<void> {
    if (result.file_path) await discardRecordingFile(result.file_path);
    if (result.raw_file_path) await discardRecordingFile(result.raw_file_path);
  }

  // ---- Cancel, sign-in, rules ----

  async cancelDictation(): Promise<void> {
    const client = this.activeClient;
    this.activeClient = null;
    client?.abort();
    this.endSession();
    await this.inputs.controller.cancel();
  }

  private endSession(): void {
    this.session = null;
    clearPowerProfileSession();
  }

  private taigiEnabled(): boolean {
    return this.inputs.usage?.taigiVoiceEnabled === true;
  }

  private syncSignIn(): void {
    const { isAuthenticated, user } = this.inputs.auth;
    if (!isAuthenticated || !user) {
      this.profiles = [];
      this.profilesUserId = null;
      this.profilesLoad += 1;
      this.endSession();
      return;
    }
    const load = ++this.profilesLoad;
    this.profilesUserId = user.id;
    loadPowerProfiles(user.id)
      .catch(() => readCachedPowerProfiles(user.id))
      .then((profiles) => {
        if (load === this.profilesLoad && this.profilesUserId === user.id) this.profiles = profiles;
      })
      .catch(() => undefined);
  }

  private syncEscapeCancel(state: RecordingState): void {
    if (state === "recording") {
      invokeCommand("enable_escape_cancel").catch((error) => console.warn("Failed to enable Escape to cancel", error));
      return;
    }
    invokeCommand("disable_escape_cancel")
      .catch((error) => console.warn("Failed to disable Escape to cancel", error))
      .then(() => invokeCommand("hide_escape_cancel_notification"))
      .catch(() => undefined);
  }

  private clearMaxDurationTimer(): void {
    if (this.maxDurationTimer !== undefined) clearTimeout(this.maxDurationTimer);
    this.maxDurationTimer = undefined;
  }

  private listen<T>(event: string, handler: (payload: T) => void): void {
    const pending = listenEvent<T>(event, (e) => handler(e.payload));
    pending.catch((error) => console.warn(`Failed to listen to ${event}`, error));
    this.unlisteners.push(pending);
    this.eventNames.push(event);
  }

  private setOutputs(partial: Partial<DictationFlowOutputs>): void {
    this.outputs = { ...this.outputs, ...partial };
    for (const listener of [...this.outputListeners]) listener(this.outputs);
  }
}
