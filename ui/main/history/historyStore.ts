// The local history of transcripts: one SQLite table reached through the SQL access, plus one WAV
// file per entry kept by the native side. Entries older than the retention are removed before
// every read and insert.
import { invokeCommand } from "../../shell/bridge";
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
}

const CREATE_TABLE =
  "CREATE TABLE IF NOT EXISTS transcription_history (" +
  "id TEXT PRIMARY KEY NOT NULL, " +
  "text TEXT NOT NULL, " +
  "created_at TEXT NOT NULL, " +
  "feedback TEXT, " +
  "feedback_updated_at TEXT)";

// The history cannot be read or written at all; shown to the user instead of an empty list.
export class HistoryUnavailableError extends Error {
  constructor(readonly cause: unknown) {
    super(`History storage is unavailable: ${describe(cause)}`);
    this.name = "HistoryUnavailableError";
  }
}

function describe(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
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

interface HistoryRow {
  id: string;
  text: string;
  created_at: string;
  feedback: string | null;
  feedback_updated_at: string | null;
}

export async function listHistoryEntries(retentionHours?: number, now?: Date | string): Promise<HistoryEntry[]> {
  const hours = retentionHours ?? historyRetentionHours();
  await pruneHistory(hours, now);
  if (hours === 0) return [];
  const connection = await openHistoryDatabase();
  const rows = await select<HistoryRow>(
    connection,
    "SELECT id, text, created_at, feedback, feedback_updated_at FROM transcription_history ORDER BY created_at DESC",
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
        feedback: row.feedback ?? null,
        feedbackUpdatedAt: row.feedback_updated_at ?? null,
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
  await execute(
    connection,
    "INSERT INTO transcription_history (id, text, created_at, feedback, feedback_updated_at) VALUES (?, ?, ?, NULL, NULL)",
    [entry.id, entry.text, entry.createdAt],
  );
  let wroteAudio = false;
  if (options.audioSourcePath) {
    await invokeCommand("persist_dictation_audio", { entryId: entry.id, sourceFilePath: options.audioSourcePath });
    wroteAudio = true;
  } else if (options.audioBytes) {
    await invokeCommand("write_dictation_audio", { entryId: entry.id, audioBytes: Array.from(options.audioBytes) });
    wroteAudio = true;
  }
  if (wroteAudio) {
    // A clear or an "Off" that ran while the audio was being written has removed the row already;
    // its audio must not stay behind.
    const still = await selectIds(connection, "SELECT id FROM transcription_history WHERE id = ?", [entry.id]);
    if (still.length === 0) {
      await removeAudio([entry.id]);
      return null;
    }
    entry.hasAudio = true;
  }
  notifyHistoryListeners();
  return entry;
}

export async function saveHistoryFeedback(id: string, feedback: string, at?: Date | string): Promise<void> {
  const trimmed = feedback.trim();
  if (!trimmed) return;
  const connection = await openHistoryDatabase();
  await execute(connection, "UPDATE transcription_history SET feedback = ?, feedback_updated_at = ? WHERE id = ?", [
    trimmed,
    toIsoTimestamp(at),
    id,
  ]);
  notifyHistoryListeners();
}

export async function deleteHistoryEntry(id: string): Promise<void> {
  const connection = await openHistoryDatabase();
  await execute(connection, "DELETE FROM transcription_history WHERE id = ?", [id]);
  await invokeCommand("delete_dictation_audio", { entryId: id });
  notifyHistoryListeners();
}

export async function clearHistory(): Promise<void> {
  const connection = await openHistoryDatabase();
  await deleteRows(connection, await selectIds(connection, "SELECT id FROM transcription_history"));
  notifyHistoryListeners();
}

export async function readHistoryAudio(id: string): Promise<Uint8Array | null> {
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
}
