// A fake native side for the settings tests: records every command and answers from a table of
// handlers, which may be slow (timers) or fail (rejecting with plain text, as the bridge does).
import { setBridgeTransport, type CommandArgs } from "../bridge";

export type Handler = (args: CommandArgs) => unknown | Promise<unknown>;

export interface FakeNative {
  calls: { cmd: string; args: CommandArgs }[];
  handlers: Record<string, Handler>;
  autoStart: boolean;
  commands(): string[];
}

export function installFakeNative(overrides: Record<string, Handler> = {}): FakeNative {
  const native: FakeNative = {
    calls: [],
    autoStart: false,
    handlers: {},
    commands: () => native.calls.map((call) => call.cmd),
  };
  native.handlers = {
    get_auto_start_enabled: () => native.autoStart,
    set_auto_start_enabled: (args) => {
      native.autoStart = args.enabled === true;
      return null;
    },
    set_recording_trigger: (args) =>
      args.recordingTrigger === "shortcut" && args.shortcut === "" ? Promise.reject("Shortcut cannot be empty") : null,
    set_action_trigger: () => null,
    ...overrides,
  };
  setBridgeTransport({
    async invoke(cmd, args) {
      native.calls.push({ cmd, args });
      const handler = native.handlers[cmd];
      if (!handler) throw `Command ${cmd} not found`;
      return handler(args);
    },
    listen: () => Promise.resolve(() => undefined),
  });
  return native;
}

export function delayed<T>(ms: number, value: T | (() => T)): Promise<T> {
  return new Promise((resolve) => setTimeout(() => resolve(typeof value === "function" ? (value as () => T)() : value), ms));
}
