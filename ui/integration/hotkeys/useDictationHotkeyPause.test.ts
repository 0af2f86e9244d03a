import { act, renderHook } from "@testing-library/react";
import { setBridgeTransport, type CommandArgs } from "../../shell/bridge";
import { useDictationHotkeyPause } from "./useDictationHotkeyPause";

afterEach(() => setBridgeTransport(null));

it("lets the dictation hotkeys go while capturing and applies the settings again afterwards", async () => {
  const log: string[] = [];
  setBridgeTransport({
    invoke: async (cmd: string, args: CommandArgs) => {
      log.push(`${cmd} ${String(args.actionId ?? "recording")} ${String(args.recordingTrigger)}`);
      return null;
    },
    listen: async () => () => undefined,
  });
  const updateSettings = vi.fn(async () => {
    log.push("save");
    return true;
  });
  const { rerender, unmount } = renderHook((capturing: boolean) => useDictationHotkeyPause(capturing, updateSettings), {
    initialProps: false,
  });
  expect(log).toEqual([]);

  rerender(true);
  rerender(true);
  await act(async () => undefined);
  expect(log).toEqual(["set_recording_trigger recording none", "set_action_trigger recording_formatted none"]);

  rerender(false);
  await act(async () => undefined);
  expect(updateSettings).toHaveBeenCalledWith({});
  expect(log.slice(2)).toEqual(["save"]);

  unmount();
  await act(async () => undefined);
  expect(updateSettings).toHaveBeenCalledTimes(1);
});
