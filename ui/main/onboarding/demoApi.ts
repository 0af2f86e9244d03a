// The cloud side of the practice dictation, without sign-in: a short-lived demo token for the
// relay, and the anonymous upload of a finished recording.
import { z } from "zod";
import { anonymousApiClient, ApiError, type ApiClient } from "../../shell/api";
import { invokeParsed, byteList } from "../../shell/bridgeAnswers";

// A token request that hangs would leave the practice button dead; past this the practice goes
// on without streaming, as after any other token failure.
export const DEMO_TOKEN_TIMEOUT_MS = 5000;
export const DEMO_UPLOAD_TIMEOUT_MS = 30000;

const tokenAnswer = z.object({ token: z.string(), relayUrl: z.string() });
export type DemoToken = z.infer<typeof tokenAnswer>;
const demoAnswer = z.object({ demo: z.object({ text: z.string().nullish() }) });

export async function requestVoiceDemoToken(client: ApiClient = anonymousApiClient): Promise<DemoToken> {
  const controller = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => {
      controller.abort();
      reject(new Error(`Request timed out after ${DEMO_TOKEN_TIMEOUT_MS}ms`));
    }, DEMO_TOKEN_TIMEOUT_MS);
  });
  try {
    const answer = await Promise.race([
      client.request<unknown>("/api/v1/voice-demo/token", { method: "POST", signal: controller.signal }),
      timeout,
    ]);
    return tokenAnswer.parse(answer);
  } finally {
    clearTimeout(timer);
  }
}

export function uploadAnonymousDemo(
  client: ApiClient,
  blob: Blob,
  { filename = "recording.webm", timeoutMs }: { filename?: string; timeoutMs?: number } = {},
): Promise<unknown> {
  const form = new FormData();
  form.append("audio", blob, filename);
  return client.upload<unknown>("/api/v1/anonymous-demos", form, timeoutMs ? { timeoutMs } : {});
}

export async function transcribeDemoRecording(filePath: string): Promise<string> {
  const bytes = await invokeParsed("read_recording_file", byteList, { filePath });
  const blob = new Blob([Uint8Array.from(bytes)], { type: "audio/wav" });
  const answer = demoAnswer.parse(
    await uploadAnonymousDemo(anonymousApiClient, blob, { filename: "recording.wav", timeoutMs: DEMO_UPLOAD_TIMEOUT_MS }),
  );
  return (answer.demo.text ?? "").trim();
}

export type DemoErrorKind = "rateLimited" | "generic";

export function classifyDemoError(error: unknown): DemoErrorKind {
  if (!(error instanceof ApiError)) return "generic";
  if (error.status === 429) return "rateLimited";
  const body = error.body;
  if (body && typeof body === "object" && (body as Record<string, unknown>).error === "rate_limited") return "rateLimited";
  return "generic";
}
