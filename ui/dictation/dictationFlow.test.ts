import { ApiError } from "../shell/api/errors";
import { notifyPowerProfilesChanged } from "../integration/rules";
import { addHistoryEntry, resetHistoryStoreForTests } from "../main/history";
import { clearRecordingFlowEventsForTests, getRecordingFlowEvents } from "../shell/recordingFlowLog";
import { shellDictationServices, type DictationServices, type DictationSettings, type UploadOptions } from "./services";
import { DictationFlow, type DictationFlowInputs } from "./dictationFlow";
import { RecordingController } from "./recordingController";
import { FakeBridge, FakeHistoryBackend, FakeWebSocket, flushPromises } from "./testSupport";
import { bytesToBase64 } from "./base64";

const FILE = "/data/recordings/recording-1.wav";
const RAW = "/data/recordings/recording-1-raw.wav";

interface Upload {
  form: FormData;
  options: UploadOptions;
}

let bridge: FakeBridge;
let history: FakeHistoryBackend;
let uploads: Upload[];
let uploadAnswer: () => Promise<unknown>;
let stopResult: Record<string, unknown>;
let services: DictationServices;
let startResult: Record<string, unknown>;

const settings: DictationSettings = {
  language: "auto",
  enhancementMode: "faithful",
  pasteAfterTranscription: true,
  microphoneDeviceId: null,
  microphoneDeviceLabel: null,
};

beforeEach(() => {
  vi.useFakeTimers();
  clearRecordingFlowEventsForTests();
  window.localStorage.clear();
  resetHistoryStoreForTests();
  FakeWebSocket.reset();
  vi.stubGlobal("WebSocket", FakeWebSocket);
  uploads = [];
  uploadAnswer = async () => ({ status: "ok", text: "uploaded text" });
  startResult = { sample_rate: 16000, requested_device: null, selected_device: "Default", used_fallback: false };
  stopResult = {
    file_path: FILE,
    raw_file_path: RAW,
    duration_secs: 1.5,
    sample_rate: 16000,
    final_pcm_frame: bytesToBase64(Uint8Array.of(9, 9)),
    final_pcm_frame_sequence: 3,
    last_pcm_sequence: 2,
  };
  bridge = new FakeBridge()
    .on("start_recording", () => startResult)
    .on("stop_recording", () => stopResult)
    .on("get_surrounding_text", () => ({
      contextBefore: "Dear ",
      contextAfter: "",
      appName: "Editor",
      bundleId: "org.gtk.Editor",
      websiteDomain: "",
    }))
    .on("is_focused_on_input_field", () => true)
    .on("read_recording_file", () => [82, 73, 70, 70]);
  history = new FakeHistoryBackend().install(bridge);
  services = {
    ...shellDictationServices,
    getAccessToken: async () => "tok-1",
    getStoredActiveContextKey: () => null,
    uploadClient: {
      upload: async <T,>(_path: string, form: FormData, options: UploadOptions = {}) => {
        uploads.push({ form, options });
        return (await uploadAnswer()) as T;
      },
    },
    saveHistoryEntry: addHistoryEntry,
  };
});

afterEach(() => {
  bridge.dispose();
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

function setup(overrides: Partial<DictationFlowInputs> = {}) {
  const controller = new RecordingController();
  controller.attach();
  const forceLogout = vi.fn(async () => undefined);
  const updateSettings = vi.fn(async () => true);
  let clock = 0;
  const inputs: DictationFlowInputs = {
    auth: { isAuthenticated: true, user: { id: 1 }, forceLogout },
    settings,
    updateSettings,
    controller,
    usage: { sttMode: "realtime", voiceRelayUrl: "" },
    refreshUsage: vi.fn(),
    isCapturingHotkey: false,
    dictionaries: [],
    t: (key, params) => (params ? `${key} ${JSON.stringify(params)}` : key),
    services,
    ...overrides,
  };
  const flow = new DictationFlow(inputs, { monotonicNow: () => clock });
  flow.attach();
  const mark = getRecordingFlowEvents().length;
  return {
    flow,
    controller,
    inputs,
    forceLogout,
    updateSettings,
    advanceClock: (ms: number) => {
      clock += ms;
    },
    events: () => getRecordingFlowEvents().slice(mark),
    types: () => getRecordingFlowEvents().slice(mark).map((e) => e.type),
  };
}

async function settle(ms = 0) {
  await vi.advanceTimersByTimeAsync(ms);
  await flushPromises();
}

// Speaks for a while: levels well above the silence threshold, one PCM frame per 100 ms.
function speak(frames: number, firstSequence = 0, rms = 0.2) {
  for (let i = 0; i < frames; i += 1) {
    vi.advanceTimersByTime(100);
    bridge.emit("audio-level", { rms });
    bridge.emit("audio-pcm-frame", { data: bytesToBase64(Uint8Array.of(firstSequence + i)), sequence: firstSequence + i });
  }
}

async function relayReady(): Promise<FakeWebSocket> {
  const socket = FakeWebSocket.latest();
  socket.open();
  await settle();
  socket.receive({ type: "ready", capabilities: ["stop_ack_v1"] });
  return socket;
}

// A streamed dictation from press to stop, whose relay answers with `text`.
async function streamedDictation(text: string, overrides: Partial<DictationFlowInputs> = {}) {
  const t = setup(overrides);
  void t.flow.toggleDictation("faithful");
  await settle();
  const socket = await relayReady();
  speak(3);
  const stopping = t.flow.toggleDictation();
  await settle();
  socket.receive({ type: "final", text });
  await stopping;
  await settle();
  return { ...t, socket };
}

function output(): string[] {
  return bridge
    .commands()
    .filter((c) => ["paste_at_cursor", "copy_to_clipboard", "show_transcription_notification"].includes(c));
}

describe("dictation flow: streaming", () => {
  it("streams a held dictation, keeps it in the history with its audio and pastes it", async () => {
    const t = setup();
    bridge.emit("recording-toggle-requested", null);
    await settle();
    expect(bridge.callsOf("start_recording")).toEqual([{ streamPcm: true }]);
    const socket = await relayReady();
    await settle();
    expect(socket.jsonSent()[0]).toMatchObject({
      type: "start",
      token: "tok-1",
      bundleId: "org.gtk.Editor",
      contextText: "Dear ",
      language: "auto",
    });
    speak(3);
    t.advanceClock(800);
    bridge.emit("recording-released", null);
    await settle();
    const stop = socket.jsonSent()[1];
    expect(stop).toEqual({ type: "stop", contextBefore: "Dear ", appName: "Editor", language: "auto", enhancementMode: "faithful" });
    expect(socket.binarySent().map((b) => b[0])).toEqual([0, 1, 2, 9]);
    socket.receive({ type: "final", text: " 1 2 3 " });
    await settle();

    expect(uploads).toHaveLength(0);
    expect(bridge.callsOf("paste_at_cursor")).toEqual([{ text: "1 2 3", pasteId: expect.any(String) }]);
    expect(history.rows.map((r) => r.text)).toEqual(["1 2 3"]);
    expect(bridge.callsOf("persist_dictation_audio")[0]).toMatchObject({ sourceFilePath: RAW });
    expect(bridge.callsOf("delete_recording_file").map((a) => a.filePath)).toEqual([FILE, RAW]);
    expect(t.flow.getOutputs().lastTranscription).toBe("1 2 3");
    expect(t.controller.state).toBe("idle");
    expect(t.types()).toEqual(
      expect.arrayContaining([
        "toggle-start-recording",
        "power-profile-session-started",
        "toggle-stop-recording",
        "toggle-local-silence-evaluated",
        "toggle-transcribe-succeeded",
        "toggle-transcription-complete",
        "toggle-paste-succeeded",
      ]),
    );
    expect(bridge.commands().filter((c) => c.includes("escape_cancel"))).toEqual([
      "disable_escape_cancel",
      "hide_escape_cancel_notification",
      "enable_escape_cancel",
      "disable_escape_cancel", // transcribing
      "hide_escape_cancel_notification",
      "disable_escape_cancel", // idle
      "hide_escape_cancel_notification",
    ]);
  });

  it.each([
    [
      "a socket that closes after ready",
      (s: FakeWebSocket) => s.serverClose(1011, "internal", true),
      "closed_before_final",
    ],
    ["an early final", (s: FakeWebSocket) => s.receive({ type: "final", text: "half" }), "invalid_response"],
    ["a relay error", (s: FakeWebSocket) => s.receive({ type: "error", message: "quota" }), "relay_error"],
  ])("uploads at once with the fallback reason after %s", async (_name, breakRelay, reason) => {
    const t = setup();
    void t.flow.toggleDictation("faithful");
    await settle();
    const socket = await relayReady();
    speak(2);
    breakRelay(socket);
    await settle();
    stopResult.final_pcm_frame_sequence = 2;
    await t.flow.toggleDictation();
    await settle();
    expect(uploads).toHaveLength(1);
    expect(uploads[0].options.headers).toEqual({ "X-Vumo-Streaming-Fallback-Reason": reason });
    expect(bridge.callsOf("paste_at_cursor")).toEqual([{ text: "uploaded text", pasteId: expect.any(String) }]);
  });

  it("uploads with ready_timeout when the relay never became ready", async () => {
    const t = setup();
    void t.flow.toggleDictation("faithful");
    await settle();
    await settle(16000);
    stopResult.final_pcm_frame_sequence = null;
    stopResult.last_pcm_sequence = null;
    await t.flow.toggleDictation();
    await settle();
    expect(uploads[0].options.headers).toEqual({ "X-Vumo-Streaming-Fallback-Reason": "ready_timeout" });
  });

  it("drops the stream on a sequence gap and uploads without a fallback reason", async () => {
    const t = setup();
    void t.flow.toggleDictation("faithful");
    await settle();
    await relayReady();
    speak(1, 0);
    bridge.emit("audio-pcm-frame", { data: bytesToBase64(Uint8Array.of(2)), sequence: 2 });
    speak(2, 3);
    await t.flow.toggleDictation();
    await settle();
    expect(t.events().find((e) => e.type === "streaming-pcm-sequence-gap")?.details).toEqual({
      expectedSequence: 1,
      receivedSequence: 2,
    });
    expect(uploads).toHaveLength(1);
    expect(uploads[0].options.headers).toBeUndefined();
  });

  it("waits for frame 40 before a final frame 41, and uploads when it never comes", async () => {
    const t = setup();
    void t.flow.toggleDictation("faithful");
    await settle();
    const socket = await relayReady();
    speak(5);
    stopResult.final_pcm_frame_sequence = 41;
    const stopping = t.flow.toggleDictation();
    await settle(260);
    await stopping;
    await settle();
    expect(t.events().find((e) => e.type === "streaming-pcm-delivery-barrier-timeout")?.details).toEqual({
      requiredSequence: 40,
      receivedSequence: 4,
    });
    expect(socket.jsonSent().map((m) => m.type)).toEqual(["start"]);
    expect(uploads[0].options.headers).toBeUndefined();
  });
});

describe("dictation flow: upload, silence and failures", () => {
  const uploadUsage = { sttMode: "batch" };

  it.each([
    ["start", "start_recording", "Failed to create processed WAV: No space left on device"],
    ["stop", "stop_recording", "Failed to write raw WAV: No space left on device"],
  ])("tells why a recording could not %s in a notice", async (_step, command, error) => {
    bridge.on(command, () => {
      throw error;
    });
    const t = setup({ usage: uploadUsage });
    await t.flow.toggleDictation("faithful");
    if (command === "stop_recording") {
      speak(5);
      await t.flow.toggleDictation();
    }
    await settle();
    expect(t.flow.getState()).toBe("idle");
    expect(bridge.callsOf("show_transcription_notification")).toEqual([
      { copyable: false, autoHideMs: 3000, title: "desktop:recording.recordingFailedTitle", text: error },
    ]);
    expect(output()).toEqual(["show_transcription_notification"]);
  });

  it("uploads a dictation of an upload account with the stop context and copies it when no field has the focus", async () => {
    bridge.on("is_focused_on_input_field", () => false);
    const t = setup({ usage: uploadUsage });
    await t.flow.toggleDictation("formatted");
    expect(bridge.callsOf("start_recording")).toEqual([{ streamPcm: false }]);
    speak(10);
    await t.flow.toggleDictation();
    await settle();
    expect(FakeWebSocket.instances).toHaveLength(0);
    const fields = Object.fromEntries([...uploads[0].form.entries()].filter(([k]) => k !== "audio"));
    expect(fields).toEqual({
      language: "auto",
      contextBefore: "Dear ",
      appName: "Editor",
      enhancementMode: "formatted",
      bundleId: "org.gtk.Editor",
    });
    expect(output()).toEqual(["copy_to_clipboard", "show_transcription_notification"]);
    expect(bridge.callsOf("copy_to_clipboard")).toEqual([{ text: "uploaded text", reason: expect.any(String) }]);
    expect(history.rows.map((r) => r.text)).toEqual(["uploaded text"]);
  });

  it("drops a silent recording with its notice and pastes nothing", async () => {
    bridge.on("get_lid_mic_state", () => ({ clamshellClosed: false, defaultInputIsBuiltIn: true }));
    const t = setup({ usage: uploadUsage });
    await t.flow.toggleDictation("faithful");
    speak(15, 0, 0);
    await t.flow.toggleDictation();
    await settle(600);
    expect(uploads).toHaveLength(0);
    expect(history.rows).toEqual([]);
    expect(bridge.callsOf("delete_recording_file").map((a) => a.filePath)).toEqual([FILE, RAW]);
    expect(bridge.callsOf("log_recording_diagnostics")).toEqual([
      { durationSecs: 1.5, peakDb: -100, isSilent: true, reason: "no-signal" },
    ]);
    expect(bridge.callsOf("show_transcription_notification")).toEqual([
      {
        copyable: false,
        autoHideMs: 8000,
        title: "desktop:recording.noSignalTitle",
        text: "desktop:recording.noSignalMessage",
      },
    ]);
    expect(bridge.callsOf("paste_at_cursor")).toEqual([]);
    expect(t.controller.state).toBe("idle");
  });

  it("shows no silent notice once a new dictation has started", async () => {
    bridge.on("get_lid_mic_state", () => new Promise((r) => setTimeout(() => r({ clamshellClosed: true, defaultInputIsBuiltIn: true }), 400)));
    const t = setup({ usage: uploadUsage });
    await t.flow.toggleDictation("faithful");
    speak(15, 0, 0);
    await t.flow.toggleDictation();
    await t.flow.toggleDictation("faithful");
    await settle(500);
    expect(t.types()).toContain("toggle-local-silence-notice-superseded");
    expect(bridge.callsOf("show_transcription_notification")).toEqual([]);
  });

  it("shows the no-speech notice for a relay's noise answer and keeps nothing", async () => {
    await streamedDictation("   ");
    expect(history.rows).toEqual([]);
    expect(bridge.callsOf("show_transcription_notification")).toEqual([
      { copyable: false, autoHideMs: 3000, title: "desktop:recording.noSpeechTitle", text: "desktop:recording.noSpeechMessage" },
    ]);
  });

  it.each([
    [new ApiError(401, "Unauthorized", null), "Your session has expired. Please sign in again.", null],
    [new ApiError(403, "Forbidden", { error: "Account deactivated" }), "Your account has been deactivated. Please contact the admin.", null],
    [new TypeError("Failed to fetch"), null, "Failed to fetch. Please try again."],
    [new Error("Request timed out after 60000ms"), null, "Transcription timed out. Please try again."],
  ])("a failed upload (%s)", async (error, logoutMessage, dictationError) => {
    uploadAnswer = async () => {
      throw error;
    };
    const t = setup({ usage: uploadUsage });
    await t.flow.toggleDictation("faithful");
    speak(5);
    await t.flow.toggleDictation();
    await settle();
    expect(t.forceLogout.mock.calls).toEqual(logoutMessage ? [[logoutMessage]] : []);
    expect(t.flow.getOutputs().dictationError).toBe(dictationError);
    expect(t.controller.state).toBe("idle");
    expect(output()).toEqual([]);
  });
});

describe("dictation flow: hotkeys and guards", () => {
  it.each([
    ["signed out", { auth: { isAuthenticated: false, user: null, forceLogout: async () => undefined } }, []],
    ["capturing a hotkey", { isCapturingHotkey: true }, ["toggle-ignored-capturing-hotkey"]],
  ])("a press while %s does nothing", async (_name, overrides, extra) => {
    const t = setup(overrides as Partial<DictationFlowInputs>);
    await t.flow.toggleDictation("faithful");
    expect(t.types()).toEqual(["toggle-requested", ...extra]);
    expect(bridge.callsOf("start_recording")).toEqual([]);
  });

  it("ignores a press during a running toggle", async () => {
    const t = setup({ usage: { sttMode: "batch" } });
    const first = t.flow.toggleDictation("faithful");
    await t.flow.toggleDictation("faithful");
    await first;
    expect(t.types()).toContain("toggle-ignored-in-flight");
    expect(bridge.callsOf("start_recording")).toHaveLength(1);
  });

  it("treats a short press as a toggle and a hold of 300 ms as push-to-talk", async () => {
    const t = setup({ usage: { sttMode: "batch" } });
    await t.flow.handleToggleRequested("faithful");
    t.advanceClock(200);
    await t.flow.handleRecordingReleased("faithful");
    expect(t.flow.getState()).toBe("recording");
    await t.flow.handleToggleRequested("faithful");
    await settle();
    expect(t.flow.getState()).toBe("idle");

    await t.flow.handleToggleRequested("faithful");
    t.advanceClock(300);
    await t.flow.handleRecordingReleased("formatted"); // the other hotkey's release
    expect(t.flow.getState()).toBe("recording");
    await t.flow.handleRecordingReleased("faithful");
    await settle();
    expect(t.flow.getState()).toBe("idle");
  });

  it("stops right after the start when the hold ended while the start was still running", async () => {
    let answerStart: (value: unknown) => void = () => undefined;
    bridge.on("start_recording", () => new Promise((resolve) => (answerStart = resolve)));
    const t = setup({ usage: { sttMode: "batch" } });
    const pressed = t.flow.handleToggleRequested("faithful");
    await settle();
    t.advanceClock(500);
    await t.flow.handleRecordingReleased("faithful");
    answerStart(startResult);
    await pressed;
    await settle();
    expect(bridge.callsOf("stop_recording")).toHaveLength(1);
  });

  it("withdraws the recording a chorded trigger press started, also while its start still runs", async () => {
    const t = setup({ usage: { sttMode: "batch" } });
    await t.flow.handleToggleRequested("faithful");
    expect(t.flow.getState()).toBe("recording");
    await t.flow.handleTriggerChorded("faithful");
    await settle();
    expect(bridge.callsOf("cancel_recording")).toHaveLength(1);
    expect(bridge.callsOf("stop_recording")).toHaveLength(0);
    expect(t.types()).toContain("toggle-withdrawn-chord");

    let answerStart: (value: unknown) => void = () => undefined;
    bridge.on("start_recording", () => new Promise((resolve) => (answerStart = resolve)));
    const pressed = t.flow.handleToggleRequested("faithful");
    await settle();
    await t.flow.handleTriggerChorded("faithful");
    answerStart(startResult);
    await pressed;
    await settle();
    expect(bridge.callsOf("cancel_recording")).toHaveLength(2);
    expect(bridge.callsOf("stop_recording")).toHaveLength(0);
  });

  it("leaves a hands-free recording alone when the chorded press was its stop", async () => {
    const t = setup({ usage: { sttMode: "batch" } });
    await t.flow.handleToggleRequested("faithful");
    await t.flow.handleRecordingReleased("faithful"); // a tap: hands-free
    const stopped = t.flow.handleToggleRequested("faithful");
    await t.flow.handleTriggerChorded("faithful");
    await stopped;
    await settle();
    expect(bridge.callsOf("cancel_recording")).toHaveLength(0);
    expect(bridge.callsOf("stop_recording")).toHaveLength(1);
  });

  it("stops by itself at the account's limit, else after 180 s", async () => {
    const limited = setup({ usage: { sttMode: "batch", maxSentenceDurationSecs: 60 } });
    await limited.flow.toggleDictation("faithful");
    await settle(59999);
    expect(bridge.callsOf("stop_recording")).toHaveLength(0);
    await settle(1);
    expect(limited.types()).toContain("recording-auto-stop-max-duration");
    expect(bridge.callsOf("stop_recording")).toHaveLength(1);
    limited.flow.dispose();

    const plain = setup({ usage: { sttMode: "batch" } });
    await plain.flow.toggleDictation("faithful");
    await settle(179999);
    expect(bridge.callsOf("stop_recording")).toHaveLength(1);
    await settle(1);
    expect(bridge.callsOf("stop_recording")).toHaveLength(2);
  });

  it("cancels on request: the stream is aborted and the native recording cancelled", async () => {
    const t = setup();
    void t.flow.toggleDictation("faithful");
    await settle();
    const socket = await relayReady();
    bridge.emit("recording-cancel-requested", null);
    await settle();
    expect(socket.readyState).toBe(3);
    expect(bridge.callsOf("cancel_recording")).toHaveLength(1);
    expect(t.controller.state).toBe("idle");
    expect(t.flow.getState()).toBe("idle");
  });

  it("clears an unavailable microphone and tells the user once per device", async () => {
    startResult = { sample_rate: 16000, requested_device: "USB Mic", selected_device: "Built-in", used_fallback: true };
    const t = setup({
      usage: { sttMode: "batch" },
      settings: { ...settings, microphoneDeviceId: "usb-1", microphoneDeviceLabel: " USB Mic " },
    });
    await t.flow.toggleDictation("faithful");
    expect(bridge.callsOf("start_recording")).toEqual([{ streamPcm: false, deviceName: "USB Mic" }]);
    await settle();
    expect(t.updateSettings.mock.calls).toEqual([[{ microphoneDeviceId: null, microphoneDeviceLabel: null }]]);
    expect(bridge.callsOf("show_transcription_notification")).toEqual([
      {
        copyable: false,
        autoHideMs: 3000,
        title: "desktop:recording.micFallbackTitle",
        text: 'desktop:recording.micFallbackMessage {"requestedDevice":"USB Mic","actualDevice":"Built-in"}',
      },
    ]);
    await t.flow.cancelDictation();
    await t.flow.toggleDictation("faithful");
    await settle();
    expect(bridge.callsOf("show_transcription_notification")).toHaveLength(1);

    // Once the user picks a microphone, the same device's fallback is told again.
    await t.flow.cancelDictation();
    t.flow.forgetMicrophoneFallbackNotice();
    await t.flow.toggleDictation("faithful");
    await settle();
    expect(bridge.callsOf("show_transcription_notification")).toHaveLength(2);
  });

  it("reports a rule session left over from a dictation that never ended", () => {
    window.localStorage.setItem(
      "vumo-voice.active-power-profile-session",
      JSON.stringify({ sessionId: "s", profileId: 4, profileName: "Mail", matchSource: "app", bundleId: "mail" }),
    );
    const t = setup();
    expect(t.events()[0]).toBeUndefined();
    expect(getRecordingFlowEvents().filter((e) => e.type === "power-profile-session-recovered").at(-1)?.details).toEqual({
      profileId: 4,
      profileName: "Mail",
      matchSource: "app",
      bundleId: "mail",
      websiteDomain: undefined,
    });
  });

  it("takes up profiles changed in the profiles view for the next dictation", async () => {
    const profile = (id: number, name: string) => ({
      id,
      sortOrder: 0,
      name,
      description: null,
      isEnabled: true,
      isDefault: false,
      appTriggers: [{ appName: "Editor", bundleId: "org.gtk.Editor", sortOrder: 0 }],
      websiteDomains: [],
      dictionaryIds: [],
      overrides: { language: null, pasteAfterTranscription: false },
    });
    // The service is out of reach: every load answers with the cached copy.
    vi.stubGlobal("fetch", async () => Promise.reject(new TypeError("Failed to fetch")));
    window.localStorage.setItem("vumo-voice.power-profiles.1", JSON.stringify([profile(1, "Before")]));
    const t = setup();
    await settle();
    window.localStorage.setItem("vumo-voice.power-profiles.1", JSON.stringify([profile(2, "After")]));
    notifyPowerProfilesChanged();
    await settle();
    await t.flow.toggleDictation("faithful");
    await settle();
    expect(t.events().find((e) => e.type === "power-profile-session-started")?.details).toMatchObject({
      profileName: "After",
      pasteAfterTranscription: false,
    });
    await t.flow.cancelDictation();
  });
});

describe("dictation flow: the rule's dictionaries", () => {
  const rule = {
    id: 1,
    sortOrder: 0,
    name: "Editor terms",
    description: null,
    isEnabled: true,
    isDefault: false,
    appTriggers: [{ appName: "Editor", bundleId: "org.gtk.Editor", sortOrder: 0 }],
    websiteDomains: [],
    dictionaryIds: [3, 7, 5],
    overrides: { language: null, pasteAfterTranscription: null },
  };

  it.each([
    ["only those still in the account's list", [{ id: 5, name: "Places" }, { id: 3, name: "Names" }], [3, 5]],
    ["none once every one is deleted", [], undefined],
    ["the rule's own while the list is not loaded", undefined, [3, 7, 5]],
  ])("sends the relay %s", async (_case, dictionaries, sent) => {
    // The rules as loaded before dictionary 7 was deleted.
    vi.stubGlobal("fetch", async () => Promise.reject(new TypeError("Failed to fetch")));
    window.localStorage.setItem("vumo-voice.power-profiles.1", JSON.stringify([rule]));
    const t = await streamedDictation("1 2 3", { dictionaries });
    const stop = t.socket.jsonSent()[1];
    expect([stop.type, stop.dictionaryIds]).toEqual(["stop", sent]);
    const started = t.events().find((e) => e.type === "power-profile-session-started")?.details;
    expect([started?.profileName, started?.dictionaryIds]).toEqual(["Editor terms", sent]);
  });
});

describe("dictation flow: a microphone unplugged mid-dictation", () => {
  const disconnectedNotice = {
    copyable: false,
    autoHideMs: 5000,
    title: "desktop:recording.micDisconnectedTitle",
    text: "desktop:recording.micDisconnectedMessage",
  };

  it("finishes the dictation with what was captured, as the user's stop would, and tells the user", async () => {
    const t = setup();
    void t.flow.toggleDictation("faithful");
    await settle();
    const socket = await relayReady();
    speak(3);
    bridge.emit("recording-device-disconnected", null);
    await settle();
    expect(bridge.callsOf("stop_recording")).toHaveLength(1);
    expect(socket.jsonSent().map((m) => m.type)).toEqual(["start", "stop"]);
    expect(socket.binarySent().map((b) => b[0])).toEqual([0, 1, 2, 9]);
    socket.receive({ type: "final", text: "1 2 3" });
    await settle();
    expect(bridge.callsOf("paste_at_cursor")).toEqual([{ text: "1 2 3", pasteId: expect.any(String) }]);
    expect(history.rows.map((r) => r.text)).toEqual(["1 2 3"]);
    expect(bridge.callsOf("show_transcription_notification")).toEqual([disconnectedNotice]);
    expect(t.controller.state).toBe("idle");
    expect(t.types()).toContain("recording-device-disconnected");
  });

  it("stops right after a start the unplugging overtook, and stops nothing while idle", async () => {
    let answerStart: (value: unknown) => void = () => undefined;
    bridge.on("start_recording", () => new Promise((resolve) => (answerStart = resolve)));
    const t = setup({ usage: { sttMode: "batch" } });
    const pressed = t.flow.toggleDictation("faithful");
    await settle();
    bridge.emit("recording-device-disconnected", null);
    answerStart(startResult);
    await pressed;
    await settle();
    expect(bridge.callsOf("stop_recording")).toHaveLength(1);
    expect(bridge.callsOf("paste_at_cursor")).toEqual([{ text: "uploaded text", pasteId: expect.any(String) }]);
    expect(t.flow.getState()).toBe("idle");

    bridge.emit("recording-device-disconnected", null);
    await settle();
    expect(bridge.callsOf("stop_recording")).toHaveLength(1);
    expect(bridge.callsOf("start_recording")).toHaveLength(1);
    expect(bridge.callsOf("show_transcription_notification")).toEqual([disconnectedNotice, disconnectedNotice]);
  });
});

describe("dictation flow: the account signs out while its words are on the way", () => {
  // A signs out, B signs in, then A's words arrive.
  function switchAccount(t: ReturnType<typeof setup>) {
    history.account = null;
    t.flow.setInputs({ ...t.inputs, auth: { isAuthenticated: false, user: null, forceLogout: t.forceLogout } });
    history.account = "2";
    t.flow.setInputs({ ...t.inputs, auth: { isAuthenticated: true, user: { id: 2 }, forceLogout: t.forceLogout } });
  }

  function expectNothingKept(t: ReturnType<typeof setup>) {
    expect(history.rows).toEqual([]);
    expect(history.audio.size).toBe(0);
    expect(bridge.callsOf("persist_dictation_audio")).toEqual([]);
    expect(bridge.callsOf("write_dictation_audio")).toEqual([]);
    expect(output()).toEqual([]);
    expect(new Set(bridge.callsOf("delete_recording_file").map((a) => a.filePath))).toEqual(new Set([FILE, RAW]));
    expect(t.forceLogout).not.toHaveBeenCalled();
    expect(t.flow.getOutputs().dictationError).toBeNull();
    expect(t.flow.getState()).toBe("idle");
    expect(t.controller.state).toBe("idle");
    expect(t.types()).toContain("toggle-transcription-withdrawn");
  }

  it("aborts a held upload, and its late answer is stored and pasted for nobody", async () => {
    let answer: (value: unknown) => void = () => undefined;
    uploadAnswer = () => new Promise((resolve) => (answer = resolve));
    const t = setup({ usage: { sttMode: "batch" } });
    await t.flow.toggleDictation("faithful");
    speak(10);
    const stopping = t.flow.toggleDictation();
    await settle();
    expect(uploads).toHaveLength(1);
    switchAccount(t);
    expect(uploads[0].options.signal?.aborted).toBe(true);
    answer({ status: "ok", text: "words of account 1" });
    await stopping;
    await settle();
    expectNothingKept(t);
  });

  it("closes the relay of a held final and uploads nothing in its place", async () => {
    const t = setup();
    void t.flow.toggleDictation("faithful");
    await settle();
    const socket = await relayReady();
    speak(3);
    const stopping = t.flow.toggleDictation();
    await settle();
    expect(socket.jsonSent().map((m) => m.type)).toEqual(["start", "stop"]);
    switchAccount(t);
    await stopping;
    await settle();
    expect(socket.readyState).toBe(3);
    expect(uploads).toEqual([]);
    expectNothingKept(t);
  });

  it("withdraws a recording still going on, and one whose microphone was starting", async () => {
    let answerStart: (value: unknown) => void = () => undefined;
    const t = setup({ usage: { sttMode: "batch" } });
    await t.flow.toggleDictation("faithful");
    speak(5);
    switchAccount(t);
    await settle();
    expect(bridge.callsOf("cancel_recording")).toHaveLength(1);
    expect(t.flow.getState()).toBe("idle");

    bridge.on("start_recording", () => new Promise((resolve) => (answerStart = resolve)));
    const pressed = t.flow.toggleDictation("faithful");
    await settle();
    t.flow.setInputs({ ...t.inputs, auth: { isAuthenticated: false, user: null, forceLogout: t.forceLogout } });
    answerStart(startResult);
    await pressed;
    await settle();
    expect(bridge.callsOf("cancel_recording")).toHaveLength(2);
    expect(bridge.callsOf("stop_recording")).toEqual([]);
    expect(uploads).toEqual([]);
    expect(t.flow.getState()).toBe("idle");
  });

  it("keeps a dictation whose account stays signed in when only its user record is renewed", async () => {
    const t = setup({ usage: { sttMode: "batch" } });
    await t.flow.toggleDictation("faithful");
    speak(10);
    t.flow.setInputs({ ...t.inputs, auth: { isAuthenticated: true, user: { id: 1 }, forceLogout: t.forceLogout } });
    await t.flow.toggleDictation();
    await settle();
    expect(bridge.callsOf("paste_at_cursor")).toEqual([{ text: "uploaded text", pasteId: expect.any(String) }]);
    expect(history.rows.map((r) => r.text)).toEqual(["uploaded text"]);
  });
});

describe("dictation flow: a streamed recording whose files the disk could not hold", () => {
  it("keeps the words in the history without audio and reads or copies no file", async () => {
    stopResult = { ...stopResult, file_path: null, raw_file_path: null };
    const t = await streamedDictation("1 2 3");
    expect(bridge.callsOf("paste_at_cursor")).toEqual([{ text: "1 2 3", pasteId: expect.any(String) }]);
    expect(history.rows.map((r) => r.text)).toEqual(["1 2 3"]);
    for (const command of ["persist_dictation_audio", "write_dictation_audio", "read_recording_file", "delete_recording_file"]) {
      expect(bridge.callsOf(command)).toEqual([]);
    }
    expect(t.controller.state).toBe("idle");
  });
});

describe("dictation flow: words the History could not keep", () => {
  const notKept = { text: "1 2 3", title: "desktop:recording.historyNotKeptTitle" };
  // What fails, whether a field has the focus, the rows kept, and the notes shown in order.
  it.each<[string, () => void, boolean, string[], Record<string, unknown>[]]>([
    [
      "the entry's audio: kept with its words",
      () =>
        bridge.on("persist_dictation_audio", () => {
          throw "Failed to persist dictation audio: No space left on device";
        }),
      true,
      ["1 2 3"],
      [],
    ],
    [
      "the entry, words pasted: offered again",
      () => (history.failInserts = "error returned from database: database or disk is full"),
      true,
      [],
      [notKept],
    ],
    [
      "the entry, words copied: offered again after the copy's note",
      () => (history.failInserts = "error returned from database: database or disk is full"),
      false,
      [],
      [{ text: "1 2 3" }, notKept],
    ],
  ])("%s", async (_name, fail, focused, rows, notes) => {
    fail();
    bridge.on("is_focused_on_input_field", () => focused);
    const t = await streamedDictation("1 2 3");
    expect(history.rows.map((r) => r.text)).toEqual(rows);
    expect(history.audio.size).toBe(0);
    expect(bridge.callsOf(focused ? "paste_at_cursor" : "copy_to_clipboard").map((a) => a.text)).toEqual(["1 2 3"]);
    expect(bridge.callsOf("show_transcription_notification")).toEqual(notes);
    expect(t.types().includes("toggle-history-not-kept")).toBe(notes.length > 0);
    expect(new Set(bridge.callsOf("delete_recording_file").map((a) => a.filePath))).toEqual(new Set([FILE, RAW]));
  });
});
