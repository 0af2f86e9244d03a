import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { apiClient } from "../../../shell/api";
import { fakeDesktop, fakeFetch, jsonResponse } from "../../../shell/api/fakeNetwork";
import { setBridgeTransport } from "../../../shell/bridge";
import { FeedbackTimeoutError, submitDictationFeedback, type DictationFeedback } from "./feedbackApi";

const feedback: DictationFeedback = {
  message: "It heard 15",
  transcriptText: "15",
  entryCreatedAt: "2026-12-16T09:00:00.000Z",
  appVersion: "1.3.3",
  osVersion: "Mozilla/5.0",
  uiLocale: "zh-TW",
};

beforeEach(() => {
  fakeDesktop({ "auth-store.json": { "auth-session": { user: { id: 1, email: "a@b.co" }, token: { type: "bearer", value: "t" } } } });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  setBridgeTransport(null);
});

describe("submitDictationFeedback", () => {
  it("sends JSON in field order without audio, and a multipart form with the audio first with it", async () => {
    const network = fakeFetch({ "POST /api/v1/dictation-feedback": () => jsonResponse(201, { received: true }) });
    vi.stubGlobal("fetch", network.fetchFn);
    await submitDictationFeedback(apiClient, feedback);
    const wav = new Blob([new Uint8Array([82, 73, 70, 70])], { type: "audio/wav" });
    await submitDictationFeedback(apiClient, { ...feedback, audioFile: { blob: wav, filename: "vumo-dictation-e1.wav" } });
    await submitDictationFeedback(apiClient, { ...feedback, audioFile: { blob: wav } });

    const [json, multipart, unnamed] = network.seen;
    expect(json.headers["content-type"]).toBe("application/json");
    expect(json.headers.authorization).toBe("Bearer t");
    expect(Object.keys(json.body as object)).toEqual(["message", "transcriptText", "entryCreatedAt", "appVersion", "osVersion", "uiLocale"]);
    expect(json.body).toMatchObject({ message: "It heard 15", uiLocale: "zh-TW" });

    const form = multipart.body as FormData;
    expect(multipart.headers["content-type"]).toBeUndefined(); // the transport adds the boundary
    expect([...form.keys()]).toEqual(["audio", "message", "transcriptText", "entryCreatedAt", "appVersion", "osVersion", "uiLocale"]);
    const audio = form.get("audio") as File;
    expect([audio.name, audio.type, audio.size]).toEqual(["vumo-dictation-e1.wav", "audio/wav", 4]);
    expect(form.get("transcriptText")).toBe("15");
    expect(((unnamed.body as FormData).get("audio") as File).name).toBe("dictation.wav");
  });

  it("rejects with the service's error, and gives up with a time-out error when no answer comes", async () => {
    vi.stubGlobal("fetch", fakeFetch({ "POST /api/v1/dictation-feedback": () => jsonResponse(400, { error: "message is required" }) }).fetchFn);
    await expect(submitDictationFeedback(apiClient, feedback)).rejects.toMatchObject({ status: 400 });

    vi.useFakeTimers();
    const hanging = (_url: string, init: RequestInit = {}) =>
      new Promise<Response>((_resolve, reject) => init.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError"))));
    vi.stubGlobal("fetch", hanging);
    for (const sent of [feedback, { ...feedback, audioFile: { blob: new Blob(["RIFF"]) } }]) {
      const pending = submitDictationFeedback(apiClient, sent, 5000);
      const outcome = expect(pending).rejects.toBeInstanceOf(FeedbackTimeoutError);
      await vi.advanceTimersByTimeAsync(5000);
      await outcome;
    }
  });
});
