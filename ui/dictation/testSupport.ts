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

// The history table and the per-entry audio files as the SQL access and the dictation-audio
// commands keep them, for tests that go through the real history store.
export interface HistoryRowData {
  id: string;
  text: string;
  created_at: string;
  feedback: string | null;
  feedback_updated_at: string | null;
  // The owning account's id; a row a test puts in without one belongs to `account`.
  user_id?: string | null;
}

export class FakeHistoryBackend {
  rows: HistoryRowData[] = [];
  // The signed-in account as the stored session names it (null: nobody signed in).
  account: string | null = "1";
  // A database of an earlier version, without the owner column.
  legacy = false;
  audio = new Map<string, number[]>();
  statements: string[] = [];
  failLoad: string | null = null;
  // The error every insert answers with (a full disk), or null.
  failInserts: string | null = null;
  // Run before a command answers / after a statement was answered, to interleave other calls.
  beforeAnswer: ((query: string) => Promise<void> | void) | null = null;
  afterAnswer: ((query: string) => Promise<void> | void) | null = null;

  install(bridge: FakeBridge): this {
    bridge
      .on("plugin:sql|load", (args) => {
        if (this.failLoad) throw this.failLoad;
        return String(args.db);
      })
      .on("plugin:sql|execute", (args) => this.run(String(args.query), args.values as unknown[]))
      .on("plugin:sql|select", (args) => this.run(String(args.query), args.values as unknown[]))
      .on("persist_dictation_audio", async (args) => {
        await this.beforeAnswer?.("persist_dictation_audio");
        this.audio.set(String(args.entryId), [1, 2, 3]);
        return `/data/dictation-audio/${args.entryId}.wav`;
      })
      .on("write_dictation_audio", (args) => {
        this.audio.set(String(args.entryId), args.audioBytes as number[]);
        return `/data/dictation-audio/${args.entryId}.wav`;
      })
      .on("delete_dictation_audio", (args) => {
        this.audio.delete(String(args.entryId));
        return null;
      })
      .on("get_dictation_audio_path", (args) =>
        this.audio.has(String(args.entryId)) ? `/data/dictation-audio/${args.entryId}.wav` : null,
      )
      .on("read_dictation_audio", (args) => this.audio.get(String(args.entryId)) ?? null)
      .on("plugin:store|load", () => 1)
      .on("plugin:store|get", (args) =>
        args.key === "auth-session" && this.account !== null
          ? { exists: true, value: { user: { id: Number(this.account), email: "user@example.com" }, token: { type: "bearer", value: "tok" } } }
          : { exists: false, value: null },
      );
    return this;
  }

  private owner(row: HistoryRowData): string | null {
    return row.user_id === undefined ? this.account : row.user_id;
  }

  private async run(query: string, values: unknown[] = []): Promise<unknown> {
    this.statements.push(query);
    if (this.failInserts && query.startsWith("INSERT")) throw this.failInserts;
    const answer = this.answer(query, values);
    await this.afterAnswer?.(query);
    return answer;
  }

  private answer(query: string, values: unknown[]): unknown {
    const q = query.replace(/\s+/g, " ").trim();
    if (q.startsWith("CREATE TABLE IF NOT EXISTS transcription_history")) return [0, 0];
    if (q === "SELECT id FROM transcription_history") return this.rows.map(({ id }) => ({ id }));
    if (q === "SELECT id FROM transcription_history WHERE created_at < ?") {
      return this.rows.filter((r) => r.created_at < String(values[0])).map(({ id }) => ({ id }));
    }
    if (q === "SELECT name FROM pragma_table_info('transcription_history')") {
      const names = ["id", "text", "created_at", "feedback", "feedback_updated_at", ...(this.legacy ? [] : ["user_id"])];
      return names.map((name) => ({ name }));
    }
    if (q === "ALTER TABLE transcription_history ADD COLUMN user_id TEXT") {
      this.legacy = false;
      for (const r of this.rows) r.user_id = null;
      return [0, 0];
    }
    if (q === "UPDATE transcription_history SET user_id = ? WHERE user_id IS NULL") {
      const claimed = this.rows.filter((r) => r.user_id === null);
      for (const r of claimed) r.user_id = String(values[0]);
      return [claimed.length, 0];
    }
    if (q === "SELECT id FROM transcription_history WHERE id = ?") {
      return this.rows.filter((r) => r.id === values[0]).map(({ id }) => ({ id }));
    }
    if (q === "SELECT id FROM transcription_history WHERE id = ? AND user_id = ?") {
      return this.rows.filter((r) => r.id === values[0] && this.owner(r) === values[1]).map(({ id }) => ({ id }));
    }
    if (q === "SELECT id, text, created_at, feedback, feedback_updated_at FROM transcription_history WHERE user_id = ? ORDER BY created_at DESC") {
      return this.rows
        .filter((r) => this.owner(r) === values[0])
        .sort((a, b) => (a.created_at < b.created_at ? 1 : -1))
        .map(({ user_id: _owner, ...rest }) => rest);
    }
    if (/^DELETE FROM transcription_history WHERE id IN \((\?, )*\?\)$/.test(q) || q === "DELETE FROM transcription_history WHERE id = ?") {
      const ids = new Set(values);
      const before = this.rows.length;
      this.rows = this.rows.filter((r) => !ids.has(r.id));
      return [before - this.rows.length, 0];
    }
    if (q === "INSERT INTO transcription_history (id, text, created_at, feedback, feedback_updated_at, user_id) VALUES (?, ?, ?, NULL, NULL, ?)") {
      const [id, text, created_at, user_id] = values as string[];
      this.rows.push({ id, text, created_at, feedback: null, feedback_updated_at: null, user_id });
      return [1, this.rows.length];
    }
    if (q === "UPDATE transcription_history SET feedback = ?, feedback_updated_at = ? WHERE id = ? AND user_id = ?") {
      const [feedback, at, id, account] = values as string[];
      const row = this.rows.find((r) => r.id === id && this.owner(r) === account);
      if (row) Object.assign(row, { feedback, feedback_updated_at: at });
      return [row ? 1 : 0, 0];
    }
    throw `unexpected statement: ${query}`;
  }
}
