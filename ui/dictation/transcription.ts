// Turns a stopped recording into text: through the relay client when one streamed it, otherwise
// (and whenever the stream failed) by uploading the processed WAV file.
import { invokeCommand } from "../shell/bridge";
import { byteList } from "../shell/bridgeAnswers";
import { recordFlowEvent } from "../shell/recordingFlowLog";
import type { DictationServices, UploadClient } from "./services";
import { errorMessage } from "../shell/bridgeErrors";
import { discardRecordingFile } from "./steps";
import {
  voiceRelayErrors,
  type TranscriptionResult,
  type VoiceRelayClient,
  type VoiceRelayStopOptions,
} from "./voiceRelayClient";

export const UPLOAD_TIMEOUT_MS = 60000;
export const DEFAULT_UPLOAD_FILENAME = "recording.wav";
export const DEFAULT_UPLOAD_LANGUAGE = "zh";
export const TRANSCRIPTIONS_PATH = "/api/v1/transcriptions";
export const FALLBACK_REASON_HEADER = "X-Vumo-Streaming-Fallback-Reason";

export type StreamingFallbackReason =
  | "ready_timeout"
  | "stop_timeout"
  | "connection_error"
  | "closed_before_final"
  | "invalid_response"
  | "relay_error";

export interface TranscriptionOptions {
  language?: string;
  enhancementMode?: string;
  dictionaryId?: number;
  dictionaryIds?: number[];
  contextBefore?: string;
  contextAfter?: string;
  appName?: string;
  bundleId?: string;
  matchedProfileId?: number;
  matchedProfileSource?: string;
  websiteDomain?: string;
  streamingFallbackReason?: StreamingFallbackReason;
}

export interface UploadTranscriptionOptions {
  filename?: string;
  language?: string;
  dictionaryId?: number;
  dictionaryIds?: number[];
  contextBefore?: string;
  contextAfter?: string;
  appName?: string;
  enhancementMode?: string;
  bundleId?: string;
  matchedProfileId?: number;
  matchedProfileSource?: string;
  websiteDomain?: string;
  requestHeaders?: Record<string, string>;
  timeoutMs?: number;
  signal?: AbortSignal;
}

function nonEmpty(value: string | undefined): value is string {
  return typeof value === "string" && value.length > 0;
}

export function uploadTranscription(
  client: UploadClient,
  audio: Blob,
  options: UploadTranscriptionOptions = {},
): Promise<TranscriptionResult> {
  const form = new FormData();
  form.append("audio", audio, options.filename || DEFAULT_UPLOAD_FILENAME);
  form.append("language", options.language || DEFAULT_UPLOAD_LANGUAGE);
  if (options.dictionaryId !== undefined && options.dictionaryId !== null) {
    form.append("dictionaryId", String(options.dictionaryId));
  }
  for (const id of options.dictionaryIds ?? []) form.append("dictionaryIds", String(id));
  if (nonEmpty(options.contextBefore)) form.append("contextBefore", options.contextBefore);
  if (nonEmpty(options.contextAfter)) form.append("contextAfter", options.contextAfter);
  if (nonEmpty(options.appName)) form.append("appName", options.appName);
  if (nonEmpty(options.enhancementMode)) form.append("enhancementMode", options.enhancementMode);
  if (nonEmpty(options.bundleId)) form.append("bundleId", options.bundleId);
  if (options.matchedProfileId !== undefined && options.matchedProfileId !== null) {
    form.append("matchedProfileId", String(options.matchedProfileId));
  }
  if (nonEmpty(options.matchedProfileSource)) form.append("matchedProfileSource", options.matchedProfileSource);
  if (nonEmpty(options.websiteDomain)) form.append("websiteDomain", options.websiteDomain);
  return client.upload<TranscriptionResult>(TRANSCRIPTIONS_PATH, form, {
    headers: options.requestHeaders,
    timeoutMs: options.timeoutMs,
    ...(options.signal ? { signal: options.signal } : {}),
    retryOnStaleActiveContext: true,
  });
}

// The history keeps the bytes, but they must never travel with the result when it is serialised.
export function attachLocalAudioBytes(result: TranscriptionResult, bytes: Uint8Array): TranscriptionResult {
  Object.defineProperty(result, "localAudioBytes", {
    value: bytes,
    enumerable: false,
    configurable: true,
    writable: true,
  });
  return result;
}

async function readRecordingBytes(filePath: string): Promise<Uint8Array> {
  const value = byteList.safeParse(await invokeCommand<unknown>("read_recording_file", { filePath }));
  if (!value.success) throw new Error("Recording file answer is not a byte list");
  return Uint8Array.from(value.data);
}

export function recordingFileName(filePath: string): string {
  const name = filePath.slice(filePath.lastIndexOf("/") + 1);
  return name || DEFAULT_UPLOAD_FILENAME;
}

// What the upload needs of the seam.
export type UploadServices = Pick<DictationServices, "uploadClient" | "recordingFlowDebugHeaders">;

// The dictation was withdrawn while its words were on the way (its account signed out): nothing
// more is sent, and no upload takes over from the relay.
export class TranscriptionWithdrawnError extends Error {
  constructor() {
    super("The transcription was withdrawn");
    this.name = "TranscriptionWithdrawnError";
  }
}

function throwIfWithdrawn(signal: AbortSignal | undefined): void {
  if (signal?.aborted) throw new TranscriptionWithdrawnError();
}

export async function transcribeBatch(
  services: UploadServices,
  filePath: string,
  options: TranscriptionOptions = {},
  signal?: AbortSignal,
): Promise<TranscriptionResult> {
  const bytes = await readRecordingBytes(filePath);
  try {
    throwIfWithdrawn(signal);
    const blob = new Blob([bytes as Uint8Array<ArrayBuffer>], { type: "audio/wav" });
    const headers: Record<string, string> = { ...(services.recordingFlowDebugHeaders() ?? {}) };
    if (options.streamingFallbackReason) headers[FALLBACK_REASON_HEADER] = options.streamingFallbackReason;
    const uploadOptions: UploadTranscriptionOptions = {
      filename: recordingFileName(filePath),
      language: options.language,
      timeoutMs: UPLOAD_TIMEOUT_MS,
      ...(signal ? { signal } : {}),
    };
    if (Object.keys(headers).length > 0) uploadOptions.requestHeaders = headers;
    if (options.dictionaryId !== undefined) uploadOptions.dictionaryId = options.dictionaryId;
    if (options.dictionaryIds && options.dictionaryIds.length > 0) uploadOptions.dictionaryIds = options.dictionaryIds;
    for (const key of [
      "contextBefore",
      "contextAfter",
      "appName",
      "bundleId",
      "matchedProfileSource",
      "websiteDomain",
      "enhancementMode",
    ] as const) {
      if (nonEmpty(options[key])) uploadOptions[key] = options[key];
    }
    if (options.matchedProfileId !== undefined) uploadOptions.matchedProfileId = options.matchedProfileId;
    let result: TranscriptionResult;
    try {
      result = await uploadTranscription(services.uploadClient, blob, uploadOptions);
    } catch (error) {
      throwIfWithdrawn(signal);
      throw error;
    }
    throwIfWithdrawn(signal);
    return attachLocalAudioBytes(result, bytes);
  } finally {
    await discardRecordingFile(filePath);
  }
}

export function streamingFallbackReason(error: unknown): StreamingFallbackReason {
  switch (errorMessage(error)) {
    case voiceRelayErrors.readyTimeout:
      return "ready_timeout";
    case voiceRelayErrors.stopTimeout:
      return "stop_timeout";
    case voiceRelayErrors.connectionError:
      return "connection_error";
    case voiceRelayErrors.closedBeforeCompleting:
      return "closed_before_final";
    case voiceRelayErrors.invalidMessage:
      return "invalid_response";
    default:
      return "relay_error";
  }
}

// `retainAudio` false skips reading the streamed recording back for the history, for a caller that
// keeps another copy of the audio (the raw recording) anyway. `signal` withdraws the transcription:
// the relay is closed or the upload aborted, and the call rejects with TranscriptionWithdrawnError.
export async function transcribeRecording(
  services: UploadServices,
  client: VoiceRelayClient | null,
  filePath: string,
  uploadOptions: TranscriptionOptions,
  stopOptions: VoiceRelayStopOptions,
  { retainAudio = true, signal }: { retainAudio?: boolean; signal?: AbortSignal } = {},
): Promise<TranscriptionResult> {
  throwIfWithdrawn(signal);
  if (!client) return transcribeBatch(services, filePath, uploadOptions, signal);
  let result: TranscriptionResult;
  const closeRelay = () => client.abort();
  signal?.addEventListener("abort", closeRelay, { once: true });
  try {
    result = await client.stop(stopOptions);
  } catch (error) {
    throwIfWithdrawn(signal);
    console.warn("[voice] streaming relay failed — falling back to batch", error);
    recordFlowEvent("streaming-fallback-to-batch", { error: errorMessage(error) });
    return transcribeBatch(
      services,
      filePath,
      { ...uploadOptions, streamingFallbackReason: streamingFallbackReason(error) },
      signal,
    );
  } finally {
    signal?.removeEventListener("abort", closeRelay);
  }
  throwIfWithdrawn(signal);
  // No file (the disk could not hold it): the entry keeps the words alone.
  if (!retainAudio || !filePath) return result;
  try {
    attachLocalAudioBytes(result, await readRecordingBytes(filePath));
  } catch (error) {
    console.warn("Failed to retain streaming audio for history feedback", error);
  }
  return result;
}
