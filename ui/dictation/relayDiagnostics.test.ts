import { clearRecordingFlowEventsForTests } from "../shell/recordingFlowLog";
import { getRecordingFlowEvents } from "../shell/recordingFlowLog";
import { handleRelayTransportEvent } from "./relayDiagnostics";
import { FakeBridge, flushPromises } from "./testSupport";
import type { VoiceRelayTransportEvent } from "./voiceRelayClient";

const event: VoiceRelayTransportEvent = {
  type: "socket_closed",
  occurredAtMs: 1765864800000,
  snapshot: {
    clientSessionId: "3f0c8a4e-2b1d-4c5e-9a7b-1c2d3e4f5a6b",
    elapsedMs: 120,
    connectAttempt: 1,
    readyState: null,
    framesSent: 2,
    bytesSent: 6400,
    bufferedAmount: 0,
    maxBufferedAmount: 3200,
    pendingFrames: 0,
    socketCreatedElapsedMs: 1,
    closeCode: 1006,
    closeWasClean: false,
  },
};

let bridge: FakeBridge;
beforeEach(() => {
  clearRecordingFlowEventsForTests();
  bridge = new FakeBridge();
});
afterEach(() => {
  bridge.dispose();
  vi.restoreAllMocks();
});

describe("handleRelayTransportEvent", () => {
  it("logs the event, sends the native record and reports it", async () => {
    const reported: unknown[] = [];
    handleRelayTransportEvent(event, async (e) => void reported.push(e));
    await flushPromises();
    expect(getRecordingFlowEvents()).toMatchObject([
      { type: "streaming-transport-diagnostic", details: { eventType: "socket_closed", closeCode: 1006 } },
    ]);
    expect(bridge.callsOf("log_voice_relay_diagnostics")).toEqual([
      { event: { eventType: "socket_closed", occurredAtMs: 1765864800000, ...event.snapshot } },
    ]);
    expect(reported).toEqual([event]);
  });

  it("only warns when the native log or the report fails", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    bridge.on("log_voice_relay_diagnostics", () => {
      throw "invalid voice relay client session id";
    });
    const failing = async () => {
      throw new Error("offline");
    };
    expect(() => handleRelayTransportEvent(event, failing)).not.toThrow();
    await flushPromises();
    expect(warn.mock.calls.map((c) => c[0])).toEqual(
      expect.arrayContaining(["Failed to persist voice relay diagnostics", "Failed to report voice relay anomaly"]),
    );
  });
});
