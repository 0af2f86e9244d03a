// POST /api/v1/dictation-feedback: one transcript's feedback, as JSON, or as a multipart form with
// the entry's audio first. The send gives up after a time-out so the dialog never waits forever.
import type { ApiClient } from "../../../shell/api";

export interface DictationFeedback {
  message: string;
  transcriptText: string;
  entryCreatedAt: string;
  appVersion: string;
  osVersion: string;
  uiLocale: string;
  audioFile?: { blob: Blob; filename?: string };
}

export const FEEDBACK_TIMEOUT_MS = 30_000;
const PATH = "/api/v1/dictation-feedback";

export class FeedbackTimeoutError extends Error {
  constructor(readonly timeoutMs: number) {
    super(`Sending feedback timed out after ${timeoutMs}ms`);
    this.name = "FeedbackTimeoutError";
  }
}

function fields(feedback: DictationFeedback) {
  const { message, transcriptText, entryCreatedAt, appVersion, osVersion, uiLocale } = feedback;
  return { message, transcriptText, entryCreatedAt, appVersion, osVersion, uiLocale };
}

export function feedbackForm(feedback: DictationFeedback): FormData {
  const form = new FormData();
  if (feedback.audioFile) form.append("audio", feedback.audioFile.blob, feedback.audioFile.filename ?? "dictation.wav");
  for (const [name, value] of Object.entries(fields(feedback))) {
    if (value !== undefined) form.append(name, String(value));
  }
  return form;
}

export async function submitDictationFeedback(
  client: ApiClient,
  feedback: DictationFeedback,
  timeoutMs: number = FEEDBACK_TIMEOUT_MS,
): Promise<unknown> {
  const controller = new AbortController();
  let timer: ReturnType<typeof setTimeout> | undefined;
  // The time-out wins even over a transport that ignores the abort.
  const timeout = new Promise<never>((_resolve, reject) => {
    timer = setTimeout(() => {
      controller.abort();
      reject(new FeedbackTimeoutError(timeoutMs));
    }, timeoutMs);
  });
  const sending = feedback.audioFile
    ? client.upload(PATH, feedbackForm(feedback), { signal: controller.signal })
    : client.request(PATH, { method: "POST", body: JSON.stringify(fields(feedback)), signal: controller.signal });
  try {
    return await Promise.race([sending, timeout]);
  } finally {
    clearTimeout(timer);
    sending.catch(() => undefined);
  }
}
