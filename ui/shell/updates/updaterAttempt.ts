// The last download attempt of the self-update, kept in web storage across restarts. An attempt
// counts as installed only while its version is not the one running: once the new build runs,
// the attempt is done and is cleared at start.
import { sameVersion } from "./versions";

export const UPDATER_ATTEMPT_KEY = "vumo.voice.updaterAttempt";

export type UpdaterAttemptPhase = "downloading" | "installed" | "error";

export interface UpdaterAttempt {
  version: string;
  phase: UpdaterAttemptPhase;
  message: string | null;
  updatedAt: string;
}

const nonEmpty = (value: unknown): value is string => typeof value === "string" && value !== "";

// None unless the stored text parses and names a version, a phase and a time; an unparsable
// value stays in storage.
export function readUpdaterAttempt(storage: Storage = localStorage): UpdaterAttempt | null {
  let parsed: unknown;
  try {
    const raw = storage.getItem(UPDATER_ATTEMPT_KEY);
    if (raw === null) return null;
    parsed = JSON.parse(raw);
  } catch {
    return null;
  }
  if (typeof parsed !== "object" || parsed === null) return null;
  const record = parsed as Record<string, unknown>;
  if (!nonEmpty(record.version) || !nonEmpty(record.phase) || !nonEmpty(record.updatedAt)) return null;
  return {
    version: record.version,
    phase: record.phase as UpdaterAttemptPhase,
    message: typeof record.message === "string" ? record.message : null,
    updatedAt: record.updatedAt,
  };
}

export function writeUpdaterAttempt(attempt: UpdaterAttempt, storage: Storage = localStorage): void {
  try {
    storage.setItem(UPDATER_ATTEMPT_KEY, JSON.stringify(attempt));
  } catch {
    // Storage full or unavailable: the attempt lives in the hook's state only.
  }
}

export function clearUpdaterAttempt(storage: Storage = localStorage): void {
  try {
    storage.removeItem(UPDATER_ATTEMPT_KEY);
  } catch {
    // Nothing to do.
  }
}

// The stored attempt as a new page sees it: an attempt for the version now running is finished
// business and is removed.
export function readUpdaterAttemptAtStart(currentVersion: string, storage: Storage = localStorage): UpdaterAttempt | null {
  const attempt = readUpdaterAttempt(storage);
  if (attempt && sameVersion(attempt.version, currentVersion)) {
    clearUpdaterAttempt(storage);
    return null;
  }
  return attempt;
}

export function isInstalledAttempt(attempt: UpdaterAttempt | null | undefined, currentVersion: string): boolean {
  return attempt?.phase === "installed" && !sameVersion(attempt.version, currentVersion);
}
