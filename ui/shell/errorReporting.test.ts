// Error reports go to a local HTTP receiver standing in for the reporting service.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridgeTransport } from "./bridge";
import {
  createRootErrorHandlers,
  initErrorReporting,
  isRelayTransportAnomaly,
  reportPasteFallback,
  reportRelayTransportAnomaly,
  safeUnlisten,
  setErrorReportingUser,
} from "./errorReporting";
import type { RecordingFlowEvent } from "./recordingFlowLog";
import { resetRuntimeInfoForTests } from "./runtimeInfo";

// How often the reporting service's client was loaded: only a page that reports loads it.
const clientLoads = vi.hoisted(() => ({ count: 0 }));
vi.mock("@sentry/browser", async (importOriginal) => {
  clientLoads.count += 1;
  return importOriginal();
});

interface ReceivedEvent {
  level?: string;
  message?: string;
  tags?: Record<string, string>;
  contexts?: Record<string, Record<string, unknown>>;
  user?: Record<string, unknown>;
  exception?: { values: { value: string }[] };
  breadcrumbs?: { message?: string; level?: string; data?: Record<string, unknown> }[];
}

// The web UI's type set has no Node types, so the few server calls used here are typed locally.
interface Receiver {
  listen(port: number, host: string, done: () => void): void;
  address(): { port: number };
  close(done: () => void): void;
}
interface IncomingRequest {
  on(event: "data", handler: (chunk: string) => void): void;
  on(event: "end", handler: () => void): void;
}
interface ServerResponse {
  writeHead(status: number, headers: Record<string, string>): void;
  end(body: string): void;
}
type CreateServer = (handler: (request: IncomingRequest, response: ServerResponse) => void) => Receiver;

let server: Receiver;
let port = 0;
let received: ReceivedEvent[] = [];

// A report gives up its own wait after 500 ms, which a busy machine can outlast, and a report of an
// earlier case may then come in during a later one: each case waits for its own report.
async function arrived(isIt: (event: ReceivedEvent) => boolean): Promise<ReceivedEvent> {
  await vi.waitFor(() => expect(received.filter(isIt)).toHaveLength(1), { timeout: 20_000, interval: 20 });
  return received.find(isIt)!;
}
const pasteFallback = (event: ReceivedEvent) => event.message === "Desktop paste fallback";
const relayAnomaly = (event: ReceivedEvent) => event.message === "Desktop voice relay transport anomaly";

function parseEnvelope(body: string): ReceivedEvent[] {
  const lines = body.split("\n").filter((line) => line.length > 0);
  const out: ReceivedEvent[] = [];
  for (let i = 1; i + 1 < lines.length; i += 2) {
    const header = JSON.parse(lines[i]) as { type: string };
    if (header.type === "event") out.push(JSON.parse(lines[i + 1]) as ReceivedEvent);
  }
  return out;
}

beforeAll(async () => {
  const nodeHttp = "node:http";
  const { createServer } = (await import(/* @vite-ignore */ nodeHttp)) as { createServer: CreateServer };
  server = createServer((request, response) => {
    let body = "";
    request.on("data", (chunk) => (body += chunk));
    request.on("end", () => {
      received.push(...parseEnvelope(body));
      response.writeHead(200, { "Access-Control-Allow-Origin": "*" });
      response.end("{}");
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  port = server.address().port;
});

afterAll(async () => {
  setBridgeTransport(null);
  await new Promise<void>((resolve) => server.close(resolve));
});

beforeEach(() => {
  received = [];
  resetRuntimeInfoForTests();
  setBridgeTransport({
    invoke(cmd) {
      if (cmd === "get_desktop_runtime_info") return Promise.resolve({ version: "1.3.3", target: "linux", arch: "x86_64" });
      if (cmd === "get_paste_diagnostics") return Promise.reject("paste diagnostics unavailable");
      return Promise.reject(`Command ${cmd} not found`);
    },
    listen: () => Promise.resolve(() => undefined),
  });
});

const flowEvents = (count: number): RecordingFlowEvent[] =>
  Array.from({ length: count }, (_, i) => ({ type: "toggle-requested", timestamp: i, details: { index: i } }));

const closed = (closeCode: number | null, closeWasClean: boolean | null) => ({
  type: "socket_closed",
  occurredAtMs: 0,
  snapshot: { clientSessionId: "s-1", closeCode, closeWasClean },
});

describe("relay transport anomalies", () => {
  it.each([
    ["stop_ack_delayed", {}, true],
    ["start_timeout", {}, true],
    ["final_timeout", {}, true],
    ["socket_error", {}, true],
    ["socket_open", {}, false],
    ["final_received", {}, false],
  ])("%s counts as anomaly: %s", (type, snapshot, expected) => {
    expect(isRelayTransportAnomaly({ type, occurredAtMs: 0, snapshot })).toBe(expected);
  });

  it.each([
    [1000, true, false],
    [1006, true, true],
    [1000, false, true],
    [null, true, true],
  ])("socket_closed with code %s, clean %s: %s", (code, clean, expected) => {
    expect(isRelayTransportAnomaly(closed(code, clean))).toBe(expected);
  });
});

// Reporting starts once per page, so the cases below run in order: off first, then on.
describe("reporting off", () => {
  it("sends nothing, makes no root handlers and never loads the client", async () => {
    initErrorReporting(null);
    expect(createRootErrorHandlers(null)).toBeNull();
    await reportPasteFallback({ reason: "error", transcriptionLength: 3, recordingFlowEvents: flowEvents(2) });
    await reportRelayTransportAnomaly(closed(1006, false));
    setErrorReportingUser({ id: 7, email: "a@b.test" });
    await safeUnlisten(Promise.reject(new Error("bridge gone")), "audio-level");
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(received).toEqual([]);
    expect(clientLoads.count).toBe(0);
  });
});

describe("reporting on", () => {
  beforeAll(() => {
    initErrorReporting({
      dsn: `http://0123456789abcdef0123456789abcdef@127.0.0.1:${port}/42`,
      environment: "production",
      release: "desktop@1.3.3",
      tracesSampleRate: 0,
      replaysSessionSampleRate: 0,
      replaysOnErrorSampleRate: 0,
    });
  });

  it("sends the paste-fallback report with the last 40 flow events and default diagnostics", async () => {
    // Set before the client has loaded: it waits for it.
    setErrorReportingUser({ id: 42, email: "user@vumo.test" });
    await reportPasteFallback({
      reason: "timeout",
      transcriptionLength: 12,
      focusedApp: { appName: "Editor", bundleId: "org.example.editor" },
      recordingFlowEvents: flowEvents(120),
    });
    const event = await arrived(pasteFallback);
    expect(event.level).toBe("warning");
    expect(event.user).toMatchObject({ id: "42", email: "user@vumo.test" });
    expect(event.tags).toMatchObject({
      report_type: "paste_fallback",
      app_client: "desktop",
      paste_reason: "timeout",
      focused_bundle_id: "org.example.editor",
    });
    expect(event.tags).not.toHaveProperty("input_source_id");
    expect(event.contexts?.desktop_runtime).toEqual({ version: "1.3.3", target: "linux", arch: "x86_64" });
    expect(event.contexts?.desktop_paste_fallback).toMatchObject({
      appDisplayName: "VUMO Razuv",
      currentHash: "",
      reason: "timeout",
      errorMessage: "",
      lastTranscriptionLength: 12,
      recordingFlowEventCount: 40,
    });
    expect(event.contexts?.focused_app).toEqual({ appName: "Editor", bundleId: "org.example.editor", websiteDomain: "" });
    expect(event.contexts?.paste_diagnostics).toEqual({
      pasteStrategy: "",
      currentInputSourceId: "",
      currentInputSourceIsIme: false,
      clipboardRestoreDelayMs: 0,
      willSwitchToQwerty: false,
    });
    const attached = (event.contexts?.recording_flow as { events: RecordingFlowEvent[] }).events;
    expect(attached).toHaveLength(40);
    expect(attached[0].details).toEqual({ index: 80 });
  });

  it("reports only relay anomalies, with the snapshot", async () => {
    setErrorReportingUser(null);
    await reportRelayTransportAnomaly(closed(1000, true));
    expect(received.filter(relayAnomaly)).toEqual([]);
    await reportRelayTransportAnomaly({
      type: "final_timeout",
      occurredAtMs: Date.UTC(2026, 0, 2, 3, 4, 5),
      snapshot: { clientSessionId: "abc", framesSent: 9 },
    });
    const event = await arrived(relayAnomaly);
    expect(event.user).toBeUndefined();
    expect(event.tags).toMatchObject({
      report_type: "voice_relay_transport",
      transport_event: "final_timeout",
      client_session_id: "abc",
      app_client: "desktop",
    });
    expect(event.contexts?.voice_relay_transport).toEqual({
      eventType: "final_timeout",
      occurredAt: "2026-01-02T03:04:05.000Z",
      clientSessionId: "abc",
      framesSent: 9,
    });
  });

  it("passes component errors and teardown failures on", async () => {
    const handlers = createRootErrorHandlers({
      dsn: "unused",
      environment: "production",
      release: "desktop@1.3.3",
      tracesSampleRate: 0,
      replaysSessionSampleRate: 0,
      replaysOnErrorSampleRate: 0,
    });
    await safeUnlisten(Promise.reject(new Error("bridge gone")), "audio-level");
    handlers!.onRecoverableError(new Error("hydration mismatch"), { componentStack: "\n    at Overlay" });
    const { flush } = await import("@sentry/browser");
    await flush(500);
    const event = await arrived((e) => e.exception?.values[0].value === "hydration mismatch");
    expect(event.breadcrumbs).toContainEqual(
      expect.objectContaining({
        level: "warning",
        message: 'safeUnlisten: failed to detach "audio-level" listener during teardown',
        data: { error: "bridge gone" },
      }),
    );
  });
});
