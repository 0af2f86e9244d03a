// The web side of one recording: wraps start/stop/cancel, collects the level samples the capture
// emits, mirrors the state to the tray and the overlay, and runs the silence check at stop.
import { invokeCommand, listenEvent, type UnlistenFn } from "../shell/bridge";
import { answerRecord, finiteOrNull, isTrue, textOrNull } from "../shell/bridgeAnswers";
import { safeUnlisten } from "../shell/errorReporting";
import { recordFlowEvent } from "../shell/recordingFlowLog";
import { ALREADY_RECORDING, errorMessage, failedWith } from "../shell/bridgeErrors";
import {
  createRecordingStateMachine,
  type RecordingState,
  type RecordingStateEvent,
  type RecordingStateMachine,
} from "./recordingStateMachine";
import { evaluateRecordingLevels, toDecibels, type LevelSample, type SilenceEvaluation } from "./silence";

export const DEVICE_SETTLE_MS = 600;
export const DEVICE_SETTLE_CAP_MS = 1200;
export const ALREADY_RECORDING_SAMPLE_RATE = 16000;

export interface DeviceFallback {
  requestedDevice: string;
  actualDevice: string;
}

export interface StartRecordingOptions {
  streamPcm?: boolean;
  deviceName?: string;
  onDeviceFallback?: (fallback: DeviceFallback) => void;
}

export interface RecordingStartInfo {
  sampleRate: number;
  requestedDevice: string | null;
  selectedDevice: string | null;
  usedFallback: boolean;
}

export interface RecordingResult {
  file_path: string | null;
  raw_file_path: string | null;
  duration_secs: number | null;
  sample_rate: number | null;
  final_pcm_frame: string | null;
  final_pcm_frame_sequence: number | null;
  last_pcm_sequence: number | null;
}

export interface StoppedRecording extends RecordingResult {
  peakRms: number | null;
  peakDb: number | null;
  silenceDiagnostics: SilenceEvaluation;
}

export interface RecordingControllerOptions {
  // The dictation shows its recording in the tray and the overlay; the wizard's practice shows it
  // only in its own page.
  showOutside?: boolean;
  // The dictation takes up a native recording that is already running (one that outlived a reload
  // of the page); the practice cancels it and reports a failed start instead.
  adoptRunningRecording?: boolean;
}

export interface RecordingControllerApi {
  readonly state: RecordingState;
  readonly error: string | null;
  startRecording(options?: StartRecordingOptions): Promise<number | false>;
  stopRecording(): Promise<StoppedRecording | null>;
  cancel(): Promise<void>;
  completeTranscription(text: string): void;
  failTranscription(message: string): void;
  // Calls the listener after every change of `state` or `error`; returns the function that removes it.
  onChange(listener: () => void): () => void;
}

export function deviceSettleDelayMs(lastChange: number | null, requestedAt: number, now: number): number {
  if (lastChange === null) return 0;
  const sinceRequest = Math.max(0, now - requestedAt);
  if (sinceRequest >= DEVICE_SETTLE_CAP_MS) return 0;
  const sinceChange = Math.max(0, now - lastChange);
  if (sinceChange >= DEVICE_SETTLE_MS) return 0;
  return Math.min(DEVICE_SETTLE_MS - sinceChange, DEVICE_SETTLE_CAP_MS - sinceRequest);
}

const startAnswer = answerRecord({
  sample_rate: finiteOrNull,
  requested_device: textOrNull,
  selected_device: textOrNull,
  used_fallback: isTrue,
});

const stopAnswer = answerRecord({
  file_path: textOrNull,
  raw_file_path: textOrNull,
  duration_secs: finiteOrNull,
  sample_rate: finiteOrNull,
  final_pcm_frame: textOrNull,
  final_pcm_frame_sequence: finiteOrNull,
  last_pcm_sequence: finiteOrNull,
});

export function readRecordingStartResult(value: unknown): RecordingStartInfo {
  const record = startAnswer.parse(value);
  return {
    sampleRate: record.sample_rate ?? ALREADY_RECORDING_SAMPLE_RATE,
    requestedDevice: record.requested_device,
    selectedDevice: record.selected_device,
    usedFallback: record.used_fallback,
  };
}

function readRecordingResult(value: unknown): RecordingResult {
  return stopAnswer.parse(value);
}

export function isAlreadyRecordingError(error: unknown): boolean {
  return failedWith(error, ALREADY_RECORDING);
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

type MediaDevicesLike = Pick<EventTarget, "addEventListener" | "removeEventListener">;

function mediaDevices(): MediaDevicesLike | null {
  const devices = (globalThis.navigator as Navigator | undefined)?.mediaDevices as MediaDevicesLike | undefined;
  return devices && typeof devices.addEventListener === "function" ? devices : null;
}

export class RecordingController implements RecordingControllerApi {
  private readonly machine: RecordingStateMachine = createRecordingStateMachine();
  private samples: LevelSample[] = [];
  private startedAt: number | null = null;
  private lastDeviceChange: number | null = null;
  private errorText: string | null = null;
  private disposed = false;
  private readonly changeListeners = new Set<() => void>();
  private readonly teardown: Array<() => void | Promise<void>> = [];
  private readonly showOutside: boolean;
  private readonly adoptRunningRecording: boolean;

  constructor({ showOutside = true, adoptRunningRecording = true }: RecordingControllerOptions = {}) {
    this.showOutside = showOutside;
    this.adoptRunningRecording = adoptRunningRecording;
  }

  get state(): RecordingState {
    return this.machine.getState();
  }

  get error(): string | null {
    return this.errorText;
  }

  // Attaches the listeners and resynchronises with a native recording that outlived a reload.
  attach(): void {
    this.disposed = false;
    const stopMachine = this.machine.subscribe((state, event) => this.onStateChange(state, event));
    this.teardown.push(stopMachine);
    const pendingLevel: Promise<UnlistenFn> = listenEvent<{ rms?: unknown }>("audio-level", (event) =>
      this.onLevel(event.payload?.rms),
    );
    pendingLevel.catch(() => undefined);
    this.teardown.push(() => safeUnlisten(pendingLevel, "audio-level"));
    const devices = mediaDevices();
    if (devices) {
      const onDeviceChange = () => {
        this.lastDeviceChange = Date.now();
      };
      devices.addEventListener("devicechange", onDeviceChange);
      this.teardown.push(() => devices.removeEventListener("devicechange", onDeviceChange));
    }
    this.mirror(this.state);
    if (!this.adoptRunningRecording) return;
    invokeCommand<boolean>("is_recording_active")
      .then((active) => {
        if (this.disposed || active !== true) return;
        this.setError(null);
        if (this.state === "idle") this.machine.send({ type: "START_RECORDING" });
      })
      .catch(() => undefined);
  }

  dispose(): void {
    this.disposed = true;
    for (const step of this.teardown.splice(0)) void step();
    this.changeListeners.clear();
  }

  onChange(listener: () => void): () => void {
    this.changeListeners.add(listener);
    return () => this.changeListeners.delete(listener);
  }

  async startRecording(options: StartRecordingOptions = {}): Promise<number | false> {
    recordFlowEvent("recording-start-requested");
    this.samples = [];
    this.startedAt = null;
    this.setError(null);
    const requestedAt = Date.now();
    let started = false;
    try {
      for (;;) {
        const delay = deviceSettleDelayMs(this.lastDeviceChange, requestedAt, Date.now());
        if (delay <= 0) break;
        await sleep(delay);
      }
      const args: Record<string, unknown> = { streamPcm: options.streamPcm ?? false };
      if (options.deviceName !== undefined) args.deviceName = options.deviceName;
      const answer = await invokeCommand("start_recording", args);
      started = true;
      const info = readRecordingStartResult(answer);
      this.startedAt = Date.now();
      if (
        info.usedFallback &&
        info.requestedDevice &&
        info.selectedDevice &&
        info.requestedDevice !== info.selectedDevice
      ) {
        try {
          options.onDeviceFallback?.({ requestedDevice: info.requestedDevice, actualDevice: info.selectedDevice });
        } catch (error) {
          console.warn("Microphone fallback handler failed", error);
        }
      }
      recordFlowEvent("recording-started", {
        requestedDevice: info.requestedDevice,
        selectedDevice: info.selectedDevice,
        usedFallback: info.usedFallback,
      });
      this.machine.send({ type: "START_RECORDING" });
      return info.sampleRate;
    } catch (error) {
      if (started) {
        // The native recording runs, but this page could not take it up: it must not go on unseen.
        await this.cancelNative();
        if (this.state === "recording") this.machine.send({ type: "CANCEL" });
      } else if (isAlreadyRecordingError(error)) {
        if (this.adoptRunningRecording) {
          this.setError(null);
          if (this.state === "idle") this.machine.send({ type: "START_RECORDING" });
          return ALREADY_RECORDING_SAMPLE_RATE;
        }
        await this.cancelNative();
      }
      this.setError(errorMessage(error));
      recordFlowEvent("recording-start-failed", { error: errorMessage(error) });
      return false;
    }
  }

  async stopRecording(): Promise<StoppedRecording | null> {
    recordFlowEvent("recording-stop-requested");
    this.machine.send({ type: "STOP_RECORDING" });
    if (this.showOutside) {
      try {
        await invokeCommand("set_recording_overlay_mode", { mode: "processing" });
      } catch (error) {
        console.warn("Recording overlay mode sync failed", error);
      }
    }
    let result: RecordingResult;
    try {
      result = readRecordingResult(await invokeCommand("stop_recording"));
    } catch (error) {
      this.setError(errorMessage(error));
      recordFlowEvent("recording-stop-failed", { error: errorMessage(error) });
      this.machine.send({ type: "CANCEL" });
      return null;
    }
    const durationMs = (result.duration_secs ?? 0) * 1000;
    const silence = evaluateRecordingLevels(this.samples, durationMs);
    recordFlowEvent("recording-stop-finished", {
      filePath: result.file_path,
      durationSecs: result.duration_secs,
      peakDb: silence.peakDb,
      totalSampleCount: silence.totalSampleCount,
      analyzedSampleCount: silence.analyzedSampleCount,
      usedEdgeTrim: silence.usedEdgeTrim,
      silenceReason: silence.reason,
      isSilent: silence.isSilent,
    });
    return { ...result, peakRms: silence.peakRms, peakDb: silence.peakDb, silenceDiagnostics: silence };
  }

  async cancel(): Promise<void> {
    await this.cancelNative();
    recordFlowEvent("recording-cancelled");
    this.machine.send({ type: "CANCEL" });
    this.samples = [];
    this.startedAt = null;
  }

  completeTranscription(text: string): void {
    this.machine.send({ type: "TRANSCRIPTION_COMPLETE", text });
  }

  failTranscription(message: string): void {
    this.machine.send({ type: "TRANSCRIPTION_ERROR", error: message });
  }

  private async cancelNative(): Promise<void> {
    try {
      await invokeCommand("cancel_recording");
    } catch {
      // Nothing to cancel, or the native side already cleaned up.
    }
  }

  private onLevel(rms: unknown): void {
    const db = toDecibels(rms);
    if (this.state !== "recording") return;
    const now = Date.now();
    if (this.startedAt === null) this.startedAt = now;
    this.samples.push({ elapsedMs: now - this.startedAt, rms: typeof rms === "number" ? rms : null, db });
  }

  private onStateChange(state: RecordingState, event: RecordingStateEvent): void {
    recordFlowEvent("recording-state-changed", { state, eventType: event.type });
    this.mirror(state);
    this.notify();
  }

  private mirror(state: RecordingState): void {
    if (!this.showOutside) return;
    invokeCommand("set_tray_status", { status: state }).catch(() => undefined);
    const visible = state !== "idle";
    const mode = state === "recording" ? "recording" : state === "transcribing" ? "processing" : null;
    invokeCommand("set_recording_overlay_visible", { visible, mode }).catch((error) => {
      console.warn("Recording overlay visibility sync failed", error);
    });
  }

  private setError(value: string | null): void {
    if (this.errorText === value) return;
    this.errorText = value;
    this.notify();
  }

  private notify(): void {
    for (const listener of [...this.changeListeners]) listener();
  }
}
