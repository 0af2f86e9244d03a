// What the dictation flow uses of the application shell and the sign-in: the recording-flow log,
// error reports, build settings, the settings record's language rule, the signed-in API client
// and the session token. Each entry is a small typed adapter so the flow can be pointed at the
// shell's modules (or at fakes in tests) with `setDictationDeps`.
import { getStoredActiveContextKey } from "../shell/api/activeContextStore";
import { apiClient } from "../shell/api/instances";
import { sessionTokenStorage } from "../shell/auth/authSessionStore";
import { classifyAuthError } from "../shell/auth/session";
import type { UnlistenFn } from "../shell/bridge";
import {
  buildSettings,
  isTruthyFlag,
  resolveVoiceRelayUrl,
  voiceRelayMaxConnectAttempts,
  voiceRelayReconnectDelayMs,
} from "../shell/buildSettings";
import {
  reportPasteFallback as shellReportPasteFallback,
  reportRelayTransportAnomaly as shellReportRelayTransportAnomaly,
  safeUnlisten as shellSafeUnlisten,
} from "../shell/errorReporting";
import { normalizeTranscriptionLanguage as shellNormalizeTranscriptionLanguage } from "../shell/settings";
import {
  getRecordingFlowEvents as shellGetRecordingFlowEvents,
  recordFlowEvent as shellRecordFlowEvent,
  recordingFlowDebugHeaders as shellRecordingFlowDebugHeaders,
} from "../shell/recordingFlowLog";

export type FlowDetails = Record<string, unknown>;

export interface RecordingFlowEvent {
  type: string;
  timestamp: number;
  details: FlowDetails;
}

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

export interface DictationDeps {
  recordFlowEvent(type: string, details?: FlowDetails): RecordingFlowEvent;
  getRecordingFlowEvents(): RecordingFlowEvent[];
  recordingFlowDebugHeaders(): Record<string, string> | undefined;
  safeUnlisten(pending: Promise<UnlistenFn> | UnlistenFn, eventName: string): Promise<void>;
  reportPasteFallback(input: PasteFallbackInput): Promise<void>;
  reportRelayTransportAnomaly(event: unknown): Promise<void>;
  relayBuildSettings(): RelayBuildSettings;
  normalizeTranscriptionLanguage(language: string, taigiEnabled: boolean): string;
  apiClient(): UploadClient;
  classifyAuthError(error: unknown): "unauthorized" | "deactivated" | null;
  getAccessToken(): Promise<string | null>;
  getStoredActiveContextKey(): string | null;
}

const builtinDeps: DictationDeps = {
  recordFlowEvent: shellRecordFlowEvent,
  getRecordingFlowEvents: shellGetRecordingFlowEvents,
  recordingFlowDebugHeaders: shellRecordingFlowDebugHeaders,
  safeUnlisten: shellSafeUnlisten,
  reportPasteFallback: shellReportPasteFallback,
  reportRelayTransportAnomaly: (event) =>
    shellReportRelayTransportAnomaly(event as Parameters<typeof shellReportRelayTransportAnomaly>[0]),
  relayBuildSettings: () => ({
    relayUrl: resolveVoiceRelayUrl(buildSettings),
    production: buildSettings.production,
    allowLocal: isTruthyFlag(buildSettings.allowLocalApiInBuild),
    maxConnectAttempts: voiceRelayMaxConnectAttempts,
    reconnectDelayMs: voiceRelayReconnectDelayMs,
  }),
  normalizeTranscriptionLanguage: (language, taigiEnabled) =>
    shellNormalizeTranscriptionLanguage(language as TranscriptionLanguage, taigiEnabled),
  apiClient: () => apiClient,
  classifyAuthError,
  getAccessToken: () => sessionTokenStorage.getAccessToken(),
  getStoredActiveContextKey,
};

let deps: DictationDeps = { ...builtinDeps };

export function setDictationDeps(overrides: Partial<DictationDeps> | null): void {
  deps = overrides ? { ...deps, ...overrides } : { ...builtinDeps };
}

export function dictationDeps(): DictationDeps {
  return deps;
}

export const recordFlowEvent = (type: string, details?: FlowDetails) => deps.recordFlowEvent(type, details ?? {});
export const getRecordingFlowEvents = () => deps.getRecordingFlowEvents();
export const safeUnlisten = (pending: Promise<UnlistenFn> | UnlistenFn, eventName: string) =>
  deps.safeUnlisten(pending, eventName);
