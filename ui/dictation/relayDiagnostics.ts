// Fans every transport event of the relay client out to the flow log, the native log file and,
// for the anomalies, the error-reporting service.
import { invokeCommand } from "../shell/bridge";
import { recordFlowEvent } from "../shell/recordingFlowLog";
import type { DictationServices } from "./services";
import type { VoiceRelayTransportEvent } from "./voiceRelayClient";

export function relayDiagnosticRecord(event: VoiceRelayTransportEvent): Record<string, unknown> {
  const record: Record<string, unknown> = { eventType: event.type, occurredAtMs: event.occurredAtMs };
  for (const [key, value] of Object.entries(event.snapshot)) {
    if (value === undefined) continue;
    if (value === null && key !== "readyState") continue;
    record[key] = value;
  }
  return record;
}

export async function sendRelayDiagnostics(event: VoiceRelayTransportEvent): Promise<void> {
  try {
    await invokeCommand("log_voice_relay_diagnostics", { event: relayDiagnosticRecord(event) });
  } catch (error) {
    console.warn("Failed to persist voice relay diagnostics", error);
  }
}

export function handleRelayTransportEvent(
  event: VoiceRelayTransportEvent,
  report: DictationServices["reportRelayTransportAnomaly"],
): void {
  recordFlowEvent("streaming-transport-diagnostic", { eventType: event.type, ...event.snapshot });
  void sendRelayDiagnostics(event);
  Promise.resolve()
    .then(() => report(event))
    .catch((error) => console.warn("Failed to report voice relay anomaly", error));
}
