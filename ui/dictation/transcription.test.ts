import type { UploadOptions } from "./services";
import { FakeBridge } from "./testSupport";
import { streamingFallbackReason, transcribeBatch, transcribeRecording, type UploadServices } from "./transcription";
import type { VoiceRelayClient } from "./voiceRelayClient";

interface Upload {
  path: string;
  form: FormData;
  options: UploadOptions;
}

let bridge: FakeBridge;
let uploads: Upload[];
let answer: () => Promise<unknown>;
let services: UploadServices;

beforeEach(() => {
  uploads = [];
  answer = async () => ({ status: "ok", text: "hello" });
  bridge = new FakeBridge().on("read_recording_file", () => [82, 73, 70, 70]);
  services = {
    uploadClient: {
      upload: async <T,>(path: string, form: FormData, options: UploadOptions = {}) => {
        uploads.push({ path, form, options });
        return (await answer()) as T;
      },
    },
    recordingFlowDebugHeaders: () => undefined,
  };
});
afterEach(() => {
  bridge.dispose();
});

function fields(form: FormData): Array<[string, string]> {
  return [...form.entries()].map(([key, value]) => [key, typeof value === "string" ? value : `file:${(value as File).name}`]);
}

describe("transcribeBatch", () => {
  it("uploads the WAV with the form fields in order and keeps the bytes hidden", async () => {
    const result = await transcribeBatch(services, "/data/recordings/recording-1.wav", {
      enhancementMode: "formatted",
      dictionaryIds: [3, 5],
      contextBefore: "",
      contextAfter: "after",
      appName: "Editor",
      bundleId: "org.gtk.Editor",
      matchedProfileId: 0,
      matchedProfileSource: "app",
      websiteDomain: "",
    });
    expect(uploads).toHaveLength(1);
    expect(uploads[0].path).toBe("/api/v1/transcriptions");
    expect(fields(uploads[0].form)).toEqual([
      ["audio", "file:recording-1.wav"],
      ["language", "zh"],
      ["dictionaryIds", "3"],
      ["dictionaryIds", "5"],
      ["contextAfter", "after"],
      ["appName", "Editor"],
      ["enhancementMode", "formatted"],
      ["bundleId", "org.gtk.Editor"],
      ["matchedProfileId", "0"],
      ["matchedProfileSource", "app"],
    ]);
    expect((uploads[0].form.get("audio") as File).type).toBe("audio/wav");
    expect(uploads[0].options).toEqual({ headers: undefined, timeoutMs: 60000, retryOnStaleActiveContext: true });
    expect(result).toEqual({ status: "ok", text: "hello" });
    expect(Array.from(result.localAudioBytes!)).toEqual([82, 73, 70, 70]);
    expect(JSON.stringify(result)).not.toContain("localAudioBytes");
    expect(bridge.callsOf("delete_recording_file")).toEqual([{ filePath: "/data/recordings/recording-1.wav" }]);
  });

  it("names the file recording.wav when the path ends in a slash, and sends both headers", async () => {
    services.recordingFlowDebugHeaders = () => ({ "X-Vumo-Recording-Flow-Debug": "1" });
    await transcribeBatch(services, "/data/recordings/", { language: "auto", streamingFallbackReason: "ready_timeout" });
    expect(fields(uploads[0].form).slice(0, 2)).toEqual([
      ["audio", "file:recording.wav"],
      ["language", "auto"],
    ]);
    expect(uploads[0].options.headers).toEqual({
      "X-Vumo-Recording-Flow-Debug": "1",
      "X-Vumo-Streaming-Fallback-Reason": "ready_timeout",
    });
  });

  it("deletes the file after a failed upload, and keeps it when it could not be read", async () => {
    answer = async () => {
      throw new Error("API error: 500 Internal Server Error");
    };
    await expect(transcribeBatch(services, "/r/a.wav")).rejects.toThrow("API error: 500");
    expect(bridge.callsOf("delete_recording_file")).toEqual([{ filePath: "/r/a.wav" }]);
    bridge.on("read_recording_file", () => {
      throw "Failed to read recording file";
    });
    await expect(transcribeBatch(services, "/r/b.wav")).rejects.toBe("Failed to read recording file");
    expect(bridge.callsOf("delete_recording_file")).toHaveLength(1);
  });
});

describe("streamingFallbackReason", () => {
  it.each([
    ["voice relay ready timed out", "ready_timeout"],
    ["voice relay stop timed out", "stop_timeout"],
    ["voice relay connection error", "connection_error"],
    ["voice relay closed before completing", "closed_before_final"],
    ["voice relay sent an invalid message", "invalid_response"],
    ["voice relay aborted", "relay_error"],
    ["quota exceeded", "relay_error"],
  ])("%s -> %s", (message, reason) => {
    expect(streamingFallbackReason(new Error(message))).toBe(reason);
  });
});

describe("transcribeRecording", () => {
  const relay = (stop: () => Promise<unknown>) => ({ stop }) as unknown as VoiceRelayClient;

  it("uses the relay's answer without uploading, and keeps the file for the flow", async () => {
    const result = await transcribeRecording(services, relay(async () => ({ status: "noise", text: "" })), "/r/s.wav", {}, {});
    expect(result).toEqual({ status: "noise", text: "" });
    expect(result.localAudioBytes).toHaveLength(4);
    expect(uploads).toHaveLength(0);
    expect(bridge.callsOf("delete_recording_file")).toHaveLength(0);
  });

  it("skips reading the file back when the caller keeps the audio otherwise", async () => {
    const result = await transcribeRecording(services, relay(async () => ({ status: "ok", text: "hi" })), "/r/s.wav", {}, {}, {
      retainAudio: false,
    });
    expect(result.localAudioBytes).toBeUndefined();
    expect(bridge.callsOf("read_recording_file")).toEqual([]);
  });

  it("uploads with the fallback reason when the relay failed", async () => {
    const failing = relay(async () => {
      throw new Error("voice relay closed before completing");
    });
    const result = await transcribeRecording(services, failing, "/r/s.wav", { language: "auto" }, {});
    expect(result.text).toBe("hello");
    expect(uploads[0].options.headers).toEqual({ "X-Vumo-Streaming-Fallback-Reason": "closed_before_final" });
  });

  it("uploads without a header when there is no relay client", async () => {
    await transcribeRecording(services, null, "/r/s.wav", {}, {});
    expect(uploads[0].options.headers).toBeUndefined();
  });
});
