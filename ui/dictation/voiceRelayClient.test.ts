import { bytesToBase64 } from "./base64";
import { FakeWebSocket, flushPromises } from "./testSupport";
import {
  VoiceRelayClient,
  resolveVoiceRelayConfig,
  sanitizeCloseReason,
  type VoiceRelayOptions,
  type VoiceRelayTransportEvent,
} from "./voiceRelayClient";

beforeEach(() => {
  vi.useFakeTimers();
  FakeWebSocket.reset();
  vi.stubGlobal("WebSocket", FakeWebSocket);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

function makeClient(overrides: Partial<VoiceRelayOptions> = {}) {
  const events: VoiceRelayTransportEvent[] = [];
  const reconnects: Array<[number, string]> = [];
  const client = new VoiceRelayClient({
    relayUrl: "ws://127.0.0.1:13399/relay?client_session_id=old&x=1",
    sampleRate: 16000,
    maxConnectAttempts: 3,
    reconnectDelayMs: 250,
    onTransportEvent: (e) => events.push(e),
    onReconnectAttempt: (attempt, error) => reconnects.push([attempt, error.message]),
    ...overrides,
  });
  return { client, events, reconnects, types: () => events.map((e) => e.type) };
}

// The start promise of a client that a test fails later is not the point of that test.
function startQuietly(client: VoiceRelayClient): void {
  client.start().catch(() => undefined);
}

const frame = (...bytes: number[]) => bytesToBase64(Uint8Array.from(bytes));

async function openReady(socket: FakeWebSocket, capabilities: string[] = ["stop_ack_v1"]) {
  socket.open();
  await flushPromises();
  socket.receive({ type: "ready", capabilities });
}

describe("VoiceRelayClient wire protocol", () => {
  it("announces, streams in order and resolves the trimmed final", async () => {
    const { client, types } = makeClient({
      language: "auto",
      token: "tok-1",
      activeContext: "team-7",
      startContext: async () => ({ bundleId: "org.gtk.Test", websiteDomain: "", contextText: "Dear " }),
    });
    const started = client.start();
    const socket = FakeWebSocket.latest();
    const url = new URL(socket.url);
    expect(url.searchParams.get("client_session_id")).toBe(client.clientSessionId);
    expect(url.searchParams.get("x")).toBe("1");
    expect(client.clientSessionId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);

    client.pushFrame(frame(1, 2));
    await openReady(socket);
    await started;
    client.pushFrame(frame(3, 4, 5));
    const result = client.stop({ contextBefore: "Dear ", dictionaryIds: [], appName: "Test", enhancementMode: "faithful" });
    socket.receive({ type: "stop_ack" });
    socket.receive({ type: "final", text: "  1 2 3  " });
    expect(await result).toEqual({ status: "ok", text: "1 2 3" });

    const [start, stop] = socket.jsonSent();
    expect(Object.keys(start)).toEqual([
      "type",
      "clientSessionId",
      "capabilities",
      "sampleRate",
      "language",
      "bundleId",
      "contextText",
      "token",
      "activeContext",
    ]);
    expect(start).toMatchObject({ type: "start", capabilities: ["stop_ack_v1"], sampleRate: 16000, token: "tok-1" });
    expect(stop).toEqual({ type: "stop", contextBefore: "Dear ", appName: "Test", enhancementMode: "faithful" });
    expect(socket.binarySent().map((b) => Array.from(b))).toEqual([[1, 2], [3, 4, 5]]);
    expect(socket.sent.map((d) => (typeof d === "string" ? JSON.parse(d).type : "pcm"))).toEqual([
      "start",
      "pcm",
      "pcm",
      "stop",
    ]);
    expect(socket.closedWith).toEqual({ code: 1000, reason: "completed" });
    expect(types()).toEqual([
      "socket_created",
      "socket_opened",
      "ready",
      "stop_sent",
      "stop_ack_received",
      "final_received",
      "socket_closed",
    ]);
  });

  it("sends a stop requested before ready right after the queued frames", async () => {
    const { client } = makeClient();
    startQuietly(client);
    const socket = FakeWebSocket.latest();
    client.pushFrame(frame(9));
    const result = client.stop({});
    vi.advanceTimersByTime(14000);
    await openReady(socket);
    expect(socket.sent.slice(1).map((d) => (typeof d === "string" ? JSON.parse(d).type : "pcm"))).toEqual([
      "pcm",
      "stop",
    ]);
    vi.advanceTimersByTime(16000); // the final timer counts from the stop call
    await expect(result).rejects.toThrow("voice relay stop timed out");
  });

  it.each([
    ["   ", { status: "noise", text: "" }],
    [undefined, { status: "noise", text: "" }],
    [" word ", { status: "ok", text: "word" }],
  ])("final text %j resolves %j", async (text, expected) => {
    const { client } = makeClient();
    startQuietly(client);
    const socket = FakeWebSocket.latest();
    await openReady(socket);
    const result = client.stop();
    socket.receive({ type: "final", text });
    expect(await result).toEqual(expected);
  });

  it("makes a new session id for each client", () => {
    const a = makeClient().client;
    const b = makeClient().client;
    startQuietly(a);
    startQuietly(b);
    expect(a.clientSessionId).not.toBe(b.clientSessionId);
    expect(FakeWebSocket.instances.map((s) => new URL(s.url).searchParams.get("client_session_id"))).toEqual([
      a.clientSessionId,
      b.clientSessionId,
    ]);
  });
});

describe("VoiceRelayClient failures and retries", () => {
  it("fails after 15 s without ready, whatever the attempts, and a later stop rejects at once", async () => {
    const { client, types } = makeClient();
    const started = client.start();
    const failed = expect(started).rejects.toThrow("voice relay ready timed out");
    FakeWebSocket.latest().fail();
    vi.advanceTimersByTime(250);
    vi.advanceTimersByTime(14750);
    await failed;
    expect(types()).toContain("start_timeout");
    await expect(client.stop()).rejects.toThrow("voice relay ready timed out");
  });

  it("retries two socket errors before ready and fails on the third", async () => {
    const { client, reconnects, types } = makeClient();
    const started = client.start();
    const failed = expect(started).rejects.toThrow("voice relay connection error");
    FakeWebSocket.latest().fail();
    vi.advanceTimersByTime(249);
    expect(FakeWebSocket.instances).toHaveLength(1);
    vi.advanceTimersByTime(1);
    expect(FakeWebSocket.instances).toHaveLength(2);
    FakeWebSocket.latest().fail();
    vi.advanceTimersByTime(250);
    FakeWebSocket.latest().fail();
    await failed;
    expect(FakeWebSocket.instances).toHaveLength(3);
    expect(reconnects).toEqual([
      [2, "voice relay connection error"],
      [3, "voice relay connection error"],
    ]);
    expect(types().filter((t) => t === "connect_retry")).toHaveLength(2);
    expect(types().filter((t) => t === "socket_created")).toHaveLength(3);
  });

  it("retries a socket that closes before ready and connects on the next attempt", async () => {
    const { client } = makeClient();
    const started = client.start();
    FakeWebSocket.latest().serverClose(1006, "", false);
    vi.advanceTimersByTime(250);
    await openReady(FakeWebSocket.latest());
    await expect(started).resolves.toBeUndefined();
  });

  it.each([
    ["a socket error after ready", (s: FakeWebSocket) => s.fail(), "voice relay connection error"],
    ["a text frame that is not JSON", (s: FakeWebSocket) => s.receive("not json"), "voice relay sent an invalid message"],
    ["a binary frame", (s: FakeWebSocket) => s.receiveBinary(Uint8Array.of(1)), "voice relay sent an invalid message"],
    ["the relay's error with text", (s: FakeWebSocket) => s.receive({ type: "error", message: "quota exceeded" }), "quota exceeded"],
    ["the relay's error without text", (s: FakeWebSocket) => s.receive({ type: "error" }), "voice relay error"],
    // Both would otherwise leave the stop waiting for the 30 s timer.
    ["a close after ready", (s: FakeWebSocket) => s.serverClose(1011, "boom", true), "voice relay closed before completing"],
    ["a final before the stop", (s: FakeWebSocket) => s.receive({ type: "final", text: "early" }), "voice relay sent an invalid message"],
  ])("%s fails the client at once, without a retry", async (_name, act, message) => {
    const { client } = makeClient();
    startQuietly(client);
    const socket = FakeWebSocket.latest();
    await openReady(socket);
    act(socket);
    await expect(client.stop()).rejects.toThrow(message);
    expect(FakeWebSocket.instances).toHaveLength(1);
  });

  it("rejects a pending stop when aborted, and ignores later events of the old socket", async () => {
    const { client } = makeClient();
    startQuietly(client);
    const socket = FakeWebSocket.latest();
    await openReady(socket);
    const result = client.stop();
    client.abort();
    await expect(result).rejects.toThrow("voice relay aborted");
    socket.receive({ type: "final", text: "late" });
    await expect(client.stop()).rejects.toThrow("voice relay aborted");
  });

  it("reports a delayed stop_ack at 2 s and still delivers the final; a second stop_ack is ignored", async () => {
    const { client, types } = makeClient();
    startQuietly(client);
    const socket = FakeWebSocket.latest();
    await openReady(socket);
    const result = client.stop();
    vi.advanceTimersByTime(2000);
    expect(types()).toContain("stop_ack_delayed");
    socket.receive({ type: "stop_ack" });
    socket.receive({ type: "stop_ack" });
    vi.advanceTimersByTime(1000);
    socket.receive({ type: "final", text: "ok" });
    await expect(result).resolves.toEqual({ status: "ok", text: "ok" });
    expect(types().filter((t) => t === "stop_ack_received")).toHaveLength(1);
  });

  it("does not watch for stop_ack when the relay did not announce it", async () => {
    const { client, types } = makeClient();
    startQuietly(client);
    await openReady(FakeWebSocket.latest(), []);
    client.stop().catch(() => undefined);
    vi.advanceTimersByTime(2500);
    expect(types()).not.toContain("stop_ack_delayed");
    client.abort();
  });

  it("keeps the snapshot's counters and the sanitised close of the last socket", async () => {
    const { client, events } = makeClient();
    startQuietly(client);
    const socket = FakeWebSocket.latest();
    await openReady(socket);
    socket.bufferedAmount = 40;
    client.pushFrame(frame(1, 2, 3, 4));
    socket.bufferedAmount = Number.NaN;
    socket.serverClose(1006, "  gone   away  ", false);
    const closed = events.find((e) => e.type === "socket_closed")!;
    expect(closed.snapshot).toMatchObject({
      connectAttempt: 1,
      framesSent: 1,
      bytesSent: 4,
      maxBufferedAmount: 40,
      pendingFrames: 0,
      closeCode: 1006,
      closeReason: "gone   away",
      closeWasClean: false,
    });
    expect(closed.snapshot.stopAckLatencyMs).toBeUndefined();
  });
});

describe("relay helpers", () => {
  it.each([
    ["realtime", " wss://relay.example/ws ", "ws://b", { enabled: true, relayUrl: "wss://relay.example/ws" }],
    ["realtime", "", "ws://b", { enabled: true, relayUrl: "ws://b" }],
    ["batch", null, "ws://b", { enabled: false, relayUrl: "ws://b" }],
    [undefined, undefined, "ws://b", { enabled: false, relayUrl: "ws://b" }],
  ])("resolveVoiceRelayConfig(%s, %j)", (mode, url, build, expected) => {
    expect(resolveVoiceRelayConfig(mode, url, build)).toEqual(expected);
  });

  it.each([
    ["", undefined],
    [undefined, undefined],
    ["normal closure", "normal closure"],
    ["bye: done/now_1.-", "bye: done/now_1.-"],
    ["fermé", "redacted_non_ascii"],
    ["   ", "redacted_non_ascii"],
    ["a".repeat(200), "a".repeat(120)],
  ])("sanitizeCloseReason(%j) is %j", (reason, expected) => {
    expect(sanitizeCloseReason(reason)).toBe(expected);
  });
});
