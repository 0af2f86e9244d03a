// The voice relay's vocabulary: the error texts, the options of a stream and of its stop, the
// result, the transport events the client reports, and the choice of relay settings.

const CLOSE_REASON_LIMIT = 120;

export const voiceRelayErrors = {
  readyTimeout: "voice relay ready timed out",
  stopTimeout: "voice relay stop timed out",
  connectionError: "voice relay connection error",
  closedBeforeCompleting: "voice relay closed before completing",
  invalidMessage: "voice relay sent an invalid message",
} as const;
export const VOICE_RELAY_ABORTED = "voice relay aborted";
export const VOICE_RELAY_SOCKET_OPEN_FAILED = "failed to open voice relay socket";
export const VOICE_RELAY_ERROR = "voice relay error";

export interface VoiceRelayStartContext {
  bundleId?: string;
  websiteDomain?: string;
  contextText?: string;
}

export type VoiceRelayTransportEventType =
  | "socket_created"
  | "socket_opened"
  | "connect_retry"
  | "ready"
  | "stop_sent"
  | "stop_ack_received"
  | "stop_ack_delayed"
  | "final_received"
  | "socket_error"
  | "socket_closed"
  | "start_timeout"
  | "final_timeout";

export interface VoiceRelaySnapshot {
  clientSessionId: string;
  elapsedMs: number;
  connectAttempt: number;
  readyState: number | null;
  framesSent: number;
  bytesSent: number;
  bufferedAmount: number;
  maxBufferedAmount: number;
  pendingFrames: number;
  socketCreatedElapsedMs?: number;
  socketOpenedElapsedMs?: number;
  readyElapsedMs?: number;
  lastInboundElapsedMs?: number;
  lastPartialElapsedMs?: number;
  stopSentElapsedMs?: number;
  stopAckElapsedMs?: number;
  stopAckLatencyMs?: number;
  finalElapsedMs?: number;
  closeCode?: number;
  closeReason?: string;
  closeWasClean?: boolean;
}

export interface VoiceRelayTransportEvent {
  type: VoiceRelayTransportEventType;
  occurredAtMs: number;
  snapshot: VoiceRelaySnapshot;
}

export interface VoiceRelayOptions {
  relayUrl: string;
  sampleRate: number;
  language?: string;
  token?: string;
  activeContext?: string;
  startContext?: () => Promise<VoiceRelayStartContext>;
  maxConnectAttempts: number;
  reconnectDelayMs: number;
  onReconnectAttempt?: (attempt: number, error: Error) => void;
  onTransportEvent?: (event: VoiceRelayTransportEvent) => void;
}

export interface VoiceRelayStopOptions {
  contextBefore?: string;
  contextAfter?: string;
  dictionaryIds?: number[];
  appName?: string;
  language?: string;
  enhancementMode?: string;
}

export interface TranscriptionResult {
  status: "ok" | "noise";
  text: string;
  localAudioBytes?: Uint8Array;
}

export function resolveVoiceRelayConfig(
  serverSttMode: string | null | undefined,
  serverRelayUrl: string | null | undefined,
  buildRelayUrl: string,
): { enabled: boolean; relayUrl: string } {
  const server = typeof serverRelayUrl === "string" ? serverRelayUrl.trim() : "";
  return { enabled: serverSttMode === "realtime", relayUrl: server || buildRelayUrl };
}

export function sanitizeCloseReason(reason: string | null | undefined): string | undefined {
  if (!reason) return undefined;
  const cut = reason.trim().slice(0, CLOSE_REASON_LIMIT);
  return /^[A-Za-z0-9 _.:/-]+$/.test(cut) ? cut : "redacted_non_ascii";
}
