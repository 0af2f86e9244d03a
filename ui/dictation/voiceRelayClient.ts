// Streams one dictation's PCM to the voice relay over a WebSocket and returns the final text.
// One client serves one dictation; a failed client never recovers.
import { base64ToBytes } from "./base64";
import { randomUuid } from "../shell/uuid";
import {
  sanitizeCloseReason,
  VOICE_RELAY_ABORTED,
  VOICE_RELAY_ERROR,
  VOICE_RELAY_SOCKET_OPEN_FAILED,
  voiceRelayErrors,
  type TranscriptionResult,
  type VoiceRelayOptions,
  type VoiceRelaySnapshot,
  type VoiceRelayStartContext,
  type VoiceRelayStopOptions,
  type VoiceRelayTransportEventType,
} from "./voiceRelayProtocol";

// The client is the relay's entry point for its users: its vocabulary comes with it.
export * from "./voiceRelayProtocol";

export const READY_TIMEOUT_MS = 15000;
export const FINAL_TIMEOUT_MS = 30000;
export const STOP_ACK_WATCHDOG_MS = 2000;
export const STOP_ACK_CAPABILITY = "stop_ack_v1";

function present(value: string | undefined | null): value is string {
  return typeof value === "string" && value.length > 0;
}

interface Pending<T> {
  resolve(value: T): void;
  reject(error: Error): void;
}

export class VoiceRelayClient {
  readonly clientSessionId = randomUuid();
  private readonly options: VoiceRelayOptions;
  private readonly createdAt = Date.now();
  private socket: WebSocket | null = null;
  private attempt = 0;
  private queue: Uint8Array[] = [];
  private ready = false;
  private stopRequested = false;
  private stopSent = false;
  private finished = false;
  private stopAckCapable = false;
  private terminal: Error | null = null;
  private pendingStart: Pending<void> | null = null;
  private pendingStop: (Pending<TranscriptionResult> & { options: VoiceRelayStopOptions }) | null = null;
  private stopPromise: Promise<TranscriptionResult> | null = null;
  private readyTimer: ReturnType<typeof setTimeout> | undefined;
  private finalTimer: ReturnType<typeof setTimeout> | undefined;
  private watchdog: ReturnType<typeof setTimeout> | undefined;
  private reconnectTimer: ReturnType<typeof setTimeout> | undefined;
  private framesSent = 0;
  private bytesSent = 0;
  private lastBuffered = 0;
  private maxBuffered = 0;
  private times: Partial<Record<
    | "socketCreated"
    | "socketOpened"
    | "ready"
    | "lastInbound"
    | "lastPartial"
    | "stopSent"
    | "stopAck"
    | "final",
    number
  >> = {};
  private lastClose: { code?: number; reason?: string; wasClean?: boolean } = {};

  constructor(options: VoiceRelayOptions) {
    this.options = options;
  }

  get failure(): Error | null {
    return this.terminal;
  }

  start(): Promise<void> {
    if (this.terminal) return Promise.reject(this.terminal);
    return new Promise<void>((resolve, reject) => {
      this.pendingStart = { resolve, reject };
      this.readyTimer = setTimeout(() => {
        this.readyTimer = undefined;
        this.emit("start_timeout");
        this.fail(new Error(voiceRelayErrors.readyTimeout));
      }, READY_TIMEOUT_MS);
      this.connect();
    });
  }

  pushFrame(data: string): void {
    let bytes: Uint8Array;
    try {
      bytes = base64ToBytes(data);
    } catch {
      return;
    }
    if (this.ready && !this.terminal && this.socket && this.socket.readyState === 1) {
      this.send(bytes);
    } else {
      this.queue.push(bytes);
    }
  }

  stop(options: VoiceRelayStopOptions = {}): Promise<TranscriptionResult> {
    if (this.terminal) return Promise.reject(this.terminal);
    if (this.stopPromise) return this.stopPromise;
    this.stopPromise = new Promise<TranscriptionResult>((resolve, reject) => {
      this.pendingStop = { resolve, reject, options };
      this.stopRequested = true;
      this.finalTimer = setTimeout(() => {
        this.finalTimer = undefined;
        this.emit("final_timeout");
        this.fail(new Error(voiceRelayErrors.stopTimeout));
      }, FINAL_TIMEOUT_MS);
      this.trySendStop();
    });
    return this.stopPromise;
  }

  abort(): void {
    if (!this.terminal) this.fail(new Error(VOICE_RELAY_ABORTED));
  }

  private elapsed(): number {
    return Math.max(0, Date.now() - this.createdAt);
  }

  private connect(): void {
    this.attempt += 1;
    if (this.attempt > 1) this.emit("connect_retry");
    let socket: WebSocket;
    try {
      const url = new URL(this.options.relayUrl);
      url.searchParams.set("client_session_id", this.clientSessionId);
      socket = new WebSocket(url.toString());
    } catch (error) {
      this.retryOrFail(error instanceof Error ? error : new Error(VOICE_RELAY_SOCKET_OPEN_FAILED));
      return;
    }
    this.socket = socket;
    this.times.socketCreated = this.elapsed();
    this.emit("socket_created");
    socket.binaryType = "arraybuffer";
    socket.onopen = () => {
      if (this.socket !== socket) return;
      this.times.socketOpened = this.elapsed();
      this.emit("socket_opened");
      void this.sendStart(socket);
    };
    socket.onmessage = (event: MessageEvent) => {
      if (this.socket !== socket) return;
      this.handleMessage(socket, event.data);
    };
    socket.onerror = () => {
      if (this.socket !== socket) return;
      this.emit("socket_error");
      const error = new Error(voiceRelayErrors.connectionError);
      if (this.ready) this.fail(error);
      else this.retryOrFail(error);
    };
    socket.onclose = (event: CloseEvent) => {
      if (this.socket !== socket) return;
      this.lastClose = {
        code: typeof event.code === "number" ? event.code : undefined,
        reason: sanitizeCloseReason(event.reason),
        wasClean: typeof event.wasClean === "boolean" ? event.wasClean : undefined,
      };
      this.emit("socket_closed");
      const error = new Error(voiceRelayErrors.closedBeforeCompleting);
      if (!this.ready && this.pendingStart) {
        this.retryOrFail(error);
      } else if (this.pendingStart || this.pendingStop) {
        this.fail(error);
      } else if (!this.finished && !this.terminal) {
        // Closed after ready with the stop still to come: nothing can be sent any more, so fail
        // now and let the caller fall back instead of waiting for the final timer.
        this.fail(error);
      } else {
        this.socket = null;
      }
    };
  }

  private async sendStart(socket: WebSocket): Promise<void> {
    let context: VoiceRelayStartContext | undefined;
    if (typeof this.options.startContext === "function") {
      try {
        context = await this.options.startContext();
      } catch (error) {
        console.warn("voice relay: start context resolution failed; starting without it", error);
        context = undefined;
      }
    }
    if (this.terminal || this.socket !== socket || socket.readyState !== 1) return;
    const message: Record<string, unknown> = {
      type: "start",
      clientSessionId: this.clientSessionId,
      capabilities: [STOP_ACK_CAPABILITY],
      sampleRate: this.options.sampleRate,
    };
    if (present(this.options.language)) message.language = this.options.language;
    if (present(context?.bundleId)) message.bundleId = context.bundleId;
    if (present(context?.websiteDomain)) message.websiteDomain = context.websiteDomain;
    if (present(context?.contextText)) message.contextText = context.contextText;
    if (present(this.options.token)) message.token = this.options.token;
    if (present(this.options.activeContext)) message.activeContext = this.options.activeContext;
    socket.send(JSON.stringify(message));
  }

  private handleMessage(socket: WebSocket, data: unknown): void {
    this.times.lastInbound = this.elapsed();
    let message: unknown;
    try {
      if (typeof data !== "string") throw new Error("binary frame");
      message = JSON.parse(data);
    } catch {
      this.fail(new Error(voiceRelayErrors.invalidMessage));
      return;
    }
    if (!message || typeof message !== "object") return;
    const record = message as Record<string, unknown>;
    switch (record.type) {
      case "ready":
        this.onReady(socket, record.capabilities);
        break;
      case "partial":
        this.times.lastPartial = this.elapsed();
        break;
      case "stop_ack":
        if (!this.stopSent || this.times.stopAck !== undefined) return;
        this.times.stopAck = this.elapsed();
        this.clearWatchdog();
        this.emit("stop_ack_received");
        break;
      case "final":
        this.onFinal(socket, record.text);
        break;
      case "error": {
        const text = typeof record.message === "string" && record.message ? record.message : VOICE_RELAY_ERROR;
        this.fail(new Error(text));
        break;
      }
      default:
        break;
    }
  }

  private onReady(socket: WebSocket, capabilities: unknown): void {
    if (this.ready) return;
    this.ready = true;
    this.stopAckCapable = Array.isArray(capabilities) && capabilities.includes(STOP_ACK_CAPABILITY);
    this.times.ready = this.elapsed();
    if (this.readyTimer !== undefined) clearTimeout(this.readyTimer);
    this.readyTimer = undefined;
    if (socket.readyState === 1) {
      const queued = this.queue;
      this.queue = [];
      for (const bytes of queued) this.send(bytes);
    }
    const start = this.pendingStart;
    this.pendingStart = null;
    start?.resolve();
    this.emit("ready");
    if (this.stopRequested) this.trySendStop();
  }

  private onFinal(socket: WebSocket, text: unknown): void {
    const stop = this.pendingStop;
    if (!stop) {
      // A final before the stop would drop everything spoken after it: treat the stream as broken
      // so the recording is uploaded instead.
      this.fail(new Error(voiceRelayErrors.invalidMessage));
      return;
    }
    if (this.finalTimer !== undefined) clearTimeout(this.finalTimer);
    this.finalTimer = undefined;
    this.clearWatchdog();
    this.times.final = this.elapsed();
    this.emit("final_received");
    const trimmed = typeof text === "string" ? text.trim() : "";
    this.finished = true;
    this.pendingStop = null;
    stop.resolve(trimmed ? { status: "ok", text: trimmed } : { status: "noise", text: "" });
    try {
      socket.close(1000, "completed");
    } catch {
      // Already closing.
    }
  }

  private trySendStop(): void {
    const socket = this.socket;
    if (!this.ready || this.stopSent || !this.pendingStop || !socket || socket.readyState !== 1) return;
    const options = this.pendingStop.options;
    const message: Record<string, unknown> = { type: "stop" };
    if (present(options.contextBefore)) message.contextBefore = options.contextBefore;
    if (present(options.contextAfter)) message.contextAfter = options.contextAfter;
    if (options.dictionaryIds && options.dictionaryIds.length > 0) message.dictionaryIds = options.dictionaryIds;
    if (present(options.appName)) message.appName = options.appName;
    if (present(options.language)) message.language = options.language;
    if (present(options.enhancementMode)) message.enhancementMode = options.enhancementMode;
    socket.send(JSON.stringify(message));
    this.stopSent = true;
    this.times.stopSent = this.elapsed();
    this.emit("stop_sent");
    if (this.stopAckCapable) {
      this.watchdog = setTimeout(() => {
        this.watchdog = undefined;
        if (this.times.stopAck === undefined) this.emit("stop_ack_delayed");
      }, STOP_ACK_WATCHDOG_MS);
    }
  }

  private send(bytes: Uint8Array): void {
    const socket = this.socket;
    if (!socket) return;
    socket.send(bytes);
    this.framesSent += 1;
    this.bytesSent += bytes.byteLength;
    this.sampleBuffered();
  }

  private sampleBuffered(): void {
    const value = this.socket?.bufferedAmount;
    this.lastBuffered = typeof value === "number" && Number.isFinite(value) && value >= 0 ? value : 0;
    if (this.lastBuffered > this.maxBuffered) this.maxBuffered = this.lastBuffered;
  }

  private retryOrFail(error: Error): void {
    if (this.attempt < Math.max(1, this.options.maxConnectAttempts) && !this.terminal) {
      this.releaseSocket();
      this.reconnectTimer = setTimeout(() => {
        this.reconnectTimer = undefined;
        if (this.terminal || this.ready) return;
        try {
          this.options.onReconnectAttempt?.(this.attempt + 1, error);
        } catch (callbackError) {
          console.warn("voice relay: reconnect callback failed", callbackError);
        }
        this.connect();
      }, this.options.reconnectDelayMs);
      return;
    }
    this.fail(error);
  }

  private fail(error: Error): void {
    if (this.terminal) return;
    this.terminal = error;
    for (const timer of [this.finalTimer, this.watchdog, this.readyTimer, this.reconnectTimer]) {
      if (timer !== undefined) clearTimeout(timer);
    }
    this.finalTimer = this.watchdog = this.readyTimer = this.reconnectTimer = undefined;
    const start = this.pendingStart;
    const stop = this.pendingStop;
    this.pendingStart = null;
    this.pendingStop = null;
    start?.reject(error);
    stop?.reject(error);
    this.releaseSocket();
  }

  private releaseSocket(): void {
    const socket = this.socket;
    this.socket = null;
    if (!socket) return;
    try {
      socket.close();
    } catch {
      // Nothing more to do with a socket that cannot close.
    }
  }

  private clearWatchdog(): void {
    if (this.watchdog !== undefined) clearTimeout(this.watchdog);
    this.watchdog = undefined;
  }

  private snapshot(): VoiceRelaySnapshot {
    this.sampleBuffered();
    const t = this.times;
    const snap: VoiceRelaySnapshot = {
      clientSessionId: this.clientSessionId,
      elapsedMs: this.elapsed(),
      connectAttempt: this.attempt,
      readyState: this.socket ? this.socket.readyState : null,
      framesSent: this.framesSent,
      bytesSent: this.bytesSent,
      bufferedAmount: this.lastBuffered,
      maxBufferedAmount: this.maxBuffered,
      pendingFrames: this.queue.length,
    };
    if (t.socketCreated !== undefined) snap.socketCreatedElapsedMs = t.socketCreated;
    if (t.socketOpened !== undefined) snap.socketOpenedElapsedMs = t.socketOpened;
    if (t.ready !== undefined) snap.readyElapsedMs = t.ready;
    if (t.lastInbound !== undefined) snap.lastInboundElapsedMs = t.lastInbound;
    if (t.lastPartial !== undefined) snap.lastPartialElapsedMs = t.lastPartial;
    if (t.stopSent !== undefined) snap.stopSentElapsedMs = t.stopSent;
    if (t.stopAck !== undefined) snap.stopAckElapsedMs = t.stopAck;
    if (t.stopAck !== undefined && t.stopSent !== undefined) {
      snap.stopAckLatencyMs = Math.max(0, t.stopAck - t.stopSent);
    }
    if (t.final !== undefined) snap.finalElapsedMs = t.final;
    if (this.lastClose.code !== undefined) snap.closeCode = this.lastClose.code;
    if (this.lastClose.reason !== undefined) snap.closeReason = this.lastClose.reason;
    if (this.lastClose.wasClean !== undefined) snap.closeWasClean = this.lastClose.wasClean;
    return snap;
  }

  private emit(type: VoiceRelayTransportEventType): void {
    const callback = this.options.onTransportEvent;
    if (!callback) return;
    try {
      callback({ type, occurredAtMs: Date.now(), snapshot: this.snapshot() });
    } catch (error) {
      console.warn("voice relay: transport diagnostics callback failed", error);
    }
  }
}
