import { clearRecordingFlowEventsForTests } from "../shell/recordingFlowLog";
import { renderHook, act } from "@testing-library/react";
import { getRecordingFlowEvents } from "../shell/recordingFlowLog";
import { RecordingController, deviceSettleDelayMs } from "./recordingController";
import { createRecordingStateMachine, nextRecordingState, type RecordingState } from "./recordingStateMachine";
import { FakeBridge, flushPromises } from "./testSupport";
import { useRecordingController } from "./useRecordingController";

const startResult = { sample_rate: 16000, requested_device: null, selected_device: "Mic", used_fallback: false };
const stopResult = {
  file_path: "/rec/recording-1.wav",
  raw_file_path: "/rec/recording-1-raw.wav",
  duration_secs: 2,
  sample_rate: 16000,
  final_pcm_frame: null,
  final_pcm_frame_sequence: null,
  last_pcm_sequence: null,
};

let bridge: FakeBridge;
beforeEach(() => {
  vi.useFakeTimers();
  clearRecordingFlowEventsForTests();
  bridge = new FakeBridge().on("start_recording", () => startResult).on("stop_recording", () => stopResult);
});
afterEach(() => {
  bridge.dispose();
  vi.useRealTimers();
});

function flowTypesSince(count: number): string[] {
  return getRecordingFlowEvents().slice(count).map((e) => e.type);
}

describe("recording state machine", () => {
  it.each([
    ["idle", "START_RECORDING", "recording"],
    ["idle", "STOP_RECORDING", "idle"],
    ["idle", "CANCEL", "idle"],
    ["recording", "STOP_RECORDING", "transcribing"],
    ["recording", "CANCEL", "idle"],
    ["recording", "TRANSCRIPTION_COMPLETE", "recording"],
    ["transcribing", "TRANSCRIPTION_COMPLETE", "idle"],
    ["transcribing", "TRANSCRIPTION_ERROR", "idle"],
    ["transcribing", "CANCEL", "idle"],
    ["transcribing", "START_RECORDING", "transcribing"],
  ] as const)("%s + %s -> %s", (from, type, to) => {
    expect(nextRecordingState(from as RecordingState, { type } as never)).toBe(to);
  });

  it("notifies only on a change, with the event, until unsubscribed", () => {
    const machine = createRecordingStateMachine();
    const seen: string[] = [];
    const stop = machine.subscribe((state, event) => seen.push(`${state}:${event.type}`));
    machine.send({ type: "STOP_RECORDING" });
    machine.send({ type: "START_RECORDING" });
    stop();
    machine.send({ type: "CANCEL" });
    expect(seen).toEqual(["recording:START_RECORDING"]);
    expect(machine.getState()).toBe("idle");
  });
});

describe("deviceSettleDelayMs", () => {
  it.each([
    [null, 0, 0, 0],
    [-100, 0, 0, 500],
    [-1000, 0, 0, 0],
    [0, 0, 300, 300],
    [0, -1000, 0, 200],
    [0, -1200, 0, 0],
  ])("change %s, request %s, now %s -> %s", (change, request, now, delay) => {
    expect(deviceSettleDelayMs(change, request, now)).toBe(delay);
  });
});

describe("RecordingController", () => {
  function attached(): RecordingController {
    const controller = new RecordingController();
    controller.attach();
    return controller;
  }

  it("starts, collects levels while recording and evaluates them at stop", async () => {
    const controller = attached();
    await flushPromises();
    bridge.emit("audio-level", { rms: 0.5 }); // before the start: not counted
    expect(await controller.startRecording({ streamPcm: true, deviceName: "Mic" })).toBe(16000);
    expect(bridge.callsOf("start_recording")).toEqual([{ streamPcm: true, deviceName: "Mic" }]);
    expect(controller.state).toBe("recording");
    for (let i = 0; i < 20; i += 1) {
      vi.advanceTimersByTime(100);
      bridge.emit("audio-level", { rms: i === 10 ? 0.1 : 0.001 });
    }
    const stopped = await controller.stopRecording();
    expect(controller.state).toBe("transcribing");
    expect(stopped).toMatchObject({ ...stopResult, peakRms: 0.1 });
    expect(stopped?.peakDb).toBeCloseTo(-20, 6);
    expect(stopped?.silenceDiagnostics).toMatchObject({
      isSilent: false,
      reason: "above-peak-threshold",
      totalSampleCount: 20,
      usedEdgeTrim: true,
    });
    expect(bridge.callsOf("set_recording_overlay_mode")).toEqual([{ mode: "processing" }]);
    controller.completeTranscription("hello");
    expect(controller.state).toBe("idle");
  });

  it("mirrors every state to the tray and the overlay", async () => {
    const controller = attached();
    await controller.startRecording();
    await controller.stopRecording();
    controller.failTranscription("boom");
    await flushPromises();
    expect(bridge.callsOf("set_tray_status").map((a) => a.status)).toEqual([
      "idle",
      "recording",
      "transcribing",
      "idle",
    ]);
    expect(bridge.callsOf("set_recording_overlay_visible")).toEqual([
      { visible: false, mode: null },
      { visible: true, mode: "recording" },
      { visible: true, mode: "processing" },
      { visible: false, mode: null },
    ]);
    expect(bridge.callsOf("start_recording")).toEqual([{ streamPcm: false }]);
  });

  it("reports a device fallback only when the names differ", async () => {
    const controller = attached();
    const fallbacks: unknown[] = [];
    bridge.on("start_recording", () => ({
      sample_rate: 16000,
      requested_device: "USB Mic",
      selected_device: "Built-in",
      used_fallback: true,
    }));
    await controller.startRecording({ deviceName: "USB Mic", onDeviceFallback: (f) => fallbacks.push(f) });
    expect(fallbacks).toEqual([{ requestedDevice: "USB Mic", actualDevice: "Built-in" }]);
  });

  it.each([
    ["Already recording", 16000, "recording", null, "recording-started"],
    ["No input device available", false, "idle", "No input device available", "recording-start-failed"],
  ])("a start failing with %s", async (message, answer, state, error, lastEvent) => {
    const controller = attached();
    bridge.on("start_recording", () => {
      throw message;
    });
    const before = getRecordingFlowEvents().length;
    expect(await controller.startRecording()).toBe(answer);
    expect(controller.state).toBe(state);
    expect(controller.error).toBe(error);
    if (lastEvent === "recording-start-failed") {
      expect(getRecordingFlowEvents().at(-1)).toMatchObject({ type: lastEvent, details: { error: message } });
    } else {
      expect(flowTypesSince(before)).not.toContain("recording-start-failed");
    }
  });

  it("kept in its page, shows nothing outside and cancels a recording it did not start", async () => {
    bridge.on("is_recording_active", () => true);
    const controller = new RecordingController({ showOutside: false, adoptRunningRecording: false });
    controller.attach();
    await flushPromises();
    expect(controller.state).toBe("idle");
    bridge.on("start_recording", () => {
      throw "Already recording";
    });
    expect(await controller.startRecording()).toBe(false);
    expect([controller.state, controller.error]).toEqual(["idle", "Already recording"]);
    expect(bridge.commands()).toEqual(["start_recording", "cancel_recording"]);
    bridge.on("start_recording", () => startResult);
    await controller.startRecording();
    await controller.stopRecording();
    controller.completeTranscription("hello");
    await flushPromises();
    expect(bridge.commands().filter((c) => /tray|overlay|is_recording_active/.test(c))).toEqual([]);
    controller.dispose();
  });

  it.each([
    ["the dictation's", {}],
    ["the practice's", { showOutside: false, adoptRunningRecording: false }],
  ])("%s controller cancels a started recording whose answer it cannot read", async (_name, options) => {
    const controller = new RecordingController(options);
    controller.attach();
    bridge.on("start_recording", () => ({
      get sample_rate(): number {
        throw new Error("unreadable start answer");
      },
    }));
    expect(await controller.startRecording()).toBe(false);
    expect([controller.state, controller.error]).toEqual(["idle", "unreadable start answer"]);
    expect(bridge.callsOf("cancel_recording")).toHaveLength(1);
    expect(getRecordingFlowEvents().at(-1)).toMatchObject({ type: "recording-start-failed" });
    controller.dispose();
  });

  it("returns to idle with the error when the stop fails", async () => {
    const controller = attached();
    await controller.startRecording();
    bridge.on("stop_recording", () => {
      throw "Not recording";
    });
    expect(await controller.stopRecording()).toBeNull();
    expect(controller.state).toBe("idle");
    expect(controller.error).toBe("Not recording");
  });

  it("cancels even when the native cancel fails, and empties the samples", async () => {
    const controller = attached();
    await controller.startRecording();
    bridge.emit("audio-level", { rms: 0.9 });
    bridge.on("cancel_recording", () => {
      throw "nothing";
    });
    await controller.cancel();
    expect(controller.state).toBe("idle");
    await controller.startRecording();
    const stopped = await controller.stopRecording();
    expect(stopped?.silenceDiagnostics.totalSampleCount).toBe(0);
  });

  it("waits for a device that changed 100 ms before the start", async () => {
    const devices = new EventTarget();
    vi.stubGlobal("navigator", { ...navigator, mediaDevices: devices });
    try {
      const controller = attached();
      devices.dispatchEvent(new Event("devicechange"));
      vi.advanceTimersByTime(100);
      const started = controller.startRecording();
      await flushPromises();
      vi.advanceTimersByTime(499);
      await flushPromises();
      expect(bridge.callsOf("start_recording")).toHaveLength(0);
      vi.advanceTimersByTime(1);
      await flushPromises();
      expect(bridge.callsOf("start_recording")).toHaveLength(1);
      await started;
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("shows a native recording that outlived a reload as recording", async () => {
    bridge.on("is_recording_active", () => true);
    const { result, unmount } = renderHook(() => useRecordingController());
    await act(async () => {
      await flushPromises();
    });
    expect(result.current.state).toBe("recording");
    unmount();
    await flushPromises();
    expect(bridge.listenerCount("audio-level")).toBe(0);
  });
});
