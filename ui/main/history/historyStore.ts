// The local history of transcripts: one SQLite table reached through the SQL access, plus one WAV
// file per entry kept by the native side. Entries older than the retention are removed before
// every read and insert. Each entry belongs to the account that was signed in when it was made:
// only that account's entries are listed and served, so the next account on this device never
// sees them, even when a session ended without a sign-out (a refused token at start-up).
import { z } from "zod";
import { readAuthSession } from "../../shell/auth/authSessionStore";
import { invokeCommand } from "../../shell/bridge";
import { errorMessage } from "../../shell/bridgeErrors";
import { randomUuid } from "../../shell/uuid";

export const HISTORY_DB = "sqlite:vumo-history.db";
export const HISTORY_RETENTION_KEY = "vumo-voice.history-retention-hours";
export const DEFAULT_HISTORY_RETENTION_HOURS = 24;
const HOUR_MS = 3_600_000;
// Keeps each id list well inside SQLite's limit on bound parameters.
const ID_CHUNK = 500;

export const historyRetentionOptions = [
  { hours: 0, label: "Off" },
  { hours: 24, label: "24 hours" },
  { hours: 168, label: "7 days" },
  { hours: 720, label: "30 days" },
] as const;

export type HistoryRetentionHours = (typeof historyRetentionOptions)[number]["hours"];

export interface HistoryEntry {
  id: string;
  text: string;
  createdAt: string;
  feedback: string | null;
  feedbackUpdatedAt: string | null;
  hasAudio: boolean;
}

export interface AddHistoryEntryOptions {
  retentionHours?: number;
  createdAt?: Date | string;
  audioSourcePath?: string;
  audioBytes?: Uint8Array | number[];
  // The account whose dictation this is; nothing is stored unless it is the one signed in.
  accountId?: string;
}

const CREATE_TABLE =
  "CREATE TABLE IF NOT EXISTS transcription_history (" +
  "id TEXT PRIMARY KEY NOT NULL, " +
  "text TEXT NOT NULL, " +
  "created_at TEXT NOT NULL, " +
  "feedback TEXT, " +
  "feedback_updated_at TEXT, " +
  "user_id TEXT)";

// Databases of earlier versions have no owner column. Their entries go to the account the stored
// session names when the column is added, whether or not the service still takes its token (so
// the main window opens the store before the session check); without a stored session they stay
// unlisted until the retention or a sign-out removes them.
async function addOwnerColumn(connection: Connection): Promise<void> {
  const columns = await select<{ name: unknown }>(connection, "SELECT name FROM pragma_table_info('transcription_history')");
  if (columns.some((column) => column.name === "user_id")) return;
  await execute(connection, "ALTER TABLE transcription_history ADD COLUMN user_id TEXT");
  const account = await currentAccount();
  if (account) await execute(connection, "UPDATE transcription_history SET user_id = ? WHERE user_id IS NULL", [account]);
}

// The signed-in account's id as the owner column holds it; null while nobody is signed in.
async function currentAccount(): Promise<string | null> {
  try {
    const session = await readAuthSession();
    return session ? String(session.user.id) : null;
  } catch (error) {
    console.warn("History: the signed-in account could not be read", error);
    return null;
  }
}

// The history cannot be read or written at all; shown to the user instead of an empty list.
export class HistoryUnavailableError extends Error {
  constructor(readonly cause: unknown) {
    super(`History storage is unavailable: ${errorMessage(cause)}`);
    this.name = "HistoryUnavailableError";
  }
}


interface Connection {
  db: string;
}

type Opened = { ok: true; connection: Connection } | { ok: false; error: HistoryUnavailableError };

let opening: Promise<Opened> | null = null;
const listeners = new Set<() => void>();

async function open(): Promise<Opened> {
  try {
    const loaded = await invokeCommand<unknown>("plugin:sql|load", { db: HISTORY_DB });
    const connection = { db: typeof loaded === "string" && loaded ? loaded : HISTORY_DB };
    await invokeCommand("plugin:sql|execute", { db: connection.db, query: CREATE_TABLE, values: [] });
    await addOwnerColumn(connection);
    return { ok: true, connection };
  } catch (error) {
    console.warn("History storage is unavailable", error);
    return { ok: false, error: new HistoryUnavailableError(error) };
  }
}

// One shared connection per page. A database that cannot be opened stays unavailable until the
// page reloads, and every operation rejects with that failure.
export async function openHistoryDatabase(): Promise<Connection> {
  opening ??= open();
  const opened = await opening;
  if (!opened.ok) throw opened.error;
  return opened.connection;
}

// Opens the store, giving an earlier version's entries their owner; a failure is left to the
// operations that follow, which report it.
export async function upgradeHistoryStore(): Promise<void> {
  await openHistoryDatabase().catch(() => undefined);
}

function execute(connection: Connection, query: string, values: unknown[] = []): Promise<unknown> {
  return invokeCommand("plugin:sql|execute", { db: connection.db, query, values });
}

async function select<T>(connection: Connection, query: string, values: unknown[] = []): Promise<T[]> {
  const rows = await invokeCommand<unknown>("plugin:sql|select", { db: connection.db, query, values });
  return Array.isArray(rows) ? (rows as T[]) : [];
}

export function toIsoTimestamp(value?: Date | string | null): string {
  if (value instanceof Date) return value.toISOString();
  if (typeof value === "string" && value.trim()) return new Date(value).toISOString();
  return new Date().toISOString();
}

function referenceTime(value?: Date | string | null): number {
  if (value instanceof Date) return value.getTime();
  if (typeof value === "string" && value.trim()) return new Date(toIsoTimestamp(value)).getTime();
  return Date.now();
}

export function historyRetentionHours(): number {
  let raw: string | null = null;
  try {
    raw = window.localStorage.getItem(HISTORY_RETENTION_KEY);
  } catch {
    return DEFAULT_HISTORY_RETENTION_HOURS;
  }
  const text = raw?.trim() ?? "";
  if (!/^-?\d+(\.\d+)?$/.test(text)) return DEFAULT_HISTORY_RETENTION_HOURS;
  const hours = Number(text);
  return historyRetentionOptions.some((option) => option.hours === hours) ? hours : DEFAULT_HISTORY_RETENTION_HOURS;
}

export function storeHistoryRetentionHours(hours: number): void {
  try {
    window.localStorage.setItem(HISTORY_RETENTION_KEY, String(hours));
  } catch {
    // Storage refused: the default applies at the next read.
  }
}

async function removeAudio(ids: string[]): Promise<void> {
  await Promise.all(
    ids.map((entryId) =>
      invokeCommand("delete_dictation_audio", { entryId }).catch((error) => {
        console.warn("History audio cleanup failed", error);
      }),
    ),
  );
}

// Deletes exactly the rows that were selected, so every deleted row also loses its audio and a
// row inserted meanwhile keeps both.
async function deleteRows(connection: Connection, ids: string[]): Promise<void> {
  for (let i = 0; i < ids.length; i += ID_CHUNK) {
    const chunk = ids.slice(i, i + ID_CHUNK);
    const marks = chunk.map(() => "?").join(", ");
    await execute(connection, `DELETE FROM transcription_history WHERE id IN (${marks})`, chunk);
  }
  await removeAudio(ids);
}

async function selectIds(connection: Connection, query: string, values: unknown[] = []): Promise<string[]> {
  const rows = await select<{ id: unknown }>(connection, query, values);
  return rows.map((row) => row.id).filter((id): id is string => typeof id === "string");
}

export async function pruneHistory(retentionHours: number, now?: Date | string): Promise<void> {
  const connection = await openHistoryDatabase();
  if (retentionHours === 0) {
    await deleteRows(connection, await selectIds(connection, "SELECT id FROM transcription_history"));
    return;
  }
  const cutoff = new Date(referenceTime(now) - retentionHours * HOUR_MS).toISOString();
  await deleteRows(
    connection,
    await selectIds(connection, "SELECT id FROM transcription_history WHERE created_at < ?", [cutoff]),
  );
}

// The fixed-width UTC form every entry is written with; anything else was not written by this
// store and cannot be shown or ordered.
function isStoredTimestamp(text: string): boolean {
  if (!/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/.test(text)) return false;
  const time = new Date(text);
  return !Number.isNaN(time.getTime()) && time.toISOString() === text;
}

const nullableText = z.unknown().transform((value) => (typeof value === "string" ? value : null));
const historyRowSchema = z.object({
  id: z.string().min(1),
  text: z.string(),
  created_at: z.string().refine(isStoredTimestamp, "not a stored time"),
  feedback: nullableText,
  feedback_updated_at: nullableText,
});
type HistoryRow = z.infer<typeof historyRowSchema>;

// Rows already reported as unreadable, so a row is logged once per page and not at every reload.
const reportedRows = new Set<string>();

function readableRows(rows: unknown[]): HistoryRow[] {
  const readable: HistoryRow[] = [];
  for (const row of rows) {
    const parsed = historyRowSchema.safeParse(row);
    if (parsed.success) {
      readable.push(parsed.data);
      continue;
    }
    const id = row && typeof row === "object" ? String((row as { id?: unknown }).id) : String(row);
    if (reportedRows.has(id)) continue;
    reportedRows.add(id);
    const issues = parsed.error.issues.map((issue) => `${issue.path.join(".")}: ${issue.message}`).join("; ");
    console.warn(`Skipping the history entry ${id} that cannot be read (${issues})`);
  }
  return readable;
}

async function ownedIds(connection: Connection, id: string): Promise<string[]> {
  const account = await currentAccount();
  if (!account) return [];
  return selectIds(connection, "SELECT id FROM transcription_history WHERE id = ? AND user_id = ?", [id, account]);
}

export async function listHistoryEntries(retentionHours?: number, now?: Date | string): Promise<HistoryEntry[]> {
  const hours = retentionHours ?? historyRetentionHours();
  await pruneHistory(hours, now);
  if (hours === 0) return [];
  const connection = await openHistoryDatabase();
  const account = await currentAccount();
  if (!account) return [];
  const rows = readableRows(
    await select<unknown>(
      connection,
      "SELECT id, text, created_at, feedback, feedback_updated_at FROM transcription_history WHERE user_id = ? ORDER BY created_at DESC",
      [account],
    ),
  );
  return Promise.all(
    rows.map(async (row) => {
      let hasAudio = false;
      try {
        hasAudio = (await invokeCommand<unknown>("get_dictation_audio_path", { entryId: row.id })) != null;
      } catch (error) {
        console.warn("Failed to resolve history audio path", error);
      }
      return {
        id: row.id,
        text: row.text,
        createdAt: row.created_at,
        feedback: row.feedback,
        feedbackUpdatedAt: row.feedback_updated_at,
        hasAudio,
      };
    }),
  );
}

export async function addHistoryEntry(text: string, options: AddHistoryEntryOptions = {}): Promise<HistoryEntry | null> {
  const trimmed = text.trim();
  const hours = options.retentionHours ?? historyRetentionHours();
  await pruneHistory(hours, options.createdAt);
  if (!trimmed || hours === 0) return null;
  const entry: HistoryEntry = {
    id: randomUuid(),
    text: trimmed,
    createdAt: toIsoTimestamp(options.createdAt),
    feedback: null,
    feedbackUpdatedAt: null,
    hasAudio: false,
  };
  const connection = await openHistoryDatabase();
  const account = await currentAccount();
  if (!account) return null;
  if (options.accountId !== undefined && options.accountId !== account) {
    console.warn("History: the dictation's account is no longer signed in; its entry is not stored");
    return null;
  }
  await execute(
    connection,
    "INSERT INTO transcription_history (id, text, created_at, feedback, feedback_updated_at, user_id) VALUES (?, ?, ?, NULL, NULL, ?)",
    [entry.id, entry.text, entry.createdAt, account],
  );
  let wroteAudio = false;
  try {
    if (options.audioSourcePath) {
      await invokeCommand("persist_dictation_audio", { entryId: entry.id, sourceFilePath: options.audioSourcePath });
      wroteAudio = true;
    } else if (options.audioBytes) {
      await invokeCommand("write_dictation_audio", { entryId: entry.id, audioBytes: Array.from(options.audioBytes) });
      wroteAudio = true;
    }
  } catch (error) {
    // The words are kept without their audio (a full disk); the native side logs what was lost.
    console.warn("History: the entry's audio could not be kept", error);
  }
  // A clear or an "Off" that ran meanwhile has removed the row already, and a sign-out meanwhile
  // took the entry's account away: neither the row nor its audio may stay behind.
  const still = await selectIds(connection, "SELECT id FROM transcription_history WHERE id = ?", [entry.id]);
  if (still.length === 0 || (await currentAccount()) !== account) {
    await deleteRows(connection, [entry.id]);
    return null;
  }
  entry.hasAudio = wroteAudio;
  notifyHistoryListeners();
  return entry;
}

export async function saveHistoryFeedback(id: string, feedback: string, at?: Date | string): Promise<void> {
  const trimmed = feedback.trim();
  if (!trimmed) return;
  const connection = await openHistoryDatabase();
  const updatedAt = toIsoTimestamp(at);
  const account = await currentAccount();
  if (account) {
    await execute(
      connection,
      "UPDATE transcription_history SET feedback = ?, feedback_updated_at = ? WHERE id = ? AND user_id = ?",
      [trimmed, updatedAt, id, account],
    );
  }
  notifyHistoryListeners();
}

// Only an entry of the signed-in account is deleted, with its audio; another account's stays whole.
export async function deleteHistoryEntry(id: string): Promise<void> {
  const connection = await openHistoryDatabase();
  const ids = await ownedIds(connection, id);
  for (const owned of ids) {
    await execute(connection, "DELETE FROM transcription_history WHERE id = ?", [owned]);
    await invokeCommand("delete_dictation_audio", { entryId: owned });
  }
  notifyHistoryListeners();
}

export async function clearHistory(): Promise<void> {
  const connection = await openHistoryDatabase();
  await deleteRows(connection, await selectIds(connection, "SELECT id FROM transcription_history"));
  notifyHistoryListeners();
}

export async function readHistoryAudio(id: string): Promise<Uint8Array | null> {
  const connection = await openHistoryDatabase();
  if ((await ownedIds(connection, id)).length === 0) return null;
  const value = await invokeCommand<unknown>("read_dictation_audio", { entryId: id });
  return Array.isArray(value) ? Uint8Array.from(value as number[]) : null;
}

export function subscribeHistory(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

function notifyHistoryListeners(): void {
  for (const listener of [...listeners]) listener();
}

// Tests start every case with a fresh page's state.
export function resetHistoryStoreForTests(): void {
  opening = null;
  listeners.clear();
  reportedRows.clear();
}
