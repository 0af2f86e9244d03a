// The streaming side of one dictation: the relay client, the PCM frames forwarded to it in
// sequence (a gap drops the stream, the upload takes over), and the delivery barrier at stop that
// waits for the frames the recorder sent before its final one.
import { recordFlowEvent } from "../shell/recordingFlowLog";
import { errorMessage } from "../shell/bridgeErrors";
import type { StoppedRecording } from "./recordingController";
import { handleRelayTransportEvent } from "./relayDiagnostics";
import type { DictationServices } from "./services";
import { waitForPcmDelivery, type StartContext } from "./steps";
import { VoiceRelayClient } from "./voiceRelayClient";

// What a stream needs of the dictation's services.
export type RelayServices = Pick<
  DictationServices,
  "relayBuildSettings" | "getStoredActiveContextKey" | "reportRelayTransportAnomaly"
>;

export interface RelayStart {
  relayUrl: string;
  sampleRate: number;
  // Left out, the relay detects the language; without a start context the start message carries
  // no application or text before the caret.
  language?: string;
  token: string | null;
  startContext?: Promise<StartContext>;
}

export class RelaySession {
  private client: VoiceRelayClient | null = null;
  private lastDeliveredSequence = -1;

  constructor(private readonly services: () => RelayServices) {}

  // The client of the dictation in progress, or null once it was dropped or released.
  get active(): VoiceRelayClient | null {
    return this.client;
  }

  open({ relayUrl, sampleRate, language, token, startContext }: RelayStart): void {
    this.client?.abort();
    this.lastDeliveredSequence = -1;
    const services = this.services();
    const build = services.relayBuildSettings();
    const activeContext = services.getStoredActiveContextKey();
    const client = new VoiceRelayClient({
      relayUrl,
      sampleRate,
      ...(language ? { language } : {}),
      ...(token ? { token } : {}),
      ...(activeContext ? { activeContext } : {}),
      ...(startContext
        ? {
            startContext: async () => {
              const context = await startContext;
              return { bundleId: context.bundleId, websiteDomain: context.websiteDomain, contextText: context.contextBefore };
            },
          }
        : {}),
      maxConnectAttempts: build.maxConnectAttempts,
      reconnectDelayMs: build.reconnectDelayMs,
      onReconnectAttempt: (attempt, error) =>
        recordFlowEvent("streaming-relay-reconnect", { attempt, error: errorMessage(error) }),
      onTransportEvent: (event) => handleRelayTransportEvent(event, this.services().reportRelayTransportAnomaly),
    });
    this.client = client;
    client.start().catch((error) => {
      console.warn("Razuv relay start failed; will fall back to batch on stop", error);
    });
  }

  onPcmFrame(payload: { data?: unknown; sequence?: unknown } | undefined): void {
    const client = this.client;
    if (!client || !payload) return;
    if (typeof payload.sequence === "number") {
      const expected = this.lastDeliveredSequence + 1;
      if (payload.sequence !== expected) {
        recordFlowEvent("streaming-pcm-sequence-gap", { expectedSequence: expected, receivedSequence: payload.sequence });
        client.abort();
        this.client = null;
        return;
      }
      this.lastDeliveredSequence = payload.sequence;
    }
    if (typeof payload.data === "string") client.pushFrame(payload.data);
  }

  // Waits until every frame before the final one has reached the client, then hands it the final
  // frame. Returns the client still fit to finish the stream, or null when the barrier timed out
  // or a sequence gap dropped it meanwhile.
  async finishFrames(client: VoiceRelayClient, result: StoppedRecording): Promise<VoiceRelayClient | null> {
    const required =
      typeof result.final_pcm_frame_sequence === "number"
        ? result.final_pcm_frame_sequence - 1
        : typeof result.last_pcm_sequence === "number"
          ? result.last_pcm_sequence
          : null;
    let kept: VoiceRelayClient | null = client;
    if (required !== null) {
      const delivered = await waitForPcmDelivery(() => this.lastDeliveredSequence, required);
      if (!delivered) {
        recordFlowEvent("streaming-pcm-delivery-barrier-timeout", {
          requiredSequence: required,
          receivedSequence: this.lastDeliveredSequence,
        });
        this.drop(kept);
        kept = null;
      }
    }
    if (kept && kept !== this.client) kept = null;
    if (kept && result.final_pcm_frame) kept.pushFrame(result.final_pcm_frame);
    return kept;
  }

  // Forgets the client once its dictation is done with it (a newer one may have replaced it).
  release(client: VoiceRelayClient | null): void {
    if (client && this.client === client) this.client = null;
  }

  drop(client: VoiceRelayClient | null): void {
    client?.abort();
    this.release(client);
  }

  cancel(): void {
    const client = this.client;
    this.client = null;
    client?.abort();
  }
}
