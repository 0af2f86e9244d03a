// The settings hook. Every instance in a page shares one store: one last-saved record and one
// chain that runs loads and saves strictly one after another. An instance shows that record
// overlaid with its own pending updates, so a change is visible at once; two instances never
// write a stale whole record over each other's change.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorMessage } from "../bridgeErrors";
import { loadSettings, saveSettings, wereStoredSettingsReset } from "./settingsStorage";
import { defaultSettings, type Settings } from "./settingsSchema";

export interface SettingsHook {
  settings: Settings;
  isLoading: boolean;
  error: string | null;
  // The stored record could not be read and was reset to the defaults; true until a change is
  // saved.
  wasReset: boolean;
  updateSettings: (partial: Partial<Settings>) => Promise<boolean>;
}

interface PageSettingsStore {
  base: Settings;
  chain: Promise<unknown>;
  listeners: Set<() => void>;
  // A save since the reset was found: the user has settings again.
  savedSinceReset: boolean;
}

function newStore(): PageSettingsStore {
  return { base: defaultSettings, chain: Promise.resolve(), listeners: new Set(), savedSinceReset: false };
}

let store = newStore();

function enqueue<T>(work: () => Promise<T>): Promise<T> {
  const run = store.chain.then(work);
  store.chain = run.catch(() => undefined);
  return run;
}

function setBase(next: Settings): void {
  store.base = next;
  for (const listener of [...store.listeners]) listener();
}

// Tests start every case from a fresh page.
export function resetSettingsStoreForTests(): void {
  store = newStore();
}

// An error object (a record that fails the schema) is shown as it reads; a refused command's plain
// text is not, the fixed text stands for it.
function messageOf(error: unknown, fallback: string): string {
  return error instanceof Error ? errorMessage(error, fallback) : fallback;
}

interface Pending {
  revision: number;
  partial: Partial<Settings>;
}

export function useSettings(): SettingsHook {
  const [settings, setSettings] = useState<Settings>(defaultSettings);
  const [isLoading, setIsLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const [wasReset, setWasReset] = useState(false);

  const mounted = useRef(true);
  const loadEnded = useRef(false);
  // Settles when this instance's first load has ended (true) or ended after its owner went away
  // (false);
  // updates made earlier wait for it, so none is saved before the record it builds on is known.
  const loadGate = useRef<{ promise: Promise<boolean>; settle: (ended: boolean) => void } | null>(null);
  if (!loadGate.current) {
    let settle: (ended: boolean) => void = () => undefined;
    const promise = new Promise<boolean>((resolve) => (settle = resolve));
    loadGate.current = { promise, settle };
  }
  const pending = useRef<Pending[]>([]);
  const revision = useRef(0);
  const optimistic = useRef<Settings>(defaultSettings);

  const showBaseWithPending = useCallback(() => {
    let shown = store.base;
    for (const entry of [...pending.current].sort((a, b) => a.revision - b.revision)) {
      shown = { ...shown, ...entry.partial };
    }
    optimistic.current = shown;
    if (mounted.current) setSettings(shown);
  }, []);

  useEffect(() => {
    mounted.current = true;
    const listener = () => {
      if (!loadEnded.current) return;
      showBaseWithPending();
      if (store.savedSinceReset && mounted.current) setWasReset(false);
    };
    store.listeners.add(listener);
    void enqueue(async () => {
      let loaded: Settings | null = null;
      let failure: unknown = null;
      try {
        loaded = await loadSettings();
      } catch (caught) {
        failure = caught;
      }
      // The owner went away meanwhile: the outcome is dropped and no update of it is saved.
      if (!mounted.current) {
        loadGate.current?.settle(false);
        return;
      }
      loadEnded.current = true;
      setWasReset(wereStoredSettingsReset() && !store.savedSinceReset);
      if (loaded) {
        setBase(loaded);
        setError(null);
      } else {
        setError(messageOf(failure, "Failed to load settings"));
        showBaseWithPending();
      }
      setIsLoading(false);
      loadGate.current?.settle(true);
    });
    return () => {
      mounted.current = false;
      store.listeners.delete(listener);
    };
  }, [showBaseWithPending]);

  const updateSettings = useCallback(
    (partial: Partial<Settings>): Promise<boolean> => {
      const own = ++revision.current;
      pending.current.push({ revision: own, partial });
      optimistic.current = { ...optimistic.current, ...partial };
      setSettings(optimistic.current);

      const save = async () => {
        let saved = false;
        let failure: unknown = null;
        try {
          const record = await saveSettings({ ...store.base, ...partial }, store.base);
          saved = true;
          pending.current = pending.current.filter((entry) => entry.revision !== own);
          store.savedSinceReset = wereStoredSettingsReset();
          setBase(record);
        } catch (caught) {
          failure = caught;
          pending.current = pending.current.filter((entry) => entry.revision !== own);
        }
        showBaseWithPending();
        if (own === revision.current && mounted.current) {
          setError(saved ? null : messageOf(failure, "Failed to save settings"));
        }
        return saved;
      };
      // An instance whose owner went away before its load ended never saves.
      return loadGate.current!.promise.then((ended) => (ended ? enqueue(save) : false));
    },
    [showBaseWithPending],
  );

  return { settings, isLoading, error, wasReset, updateSettings };
}
