import { act, renderHook } from "@testing-library/react";
import type { DictationFlowInputs } from "./dictationFlow";
import { RecordingController } from "./recordingController";
import { shellDictationServices } from "./services";
import { FakeBridge, flushPromises } from "./testSupport";
import { useDictationFlow } from "./useDictationFlow";

const HOTKEY_EVENTS = [
  "recording-toggle-requested",
  "recording-released",
  "recording-formatted-toggle-requested",
  "recording-formatted-released",
  "audio-pcm-frame",
  "recording-cancel-requested",
];

let bridge: FakeBridge;
beforeEach(() => {
  bridge = new FakeBridge().on("start_recording", () => {
    throw "No input device available";
  });
});
afterEach(() => {
  bridge.dispose();
});

it("listens for the page's life and follows the latest inputs", async () => {
  const controller = new RecordingController();
  controller.attach();
  const inputs = (isAuthenticated: boolean): DictationFlowInputs => ({
    auth: { isAuthenticated, user: isAuthenticated ? { id: 1 } : null, forceLogout: async () => undefined },
    settings: {
      language: "auto",
      enhancementMode: "faithful",
      pasteAfterTranscription: true,
      microphoneDeviceId: null,
      microphoneDeviceLabel: null,
    },
    updateSettings: async () => true,
    controller,
    usage: null,
    isCapturingHotkey: false,
    t: (key) => key,
    services: { ...shellDictationServices, saveHistoryEntry: async () => null },
  });
  const { result, rerender, unmount } = renderHook((props: { signedIn: boolean }) => useDictationFlow(inputs(props.signedIn)), {
    initialProps: { signedIn: false },
  });
  await act(flushPromises);
  expect(HOTKEY_EVENTS.map((e) => bridge.listenerCount(e))).toEqual(HOTKEY_EVENTS.map(() => 1));

  bridge.emit("recording-toggle-requested", null);
  await act(flushPromises);
  expect(bridge.callsOf("start_recording")).toEqual([]);

  rerender({ signedIn: true });
  await act(async () => {
    await result.current.toggleDictation("faithful");
  });
  expect(bridge.callsOf("start_recording")).toHaveLength(1);
  expect(controller.error).toBe("No input device available");

  unmount();
  await flushPromises();
  expect(HOTKEY_EVENTS.map((e) => bridge.listenerCount(e))).toEqual(HOTKEY_EVENTS.map(() => 0));
});
