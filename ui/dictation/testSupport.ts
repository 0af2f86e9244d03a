// Fakes at the two boundaries the dictation code talks through: the command bridge and the
// WebSocket. Used by the unit tests only.
import { setBridgeTransport, type BridgeEvent, type CommandArgs } from "../shell/bridge";

type Handler = (args: CommandArgs) => unknown;

export class FakeBridge {
  readonly calls: Array<{ cmd: string; args: CommandArgs }> = [];
  private readonly handlers = new Map<string, Handler>();
  private readonly listeners = new Map<string, Set<(event: BridgeEvent) => void>>();
  private nextEventId = 1;

  constructor() {
    setBridgeTransport({
      invoke: async (cmd, args) => {
        this.calls.push({ cmd, args });
        const handler = this.handlers.get(cmd);
        return handler ? handler(args) : null;
      },
      listen: async (event, callback) => {
        const set = this.listeners.get(event) ?? new Set();
        set.add(callback);
        this.listeners.set(event, set);
        return () => set.delete(callback);
      },
    });
  }

  // A handler may return a value, a promise, or throw (a command error).
  on(cmd: string, handler: Handler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  emit(event: string, payload: unknown): void {
    for (const callback of [...(this.listeners.get(event) ?? [])]) {
      callback({ event, id: this.nextEventId++, payload });
    }
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  callsOf(cmd: string): CommandArgs[] {
    return this.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
  }

  commands(): string[] {
    return this.calls.map((c) => c.cmd);
  }

  dispose(): void {
    setBridgeTransport(null);
  }
}

export class FakeWebSocket {
  static instances: FakeWebSocket[] = [];
  static reset(): void {
    FakeWebSocket.instances = [];
  }
  static latest(): FakeWebSocket {
    return FakeWebSocket.instances[FakeWebSocket.instances.length - 1];
  }

  readonly url: string;
  readyState = 0;
  bufferedAmount = 0;
  binaryType = "blob";
  readonly sent: Array<string | Uint8Array> = [];
  closedWith: { code?: number; reason?: string } | null = null;
  onopen: ((event: Event) => void) | null = null;
  onmessage: ((event: MessageEvent) => void) | null = null;
  onerror: ((event: Event) => void) | null = null;
  onclose: ((event: CloseEvent) => void) | null = null;

  constructor(url: string) {
    this.url = url;
    FakeWebSocket.instances.push(this);
  }

  send(data: string | Uint8Array): void {
    if (this.readyState !== 1) throw new Error("InvalidStateError");
    this.sent.push(data);
  }

  close(code?: number, reason?: string): void {
    if (this.readyState === 3) return;
    this.closedWith = { code, reason };
    this.readyState = 3;
    void Promise.resolve().then(() =>
      this.onclose?.({ code: code ?? 1005, reason: reason ?? "", wasClean: true } as CloseEvent),
    );
  }

  // ---- What the relay does ----
  open(): void {
    this.readyState = 1;
    this.onopen?.(new Event("open"));
  }
  receive(message: unknown): void {
    const data = typeof message === "string" ? message : JSON.stringify(message);
    this.onmessage?.({ data } as MessageEvent);
  }
  receiveBinary(bytes: Uint8Array): void {
    this.onmessage?.({ data: bytes.buffer } as MessageEvent);
  }
  fail(): void {
    this.onerror?.(new Event("error"));
  }
  serverClose(code: number, reason = "", wasClean = true): void {
    this.readyState = 3;
    this.onclose?.({ code, reason, wasClean } as CloseEvent);
  }
  jsonSent(): Array<Record<string, unknown>> {
    return this.sent.filter((d): d is string => typeof d === "string").map((d) => JSON.parse(d));
  }
  binarySent(): Uint8Array[] {
    return this.sent.filter((d): d is Uint8Array => typeof d !== "string");
  }
}

// Lets every pending promise callback run (several rounds, for chained awaits).
export async function flushPromises(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i += 1) await Promise.resolve();
}
