// Turns the dictation hotkeys into dictations: start, stop, silence check, then the transcript's
// outcome. One flow per main window, alive as long as its page; the hook in useDictationFlow.ts
// feeds it the window's inputs, which carry the flow's effects too. The relay stream, the
// microphone fallback and the outcome each live in a module of their own.
import { invokeCommand, listenEvent, type UnlistenFn } from "../shell/bridge";
import { safeUnlisten } from "../shell/errorReporting";
import { recordFlowEvent } from "../shell/recordingFlowLog";
import { normalizeTranscriptionLanguage } from "../shell/settings";
import {
  clearPowerProfileSession,
  onPowerProfilesChanged,
  resolvePowerProfile,
  SignedInRules,
  startPowerProfileSession,
  takeStoredPowerProfileSession,
  withKnownDictionaries,
  type PowerProfileSession,
} from "../integration/rules";
import type { DictationFlowInputs, DictationFlowOutputs, DictationMode } from "./flowTypes";
import { MicrophoneFallback } from "./microphoneFallback";
import type { StoppedRecording } from "./recordingController";
import type { RecordingState } from "./recordingStateMachine";
import { RelaySession } from "./relaySession";
import { resolveStreamingRelay } from "./relayUrlPolicy";
import type { TranscriptionLanguage } from "./services";
import { evaluateSilence, silenceLogDetails } from "./silence";
import { captureStartContext, captureStopContext, sendRecordingDiagnostics, type StartContext, type StopContext } from "./steps";
import {
  discardFiles,
  endWithdrawnDictation,
  showSilentNotice,
  transcribeAndDeliver,
  type OutcomeHost,
  type TranscriptionEnd,
} from "./transcriptOutcome";
import { showNotice } from "./output";

export type { DictationAuth, DictationFlowInputs, DictationFlowOutputs, DictationMode } from "./flowTypes";
export type { MicrophoneDisplay, Translate } from "./microphoneFallback";
export { NO_SIGNAL_NOTICE_MS, NO_SPEECH_NOTICE_MS } from "./transcriptOutcome";

export const PUSH_TO_TALK_HOLD_MS = 300;
export const DEFAULT_MAX_RECORDING_MS = 180000;
export const MIC_DISCONNECTED_NOTICE_MS = 5000;

export function isPushToTalkHold(pressedAt: number, releasedAt: number): boolean {
  return releasedAt - pressedAt >= PUSH_TO_TALK_HOLD_MS;
}

interface PendingPress {
  pressedAt: number;
  startedFromIdle: boolean;
  mode: DictationMode | undefined;
}

// Who a dictation belongs to, and the switch that withdraws it.
interface Owner {
  accountId: string;
  withdraw: AbortController;
}

function ownerOf(user: { id: number | string }): Owner {
  return { accountId: String(user.id), withdraw: new AbortController() };
}

export class DictationFlow {
  private inputs: DictationFlowInputs;
  private outputs: DictationFlowOutputs = { dictationError: null, lastTranscription: null, microphoneDisplay: null };
  private readonly outputListeners = new Set<(outputs: DictationFlowOutputs) => void>();
  private readonly monotonicNow: () => number;

  // The controller's state as last followed: its changes arm the time limit and Escape.
  private followedState: RecordingState | null = null;
  private inFlight = false;
  private deferredStop = false;
  // A chord arrived while the press's own start was still running: withdraw once it has run.
  private deferredWithdraw = false;
  private pendingPress: PendingPress | null = null;
  private dictationNumber = 0;
  private toggleNumber = 0;
  private readonly relay = new RelaySession(() => this.inputs.services);
  private readonly microphone: MicrophoneFallback;
  private readonly outcomeHost: OutcomeHost = {
    inputs: () => this.inputs,
    setOutputs: (partial) => this.setOutputs(partial),
    endTranscription: (outcome) => this.endTranscription(outcome),
  };
  private session: PowerProfileSession | null = null;
  // The dictation from its start until its words are delivered, and the account that started it.
  private owner: Owner | null = null;
  private readonly rules = new SignedInRules();
  private maxDurationTimer: ReturnType<typeof setTimeout> | undefined;
  private readonly unlisteners: Array<Promise<UnlistenFn>> = [];
  private readonly eventNames: string[] = [];
  private attached = false;
  private stopFollowingController: (() => void) | null = null;
  private stopFollowingRules: (() => void) | null = null;

  constructor(inputs: DictationFlowInputs, options: { monotonicNow?: () => number } = {}) {
    this.inputs = inputs;
    this.monotonicNow = options.monotonicNow ?? (() => performance.now());
    this.microphone = new MicrophoneFallback(inputs.settings, () => ({
      updateSettings: (partial) => this.inputs.updateSettings(partial),
      t: this.inputs.t,
      display: () => this.outputs.microphoneDisplay,
      setDisplay: (microphoneDisplay) => this.setOutputs({ microphoneDisplay }),
    }));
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
    this.listen("recording-trigger-chorded", () => this.handleTriggerChorded("faithful"));
    this.listen("recording-formatted-trigger-chorded", () => this.handleTriggerChorded("formatted"));
    this.listen<{ data?: unknown; sequence?: unknown }>("audio-pcm-frame", (payload) => this.relay.onPcmFrame(payload));
    this.listen("recording-cancel-requested", () => void this.cancelDictation());
    this.listen("recording-device-disconnected", () => void this.handleDeviceDisconnected());
    this.followController();
    this.syncSignIn();
    // Profiles changed in the profiles view apply from the next dictation on, not the next sign-in.
    this.stopFollowingRules = onPowerProfilesChanged(() => this.syncSignIn());
  }

  dispose(): void {
    this.attached = false;
    // A later attach (the page's effects may run twice) resynchronises Escape and the time limit.
    this.followedState = null;
    this.stopFollowingController?.();
    this.stopFollowingController = null;
    this.stopFollowingRules?.();
    this.stopFollowingRules = null;
    this.clearMaxDurationTimer();
    this.unlisteners.splice(0).forEach((pending, i) => void safeUnlisten(pending, this.eventNames[i]));
    this.eventNames.length = 0;
    this.outputListeners.clear();
  }

  setInputs(next: DictationFlowInputs): void {
    const previous = this.inputs;
    this.inputs = next;
    this.microphone.followSettings(next.settings);
    if (previous.auth.isAuthenticated !== next.auth.isAuthenticated || previous.auth.user !== next.auth.user) {
      this.syncSignIn();
    }
    if (next.controller !== previous.controller && this.attached) this.followController();
    else if (next.controller.state !== this.followedState) this.controllerStateChanged(next.controller.state);
  }

  forgetMicrophoneFallbackNotice(): void {
    this.microphone.forgetNoticeDevice();
  }

  getOutputs(): DictationFlowOutputs {
    return this.outputs;
  }

  onOutputs(listener: (outputs: DictationFlowOutputs) => void): () => void {
    this.outputListeners.add(listener);
    return () => this.outputListeners.delete(listener);
  }

  // The recording's state is the controller's; the flow keeps no copy of it.
  getState(): RecordingState {
    return this.inputs.controller.state;
  }

  private get state(): RecordingState {
    return this.inputs.controller.state;
  }

  private followController(): void {
    this.stopFollowingController?.();
    const controller = this.inputs.controller;
    this.stopFollowingController = controller.onChange(() => this.controllerStateChanged(controller.state));
    this.controllerStateChanged(controller.state);
  }

  // Follows every change of the controller's state: the time limit and Escape.
  controllerStateChanged(state: RecordingState): void {
    if (state === this.followedState) return;
    this.followedState = state;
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

  // The microphone went away: the native side has already ended the recording with what it
  // captured, and the stop collects that as if the user had stopped.
  handleDeviceDisconnected(): Promise<void> {
    recordFlowEvent("recording-device-disconnected", { state: this.state });
    const t = this.inputs.t;
    void showNotice({
      title: t("desktop:recording.micDisconnectedTitle"),
      text: t("desktop:recording.micDisconnectedMessage"),
      autoHideMs: MIC_DISCONNECTED_NOTICE_MS,
    });
    if (this.inFlight) {
      this.deferredStop = true;
      return Promise.resolve();
    }
    if (this.state === "recording") return this.toggleDictation();
    return Promise.resolve();
  }

  // Another key joined a held modifier trigger (Right Ctrl+C): the press was no dictation, so the
  // recording it started is withdrawn without a result or a notice.
  handleTriggerChorded(mode: DictationMode): Promise<void> {
    const press = this.pendingPress;
    if (!press || press.mode !== mode) return Promise.resolve();
    this.pendingPress = null;
    if (!press.startedFromIdle) return Promise.resolve();
    recordFlowEvent("toggle-withdrawn-chord");
    if (this.inFlight) {
      this.deferredWithdraw = true;
      return Promise.resolve();
    }
    if (this.state === "recording") return this.cancelDictation();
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
      if (this.deferredWithdraw) {
        this.deferredWithdraw = false;
        this.deferredStop = false;
        if (this.state === "recording") await this.cancelDictation();
      }
      if (this.deferredStop) {
        this.deferredStop = false;
        if (this.state === "recording") await this.toggleDictation();
      }
    }
  }

  // ---- Start ----

  private async startDictation(mode: DictationMode | undefined): Promise<void> {
    const user = this.inputs.auth.user;
    if (!user) return;
    recordFlowEvent("toggle-start-recording");
    const owner = ownerOf(user);
    this.owner = owner;
    this.setOutputs({ dictationError: null });
    const number = this.dictationNumber + 1;
    const startContext: Promise<StartContext> = captureStartContext();
    const usage = this.inputs.usage;
    const services = this.inputs.services;
    const relay = resolveStreamingRelay(usage?.sttMode, usage?.voiceRelayUrl, services.relayBuildSettings());
    const streaming = relay !== null;
    let token: string | null = null;
    if (streaming) {
      try {
        token = await services.getAccessToken();
      } catch (error) {
        console.warn("Failed to read the session token for the voice relay", error);
      }
    }
    const snapshot = this.microphone.beginDictation();
    const sampleRate = await this.inputs.controller.startRecording({
      streamPcm: streaming,
      ...(snapshot.label !== undefined ? { deviceName: snapshot.label } : {}),
      onDeviceFallback: (fallback) => this.microphone.onDeviceFallback(fallback, snapshot),
    });
    if (sampleRate === false) {
      if (this.owner === owner) this.owner = null;
      this.endSession();
      this.showRecordingFailure();
      return;
    }
    this.dictationNumber = number;
    if (owner.withdraw.signal.aborted) {
      // The account signed out while the microphone was starting.
      await this.cancelDictation();
      return;
    }
    const profiles = this.rules.forDictation(this.inputs.auth.user);
    const taigiEnabled = usage?.taigiVoiceEnabled === true;
    if (relay) {
      this.relay.open({
        relayUrl: relay,
        sampleRate,
        language: normalizeTranscriptionLanguage(this.inputs.settings.language as TranscriptionLanguage, taigiEnabled),
        token,
        startContext,
      });
    }
    const context = await startContext;
    const resolved = withKnownDictionaries(
      resolvePowerProfile(profiles, { bundleId: context.bundleId, websiteDomain: context.websiteDomain }),
      this.inputs.dictionaries,
    );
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

  // The main window may be hidden: a recording that could not start or be saved (a full disk, no
  // microphone) is also told in a notice, with the controller's error.
  private showRecordingFailure(): void {
    const error = this.inputs.controller.error;
    if (!error) return;
    void showNotice({ title: this.inputs.t("desktop:recording.recordingFailedTitle"), text: error });
  }

  // ---- Stop ----

  private async stopDictation(): Promise<void> {
    recordFlowEvent("toggle-stop-recording");
    const stopped = this.dictationNumber;
    // A recording this flow did not start (the controller was already recording) belongs to the
    // account signed in now.
    const user = this.inputs.auth.user;
    this.owner ??= user ? ownerOf(user) : null;
    const owner = this.owner;
    try {
      await this.stopOwnedDictation(stopped, owner);
    } finally {
      if (this.owner === owner) this.owner = null;
    }
  }

  private async stopOwnedDictation(stopped: number, owner: Owner | null): Promise<void> {
    let client = this.relay.active;
    let stopContext: StopContext;
    let result: StoppedRecording | null;
    try {
      [stopContext, result] = await Promise.all([captureStopContext(), this.inputs.controller.stopRecording()]);
    } catch (error) {
      this.relay.drop(client);
      throw error;
    }
    const session =
      this.session ??
      startPowerProfileSession({ settings: this.inputs.settings, resolvedProfile: null, taigiEnabled: this.taigiEnabled() });
    this.session = session;
    recordFlowEvent("toggle-stop-recording-resolved", { hasResult: result !== null });

    if (result && client) client = await this.relay.finishFrames(client, result);

    if (!result) {
      this.relay.drop(client);
      this.endSession();
      this.showRecordingFailure();
      return;
    }
    if (!owner || owner.withdraw.signal.aborted) {
      this.relay.drop(client);
      await endWithdrawnDictation(this.outcomeHost, result);
      return;
    }

    const evaluation =
      result.silenceDiagnostics ??
      evaluateSilence({ durationMs: (result.duration_secs ?? 0) * 1000, peakDb: result.peakDb, peakRms: result.peakRms });
    const details = silenceLogDetails(result.duration_secs, evaluation);
    recordFlowEvent("toggle-local-silence-evaluated", details);
    void sendRecordingDiagnostics(result.duration_secs ?? 0, evaluation.peakDb, evaluation.isSilent, evaluation.reason);
    const toggleAtEvaluation = this.toggleNumber;
    const followedDefault = this.microphone.followedDefaultInput;

    if (evaluation.isSilent) {
      this.relay.drop(client);
      await discardFiles(result);
      recordFlowEvent("toggle-local-silence-skipped", details);
      this.endTranscription({ text: "" });
      const isCurrent = () => this.dictationNumber === stopped && this.toggleNumber === toggleAtEvaluation;
      void showSilentNotice(this.outcomeHost, evaluation.reason, followedDefault, isCurrent).catch((error) =>
        console.warn("Failed to show the silent-recording notice", error),
      );
      return;
    }

    try {
      const isCurrent = () => this.dictationNumber === stopped;
      await transcribeAndDeliver(this.outcomeHost, client, result, stopContext, session, isCurrent, {
        accountId: owner.accountId,
        signal: owner.withdraw.signal,
      });
    } finally {
      this.relay.release(client);
    }
  }

  // ---- Cancel, sign-in, rules ----

  async cancelDictation(): Promise<void> {
    if (this.state !== "transcribing") this.owner = null;
    this.relay.cancel();
    this.endSession();
    await this.inputs.controller.cancel();
  }

  private endSession(): void {
    this.session = null;
    clearPowerProfileSession();
  }

  // The transcription ended: the controller goes back to idle and the rule session ends.
  private endTranscription(outcome: TranscriptionEnd): void {
    if ("error" in outcome) this.inputs.controller.failTranscription(outcome.error);
    else this.inputs.controller.completeTranscription(outcome.text);
    this.endSession();
  }

  private taigiEnabled(): boolean {
    return this.inputs.usage?.taigiVoiceEnabled === true;
  }

  private syncSignIn(): void {
    const { isAuthenticated, user } = this.inputs.auth;
    const signedIn = isAuthenticated && user ? user : null;
    this.withdrawForeignDictation(signedIn ? String(signedIn.id) : null);
    this.rules.follow(signedIn);
    if (!signedIn) this.endSession();
  }

  // A dictation belongs to the account that started it. When that account is no longer the one
  // signed in, its recording is withdrawn and its words, when they come, are stored and pasted for
  // nobody.
  private withdrawForeignDictation(account: string | null): void {
    const owner = this.owner;
    if (!owner || owner.accountId === account) return;
    recordFlowEvent("dictation-withdrawn-signed-out", { state: this.state });
    owner.withdraw.abort();
    if (this.state !== "recording") return;
    if (this.inFlight) this.deferredWithdraw = true;
    else void this.cancelDictation();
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
