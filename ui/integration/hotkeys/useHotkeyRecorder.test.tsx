import { act, renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { I18nextProvider } from "react-i18next";
import { setBridgeTransport, type BridgeEvent } from "../../shell/bridge";
import type { RecordingTriggerKind, Settings } from "../../shell/settings";
import { createTestI18n } from "../../test/pageI18n";
import { useHotkeyRecorder, type HotkeyRecorderOptions } from "./useHotkeyRecorder";

const i18n = createTestI18n("en");
const wrapper = ({ children }: { children: ReactNode }) => <I18nextProvider i18n={i18n}>{children}</I18nextProvider>;

let nativeListeners: Set<(event: BridgeEvent) => void>;
let commands: string[];
beforeEach(() => {
  nativeListeners = new Set();
  commands = [];
  setBridgeTransport({
    invoke: async (cmd) => {
      commands.push(cmd);
      return null;
    },
    listen: async (event, callback) => {
      if (event === "recording-modifier-capture") nativeListeners.add(callback);
      return () => nativeListeners.delete(callback);
    },
  });
});
afterEach(() => setBridgeTransport(null));

const flush = () => act(async () => void (await new Promise((resolve) => setTimeout(resolve, 0))));

function setup(overrides: Partial<HotkeyRecorderOptions> = {}, answer: () => Promise<boolean> = async () => true) {
  const saves: Partial<Settings>[] = [];
  const updateSettings = vi.fn(async (partial: Partial<Settings>) => {
    saves.push(partial);
    return answer();
  });
  const props: HotkeyRecorderOptions = {
    triggerKind: "right_control" as RecordingTriggerKind,
    shortcut: "CommandOrControl+Shift+Space",
    updateSettings,
    ...overrides,
  };
  const hook = renderHook((p: HotkeyRecorderOptions) => useHotkeyRecorder(p), { wrapper, initialProps: props });
  return { hook, saves, rerender: (next: Partial<HotkeyRecorderOptions>) => hook.rerender({ ...props, ...next }) };
}

type Step = [type: "down" | "up", code: string, repeat?: boolean] | [type: "native", code: string, active: boolean];

function press(steps: Step[]) {
  for (const step of steps) {
    act(() => {
      if (step[0] === "native") {
        for (const listener of [...nativeListeners]) {
          listener({ event: "recording-modifier-capture", id: 1, payload: { code: step[1], active: step[2] } });
        }
      } else {
        const type = step[0] === "down" ? "keydown" : "keyup";
        window.dispatchEvent(new KeyboardEvent(type, { code: step[1], repeat: step[2] === true, bubbles: true }));
      }
    });
  }
}

describe("a capture", () => {
  it.each<[string, Step[], Partial<Settings>[], string]>([
    [
      "a single modifier held and released",
      [["down", "AltRight"], ["up", "AltRight"]],
      [{ recordingTrigger: "right_option" }],
      "Right Alt",
    ],
    [
      "the modifier released last of two",
      [["down", "MetaLeft"], ["down", "ShiftLeft"], ["up", "ShiftLeft"], ["up", "MetaLeft"]],
      [{ recordingTrigger: "left_command" }],
      "Left Super",
    ],
    [
      "modifiers and a key",
      [["down", "ShiftLeft"], ["down", "MetaLeft"], ["down", "KeyK"]],
      [{ hotkey: "Left Command+Left Shift+K", recordingTrigger: "shortcut" }],
      "Left Super + Left Shift + K",
    ],
    [
      "modifiers from the native listener and a key from the page",
      [["native", "ControlLeft", true], ["down", "ControlLeft"], ["native", "AltLeft", true], ["down", "KeyK"]],
      [{ hotkey: "Left Control+Left Option+K", recordingTrigger: "shortcut" }],
      "Left Ctrl + Left Alt + K",
    ],
    [
      "a modifier reported twice and released once",
      [["down", "ShiftRight"], ["native", "ShiftRight", true], ["up", "ShiftRight"], ["native", "ShiftRight", false]],
      [{ recordingTrigger: "right_shift" }],
      "Right Shift",
    ],
    [
      "a held key's repeat",
      [["down", "ControlLeft"], ["down", "ControlLeft", true], ["down", "KeyJ"], ["down", "KeyJ", true]],
      [{ hotkey: "Left Control+J", recordingTrigger: "shortcut" }],
      "Left Ctrl + J",
    ],
  ])("saves %s", async (_name, steps, saved, shown) => {
    const { hook, saves } = setup();
    act(() => hook.result.current.startCapture());
    press(steps);
    await flush();
    expect(saves).toEqual(saved);
    expect(hook.result.current).toMatchObject({ isCapturing: false, displayText: shown, error: null });
  });

  it("starts the native listener and previews what is held", () => {
    const { hook } = setup();
    act(() => hook.result.current.startCapture());
    expect(commands).toEqual(["ensure_hotkey_modifier_listener"]);
    expect(hook.result.current.displayText).toBe("Press keys...");
    press([["down", "ShiftLeft"], ["native", "ControlRight", true]]);
    expect(hook.result.current.displayText).toBe("Right Ctrl + Left Shift");
    press([["up", "ShiftLeft"]]);
    expect(hook.result.current.displayText).toBe("Right Ctrl");
    expect(hook.result.current.isCapturing).toBe(true);
  });

  it.each<[string, Step[], string]>([
    ["a key alone", [["down", "KeyK"]], "Include at least one modifier key in the shortcut."],
    ["Caps Lock", [["down", "CapsLock"]], "That key is not supported for recording shortcuts."],
    ["Fn from the page", [["down", "Fn"]], "The Fn key is not available on this system"],
    ["Fn from the native listener", [["native", "Fn", true]], "The Fn key is not available on this system"],
  ])("refuses %s and goes on capturing", async (_name, steps, message) => {
    const { hook, saves } = setup();
    act(() => hook.result.current.startCapture());
    press(steps);
    await flush();
    expect(hook.result.current).toMatchObject({ isCapturing: true, error: message });
    expect(saves).toEqual([]);
    press([["down", "ControlRight"], ["down", "KeyM"]]);
    await flush();
    expect(saves).toEqual([{ hotkey: "Right Control+M", recordingTrigger: "shortcut" }]);
  });

  it("counts only the page's own keys while the page has the keyboard focus, and Fn from the native listener", async () => {
    const focus = vi.spyOn(document, "hasFocus").mockReturnValue(true);
    try {
      const { hook, saves } = setup();
      act(() => hook.result.current.startCapture());
      // The native releases overtake the page's K: they must not end the capture on Left Alt.
      press([["down", "ControlLeft"], ["native", "ControlLeft", true], ["down", "AltLeft"], ["native", "AltLeft", true],
        ["native", "ControlLeft", false], ["native", "AltLeft", false], ["native", "Fn", true]]);
      expect(hook.result.current).toMatchObject({ isCapturing: true, error: "The Fn key is not available on this system" });
      press([["down", "KeyK"]]);
      await flush();
      expect(saves).toEqual([{ hotkey: "Left Control+Left Option+K", recordingTrigger: "shortcut" }]);
    } finally {
      focus.mockRestore();
    }
  });

  it("ignores native events outside a capture", async () => {
    const { hook, saves } = setup();
    press([["native", "AltRight", true], ["native", "AltRight", false]]);
    await flush();
    expect(saves).toEqual([]);
    expect(hook.result.current.displayText).toBe("Right Ctrl");
  });
});

describe("ending without a new key", () => {
  it("Escape puts the saved trigger back", async () => {
    const { hook, saves } = setup({ triggerKind: "shortcut" });
    act(() => hook.result.current.startCapture());
    press([["down", "ControlLeft"], ["down", "Escape"]]);
    await flush();
    expect(saves).toEqual([]);
    expect(hook.result.current).toMatchObject({ isCapturing: false, displayText: "Ctrl + Shift + Space", error: null });
  });

  it("cancelCapture drops a modifier still held", async () => {
    const { hook, saves } = setup();
    act(() => hook.result.current.startCapture());
    press([["down", "AltRight"]]);
    act(() => hook.result.current.cancelCapture());
    press([["up", "AltRight"]]);
    await flush();
    expect(saves).toEqual([]);
    expect(hook.result.current).toMatchObject({ isCapturing: false, displayText: "Right Ctrl" });
  });

  it("a failed save restores the shown value and says so", async () => {
    const { hook, saves } = setup({}, async () => false);
    act(() => hook.result.current.startCapture());
    press([["down", "ControlLeft"], ["down", "AltLeft"], ["down", "KeyK"]]);
    await flush();
    expect(saves).toHaveLength(1);
    expect(hook.result.current).toMatchObject({
      displayText: "Right Ctrl",
      error: "Couldn't register that shortcut. Pick a different key combination.",
    });
  });

  it("cancelCapture takes an idle recorder's message off the screen", async () => {
    const { hook } = setup({}, async () => false);
    act(() => hook.result.current.startCapture());
    press([["down", "AltRight"], ["up", "AltRight"]]);
    await flush();
    expect(hook.result.current.error).toBe("Couldn't register that shortcut. Pick a different key combination.");
    act(() => hook.result.current.cancelCapture());
    expect(hook.result.current).toMatchObject({ isCapturing: false, displayText: "Right Ctrl", error: null });
  });

  it.each([
    ["refused: it is reported and the saved value comes back", false, "Couldn't register that shortcut. Pick a different key combination."],
    ["accepted: the new capture keeps its own message", true, "Include at least one modifier key in the shortcut."],
  ])("a save that ends after the next capture started is not dropped when %s", async (_name, accepted, error) => {
    let answer: (ok: boolean) => void = () => undefined;
    const { hook, saves } = setup({}, () => new Promise<boolean>((resolve) => (answer = resolve)));
    act(() => hook.result.current.startCapture());
    press([["down", "AltRight"], ["up", "AltRight"]]);
    act(() => hook.result.current.startCapture());
    press([["down", "KeyK"]]);
    await act(async () => answer(accepted));
    expect(hook.result.current).toMatchObject({ isCapturing: true, error });
    act(() => hook.result.current.cancelCapture());
    expect(saves).toEqual([{ recordingTrigger: "right_option" }]);
    expect(hook.result.current.displayText).toBe("Right Ctrl");
  });

  it("a thrown save counts as failed", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { hook } = setup({}, async () => Promise.reject(new Error("boom")));
    act(() => hook.result.current.startCapture());
    press([["down", "AltRight"], ["up", "AltRight"]]);
    await flush();
    expect(warn).toHaveBeenCalledWith("Failed to save recording trigger", expect.any(Error));
    expect(hook.result.current.error).toBe("Couldn't register that shortcut. Pick a different key combination.");
    warn.mockRestore();
  });
});

describe("the formatted recorder", () => {
  const formatted = (reserved: { triggerKind: string; shortcut: string }) => ({
    triggerKind: "shortcut" as RecordingTriggerKind,
    shortcut: "CommandOrControl+Shift+F",
    settingsKeys: { triggerKey: "formattedDictationTrigger", shortcutKey: "formattedDictationHotkey" } as const,
    reservedBinding: reserved,
  });

  it("refuses the plain modifier trigger held alone and ends the capture", async () => {
    const { hook, saves } = setup(formatted({ triggerKind: "right_control", shortcut: "" }));
    act(() => hook.result.current.startCapture());
    press([["down", "ControlRight"], ["up", "ControlRight"]]);
    await flush();
    expect(saves).toEqual([]);
    expect(hook.result.current).toMatchObject({
      isCapturing: false,
      error: "Already used by the faithful dictation shortcut",
      displayText: "Ctrl + Shift + F",
    });
  });

  it.each<[string, string[], boolean]>([
    ["the plain shortcut's keys", ["ControlLeft", "ShiftLeft", "Space"], false],
    ["other sides of the same keys", ["ControlRight", "ShiftLeft", "Space"], false],
    ["another key", ["ControlLeft", "ShiftLeft", "KeyF"], true],
    ["Super in place of Ctrl", ["MetaLeft", "ShiftLeft", "Space"], true],
  ])("with %s: saved %s", async (_name, codes, accepted) => {
    const { hook, saves } = setup(formatted({ triggerKind: "shortcut", shortcut: "CommandOrControl+Shift+Space" }));
    act(() => hook.result.current.startCapture());
    press(codes.map((code) => ["down", code] as Step));
    await flush();
    expect(saves.length).toBe(accepted ? 1 : 0);
    if (accepted) expect(saves[0]).toHaveProperty("formattedDictationHotkey");
    else expect(hook.result.current).toMatchObject({ isCapturing: true, error: "Already used by the faithful dictation shortcut" });
  });

  it("keeps the conflict message when the restored modifier trigger is saved again", async () => {
    const { hook, saves } = setup({
      ...formatted({ triggerKind: "right_control", shortcut: "" }),
      triggerKind: "left_shift",
    });
    act(() => hook.result.current.startCapture());
    press([["down", "ControlRight"], ["up", "ControlRight"]]);
    await flush();
    expect(saves).toEqual([{ formattedDictationTrigger: "left_shift" }]);
    expect(hook.result.current.error).toBe("Already used by the faithful dictation shortcut");
  });
});

describe("clear", () => {
  it.each<[string, boolean, string, string | null]>([
    ["saved", true, "Click to set", null],
    ["refused", false, "Right Ctrl", "Couldn't register that shortcut. Pick a different key combination."],
  ])("%s", async (_name, ok, shown, error) => {
    const { hook, saves } = setup({}, async () => ok);
    expect(hook.result.current.canClear).toBe(true);
    await act(() => hook.result.current.clear());
    expect(saves).toEqual([{ recordingTrigger: "none" }]);
    expect(hook.result.current).toMatchObject({ displayText: shown, error });
  });

  it("is not offered while capturing or when nothing is set", () => {
    const { hook, rerender } = setup();
    act(() => hook.result.current.startCapture());
    expect(hook.result.current.canClear).toBe(false);
    act(() => hook.result.current.cancelCapture());
    rerender({ triggerKind: "none" });
    expect(hook.result.current.canClear).toBe(false);
    expect(hook.result.current.displayText).toBe("Click to set");
  });
});
