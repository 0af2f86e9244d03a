// What the dictation asks of the web UI around it: the API client, the session token, the build,
// error reporting and the history. The flow receives these with its inputs; the main window
// composes them from the shell's modules and its own history store, and the wizard's practice has
// a set of its own. The native side is not reached through here: the dictation's modules call the
// commands and events through the bridge (`invokeCommand`, `listenEvent`), which tests replace at
// its transport.
import { getStoredActiveContextKey } from "../shell/api/activeContextStore";
import { apiClient } from "../shell/api/instances";
import { sessionTokenStorage } from "../shell/auth/authSessionStore";
import {
  buildSettings,
  isTruthyFlag,
  resolveVoiceRelayUrl,
  voiceRelayMaxConnectAttempts,
  voiceRelayReconnectDelayMs,
} from "../shell/buildSettings";
import { reportPasteFallback, reportRelayTransportAnomaly } from "../shell/errorReporting";
import { recordingFlowDebugHeaders, type RecordingFlowEvent } from "../shell/recordingFlowLog";
import type { VoiceRelayTransportEvent } from "./voiceRelayClient";

export type TranscriptionLanguage = "zh" | "en" | "auto" | "taigi";
export type EnhancementMode = "faithful" | "formatted";

// The fields of the settings record that the dictation reads.
export interface DictationSettings {
  language: TranscriptionLanguage | string;
  enhancementMode: EnhancementMode | string;
  pasteAfterTranscription: boolean;
  microphoneDeviceId: string | null;
  microphoneDeviceLabel: string | null;
}

export interface VoiceUsage {
  sttMode?: string | null;
  voiceRelayUrl?: string | null;
  taigiVoiceEnabled?: boolean | null;
  maxSentenceDurationSecs?: number | null;
  defaultEnhancementMode?: string | null;
}

export interface UploadOptions {
  timeoutMs?: number;
  headers?: Record<string, string>;
  signal?: AbortSignal;
  retryOnStaleActiveContext?: boolean;
}

export interface UploadClient {
  upload<T = unknown>(path: string, formData: FormData, options?: UploadOptions): Promise<T>;
}

export interface PasteFallbackInput {
  reason: "timeout" | "error";
  transcriptionLength: number;
  errorMessage?: string;
  focusedApp?: { appName?: string; bundleId?: string; websiteDomain?: string };
  recordingFlowEvents: RecordingFlowEvent[];
}

export interface RelayBuildSettings {
  // The build's relay URL (the development default when the build sets none).
  relayUrl: string;
  production: boolean;
  // The build's allow-local flag: a production build may then use a local address.
  allowLocal: boolean;
  maxConnectAttempts: number;
  reconnectDelayMs: number;
}

// What a history entry is made of besides its text: the audio it keeps (a copy of the raw
// recording, or the bytes the relay took) and the account whose dictation it was, which must still
// be signed in when the entry is stored.
export interface HistoryEntrySource {
  audioSourcePath?: string;
  audioBytes?: Uint8Array;
  accountId: string;
}

export interface DictationServices {
  uploadClient: UploadClient;
  recordingFlowDebugHeaders(): Record<string, string> | undefined;
  getAccessToken(): Promise<string | null>;
  getStoredActiveContextKey(): string | null;
  relayBuildSettings(): RelayBuildSettings;
  reportPasteFallback(input: PasteFallbackInput): Promise<void>;
  reportRelayTransportAnomaly(event: VoiceRelayTransportEvent): Promise<void>;
  saveHistoryEntry(text: string, source: HistoryEntrySource): Promise<unknown>;
}

// Everything but the history, from the shell's modules.
export const shellDictationServices: Omit<DictationServices, "saveHistoryEntry"> = {
  uploadClient: apiClient,
  recordingFlowDebugHeaders,
  getAccessToken: () => sessionTokenStorage.getAccessToken(),
  getStoredActiveContextKey,
  relayBuildSettings: () => ({
    relayUrl: resolveVoiceRelayUrl(buildSettings),
    production: buildSettings.production,
    allowLocal: isTruthyFlag(buildSettings.allowLocalApiInBuild),
    maxConnectAttempts: voiceRelayMaxConnectAttempts,
    reconnectDelayMs: voiceRelayReconnectDelayMs,
  }),
  reportPasteFallback,
  reportRelayTransportAnomaly: (event) =>
    reportRelayTransportAnomaly(event as unknown as Parameters<typeof reportRelayTransportAnomaly>[0]),
};
