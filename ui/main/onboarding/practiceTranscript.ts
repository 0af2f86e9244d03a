// The text of a stopped practice: from the relay when the practice streamed, else (and when the
// relay fails) from the anonymous upload of the recording.
import type { RelaySession, StoppedRecording, VoiceRelayClient } from "../../dictation";
import { transcribeDemoRecording } from "./demoApi";

export type PracticeTranscript = { failed: true } | { failed: false; text: string; noSpeech: boolean };

// Rejects when the upload fails (reading the file, the request, or its answer).
export async function readPracticeTranscript(
  relay: RelaySession,
  client: VoiceRelayClient | null,
  result: StoppedRecording | null,
): Promise<PracticeTranscript> {
  const upload = async (): Promise<PracticeTranscript> =>
    result?.file_path ? { failed: false, text: await transcribeDemoRecording(result.file_path), noSpeech: false } : { failed: true };
  if (!client) return upload();
  try {
    const relayed = await client.stop({ enhancementMode: "formatted" });
    relay.release(client);
    return { failed: false, text: relayed.text.trim(), noSpeech: relayed.status === "noise" };
  } catch {
    relay.drop(client);
    return upload();
  }
}
