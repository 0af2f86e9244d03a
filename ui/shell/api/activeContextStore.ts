// The organisation context the requests act for: in memory and in web storage. Only a context
// that was chosen (by the user or adopted from the account's default) is ever sent.
import { readStored, writeStored } from "../webStorage";

export const ACTIVE_CONTEXT_STORAGE_KEY = "vumo.activeCtx";
export const PERSONAL_CONTEXT_KEY = "personal";

export type ActiveContextReason = "set" | "adopt" | "clear";
export type ActiveContextListener = (key: string, reason: ActiveContextReason) => void;

let memoryKey: string | null = null;
const listeners = new Set<ActiveContextListener>();

// Storage failures are ignored: the key in memory still works.
function readStoredKey(): string | null {
  return readStored(ACTIVE_CONTEXT_STORAGE_KEY);
}

function writeStoredKey(key: string | null): void {
  writeStored(ACTIVE_CONTEXT_STORAGE_KEY, key);
}

function isChosen(): boolean {
  return memoryKey !== null || readStoredKey() !== null;
}

function notify(key: string, reason: ActiveContextReason): void {
  for (const listener of [...listeners]) {
    try {
      listener(key, reason);
    } catch (error) {
      console.warn("account: active context listener failed", error);
    }
  }
}

export function getActiveContextKey(): string {
  return memoryKey ?? readStoredKey() ?? PERSONAL_CONTEXT_KEY;
}

// The key that goes out as X-Active-Context: null while nothing was ever chosen.
export function getStoredActiveContextKey(): string | null {
  return isChosen() ? getActiveContextKey() : null;
}

export function setActiveContext(key: string, options: { reason?: ActiveContextReason } = {}): void {
  const wasChosen = isChosen();
  const previous = getActiveContextKey();
  memoryKey = key;
  writeStoredKey(key);
  if (wasChosen && previous === key) return;
  notify(key, options.reason ?? "set");
}

export function clearActiveContext(options: { notify?: boolean } = {}): void {
  const wasChosen = isChosen();
  memoryKey = null;
  writeStoredKey(null);
  if ((options.notify ?? true) && wasChosen) notify(getActiveContextKey(), "clear");
}

export function subscribeActiveContext(listener: ActiveContextListener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export { isActiveContextForbidden } from "./errors";

// Tests start each case from nothing chosen.
export function resetActiveContextForTests(): void {
  memoryKey = null;
  listeners.clear();
  writeStoredKey(null);
}
