import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { bytesToBase64 } from "../../dictation/base64";
import { FakeBridge, FakeWebSocket } from "../../dictation/testSupport";
import { fakeFetch, jsonResponse, type Route, type SeenRequest } from "../../shell/api/fakeNetwork";
import { usePracticeDictation } from "./usePracticeDictation";

const FILE = "/data/recordings/practice.wav";
let bridge: FakeBridge;
let seen: SeenRequest[];
let stopResult: Record<string, unknown>;


function serve(routes: Record<string, Route | Route[]>) {
  const network = fakeFetch(routes);
  seen = network.seen;
  vi.stubGlobal("fetch", network.fetchFn);
}

const token = () => jsonResponse(200, { token: "demo-1", relayUrl: "ws://127.0.0.1:13399" });
const uploaded = (text: string) => () => jsonResponse(200, { demo: { text } });

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  FakeWebSocket.reset();
  vi.stubGlobal("WebSocket", FakeWebSocket);
  stopResult = { file_path: FILE, raw_file_path: null, final_pcm_frame: null, final_pcm_frame_sequence: null, last_pcm_sequence: null };
  bridge = new FakeBridge()
    .on("get_desktop_runtime_info", () => ({ version: "1.3.3", target: "linux", arch: "x86_64" }))
    .on("start_recording", () => ({ sample_rate: 16000 }))
    .on("stop_recording", () => stopResult)
    .on("read_recording_file", () => [82, 73, 70, 70]);
});
afterEach(() => {
  bridge.dispose();
  window.localStorage.clear();
  vi.unstubAllGlobals();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function settle(ms = 0) {
  await act(() => vi.advanceTimersByTimeAsync(ms));
}

function mount(active = true) {
  const onSuccess = vi.fn();
  const hook = renderHook((props: { active: boolean }) => usePracticeDictation({ active: props.active, onSuccess }), {
    initialProps: { active },
  });
  return { ...hook, onSuccess };
}

async function toggle(result: { current: { toggle(): void } }) {
  act(() => result.current.toggle());
  await settle();
}

function openRelay() {
  const socket = FakeWebSocket.latest();
  socket.open();
  socket.receive({ type: "ready", capabilities: ["stop_ack_v1"] });
  return socket;
}

describe("usePracticeDictation", () => {
  it("records without streaming after a failed token request and takes the upload's text", async () => {
    serve({
      "POST /api/v1/voice-demo/token": () => jsonResponse(500, { error: "boom" }),
      "POST /api/v1/anonymous-demos": uploaded("  Pick up the package.  "),
    });
    const { result, onSuccess } = mount();
    await toggle(result);
    expect(result.current.phase).toBe("recording");
    expect(bridge.callsOf("start_recording")).toEqual([{ streamPcm: false }]);
    await toggle(result);
    expect(result.current).toMatchObject({ phase: "done", text: "Pick up the package.", errorKind: null });
    expect(onSuccess).toHaveBeenCalledTimes(1);
    const upload = seen.find((r) => r.url.endsWith("/api/v1/anonymous-demos"))!;
    expect(upload.headers.authorization).toBeUndefined();
    expect(upload.headers["client-info"]).toBeTruthy();
    const audio = (upload.body as FormData).get("audio") as File;
    expect([audio.name, audio.type]).toEqual(["recording.wav", "audio/wav"]);
    expect(bridge.callsOf("delete_recording_file")).toEqual([{ filePath: FILE }]);
    // Never the history, a paste or the overlay.
    expect(bridge.commands().filter((c) => /sql|paste|overlay|copy/.test(c))).toEqual([]);
  });

  it.each([
    ["HTTP 429", () => jsonResponse(429, { error: "slow down" })],
    ["the body error rate_limited", () => jsonResponse(403, { error: "rate_limited" })],
  ])("ends at once with rateLimited on %s, recording nothing", async (_name, answer) => {
    serve({ "POST /api/v1/voice-demo/token": answer });
    const { result } = mount();
    await toggle(result);
    expect(result.current).toMatchObject({ phase: "error", errorKind: "rateLimited" });
    expect(bridge.callsOf("start_recording")).toEqual([]);
  });

  it.each([
    ["an upload refused with 429", "rateLimited", () => jsonResponse(429, {})],
    ["an empty text", "noSpeech", uploaded("   ")],
    ["a response without demo", "generic", () => jsonResponse(200, { text: "x" })],
  ])("reports %s as %s", async (_name, kind, answer) => {
    serve({ "POST /api/v1/voice-demo/token": () => jsonResponse(500, {}), "POST /api/v1/anonymous-demos": answer });
    const { result } = mount();
    await toggle(result);
    await toggle(result);
    expect(result.current).toMatchObject({ phase: "error", errorKind: kind });
  });

  it("streams with the demo token, waits for the PCM before stopping, and reads noise as no speech", async () => {
    serve({ "POST /api/v1/voice-demo/token": token });
    stopResult = { ...stopResult, last_pcm_sequence: 1 };
    // An organisation chosen in an earlier session is no business of the practice.
    window.localStorage.setItem("vumo.activeCtx", "org:7");
    const { result } = mount();
    await toggle(result);
    expect(bridge.callsOf("start_recording")).toEqual([{ streamPcm: true }]);
    const socket = openRelay();
    const { clientSessionId, ...start } = socket.jsonSent()[0];
    expect(clientSessionId).toBeTruthy();
    expect(start).toEqual({ type: "start", capabilities: ["stop_ack_v1"], sampleRate: 16000, token: "demo-1" });
    bridge.emit("audio-pcm-frame", { sequence: 0, data: bytesToBase64(Uint8Array.of(1, 2)) });
    act(() => result.current.toggle());
    await settle(5);
    // Sequence 1 is still missing: the stop waits for it.
    expect(socket.jsonSent().map((m) => m.type)).toEqual(["start"]);
    bridge.emit("audio-pcm-frame", { sequence: 1, data: bytesToBase64(Uint8Array.of(3, 4)) });
    await settle(10);
    expect(socket.jsonSent().at(-1)).toEqual({ type: "stop", enhancementMode: "formatted" });
    socket.receive({ type: "stop_ack" });
    socket.receive({ type: "final", text: "", status: "noise" });
    await settle();
    expect(result.current).toMatchObject({ phase: "error", errorKind: "noSpeech" });
    expect(socket.binarySent()).toHaveLength(2);
  });

  it("drops the stream on a missed first frame and uploads instead", async () => {
    serve({ "POST /api/v1/voice-demo/token": token, "POST /api/v1/anonymous-demos": uploaded("From the upload.") });
    const { result } = mount();
    await toggle(result);
    openRelay();
    bridge.emit("audio-pcm-frame", { sequence: 1, data: bytesToBase64(Uint8Array.of(1)) });
    await toggle(result);
    await settle();
    expect(result.current).toMatchObject({ phase: "done", text: "From the upload." });
  });

  it("stops by itself after 85 s", async () => {
    serve({ "POST /api/v1/voice-demo/token": () => jsonResponse(500, {}), "POST /api/v1/anonymous-demos": uploaded("Done.") });
    const { result } = mount();
    await toggle(result);
    await settle(84999);
    expect(bridge.callsOf("stop_recording")).toEqual([]);
    await settle(1);
    expect(bridge.callsOf("stop_recording")).toHaveLength(1);
    expect(result.current.phase).toBe("done");
  });

  it("follows the dictation hotkey only while active, and leaving the step cancels the recording", async () => {
    serve({ "POST /api/v1/voice-demo/token": () => jsonResponse(500, {}) });
    const { result, rerender } = mount(false);
    await settle();
    expect(bridge.listenerCount("recording-toggle-requested")).toBe(0);
    rerender({ active: true });
    await settle();
    expect(bridge.callsOf("ensure_hotkey_modifier_listener")).toHaveLength(1);
    act(() => bridge.emit("recording-toggle-requested", null));
    // A second press during the slow start is ignored.
    act(() => bridge.emit("recording-toggle-requested", null));
    await settle();
    expect(result.current.phase).toBe("recording");
    expect(bridge.callsOf("start_recording")).toHaveLength(1);
    rerender({ active: false });
    await settle();
    expect(result.current.phase).toBe("idle");
    expect(bridge.callsOf("cancel_recording")).toHaveLength(1);
    expect(bridge.listenerCount("recording-toggle-requested")).toBe(0);
  });

  it.each([
    ["idle", false],
    ["after a finished practice", true],
  ])("cancels the native recording when it goes away %s", async (_name, practised) => {
    serve({ "POST /api/v1/voice-demo/token": () => jsonResponse(500, {}), "POST /api/v1/anonymous-demos": uploaded("Done.") });
    const { result, unmount } = mount();
    if (practised) {
      await toggle(result);
      await toggle(result);
      expect(result.current.phase).toBe("done");
    }
    expect(bridge.callsOf("cancel_recording")).toEqual([]);
    unmount();
    await settle();
    expect(bridge.callsOf("cancel_recording")).toHaveLength(1);
  });

  it("cancels a recording that started with an answer it cannot read", async () => {
    serve({ "POST /api/v1/voice-demo/token": () => jsonResponse(500, {}) });
    bridge.on("start_recording", () => ({
      get sample_rate(): number {
        throw new Error("unreadable start answer");
      },
    }));
    const { result } = mount();
    await toggle(result);
    expect(result.current).toMatchObject({ phase: "error", errorKind: "generic" });
    expect(bridge.callsOf("cancel_recording")).toHaveLength(1);
  });

  it("sends the demo token to no relay address a production build would refuse", async () => {
    serve({ "POST /api/v1/voice-demo/token": () => jsonResponse(200, { token: "demo-1", relayUrl: "http://relay.example" }) });
    const { result } = mount();
    await toggle(result);
    expect(FakeWebSocket.instances.map((socket) => new URL(socket.url).protocol)).toEqual(["ws:"]);
    expect(FakeWebSocket.latest().url).not.toContain("relay.example");
  });
});
