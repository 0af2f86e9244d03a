// A fake native side for the settings tests: records every command and answers from a table of
// handlers, which may be slow (timers) or fail (rejecting with plain text, as the bridge does).
import { setBridgeTransport, type CommandArgs } from "../bridge";

export type Handler = (args: CommandArgs) => unknown | Promise<unknown>;

export interface FakeNative {
  calls: { cmd: string; args: CommandArgs }[];
  handlers: Record<string, Handler>;
  autoStart: boolean;
  // The native key-value store: file name -> key -> value.
  stores: Map<string, Map<string, unknown>>;
  commands(): string[];
}

// Store handles stay valid across fakes, as the page's store module keeps them.
const storePaths: string[] = [];

export function installFakeNative(overrides: Record<string, Handler> = {}): FakeNative {
  const native: FakeNative = {
    calls: [],
    autoStart: false,
    stores: new Map(),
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
    "plugin:store|load": (args) => {
      const path = String(args.path);
      if (!storePaths.includes(path)) storePaths.push(path);
      return storePaths.indexOf(path);
    },
    "plugin:store|get": (args) => {
      const file = storeOf(args);
      return { exists: file.has(String(args.key)), value: file.get(String(args.key)) ?? null };
    },
    "plugin:store|set": (args) => {
      storeOf(args).set(String(args.key), args.value);
      return null;
    },
    "plugin:store|delete": (args) => storeOf(args).delete(String(args.key)),
    ...overrides,
  };
  function storeOf(args: CommandArgs): Map<string, unknown> {
    const path = storePaths[Number(args.rid)] ?? "";
    let file = native.stores.get(path);
    if (!file) native.stores.set(path, (file = new Map()));
    return file;
  }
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
