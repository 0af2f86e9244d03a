// The main window's dictionary state: the list, the selected dictionary as an editable copy, the
// term being typed and the one error line. Every change is sent to the service and followed by a
// reload, so counts and terms always come from there. Held by the main window for its whole life.
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { apiClient, apiErrorText, dictionariesApi, type ApiClient, type DictionariesApi, type Dictionary } from "../../../shell/api";

export interface DictionaryControllerOptions {
  isAuthenticated: boolean;
  client?: ApiClient;
  api?: DictionariesApi;
}

export interface DictionaryController {
  dictionaries: Dictionary[];
  // Whether `dictionaries` came from the service since the user signed in.
  listLoaded: boolean;
  selectedDictionaryId: number | null;
  selectedDictionary: Dictionary | null;
  entryTerm: string;
  error: string | null;
  onSelectDictionary(id: number): Promise<boolean>;
  // Resolves false when the service refused; the caller keeps what the user typed.
  onCreateDictionary(name: string, description: string): Promise<boolean>;
  onDeleteDictionary(id: number): Promise<boolean>;
  onDictionaryNameChange(name: string): void;
  onDictionaryDescriptionChange(description: string): void;
  onCommitDictionary(): Promise<boolean>;
  onEntryTermChange(term: string): void;
  onSubmitEntry(): Promise<boolean>;
  onDeleteEntry(entryId: number | string): Promise<boolean>;
}

interface ReloadTarget {
  preferred?: number;
  // After deleting the selected dictionary the first remaining one is chosen.
  dropSelection?: boolean;
  // The count of the user's selections when the change started: when the user has selected
  // since, that selection stands and the preference is dropped.
  selectionsAtStart?: number;
}

// The dictionary to show after a reload: the change's preferred one, unless the user has selected
// another since it started; else the current one while it still exists; else the first.
function selectionAfterReload(
  list: Dictionary[],
  current: number | null,
  { preferred, dropSelection = false }: ReloadTarget,
  userSelected: boolean,
): number | null {
  const kept = dropSelection && !userSelected ? null : current;
  const wanted = userSelected ? undefined : preferred;
  return wanted ?? (kept !== null && list.some((d) => d.id === kept) ? kept : list[0]?.id ?? null);
}

export function useDictionaryController({
  isAuthenticated,
  client = apiClient,
  api = dictionariesApi,
}: DictionaryControllerOptions): DictionaryController {
  const { t } = useTranslation("desktop");
  const [dictionaries, setDictionaries] = useState<Dictionary[]>([]);
  const [listLoaded, setListLoaded] = useState(false);
  const [selectedDictionaryId, setSelectedDictionaryId] = useState<number | null>(null);
  const [selectedDictionary, setSelectedDictionary] = useState<Dictionary | null>(null);
  const [entryTerm, setEntryTerm] = useState("");
  const [error, setError] = useState<string | null>(null);
  const selectedIdRef = useRef<number | null>(null);
  const selectedRef = useRef<Dictionary | null>(null);
  const entryTermRef = useRef("");
  entryTermRef.current = entryTerm;
  // A new sign-in or sign-out starts a new epoch; work of an older one changes nothing.
  const epoch = useRef(0);
  // Only the latest reload sets the list, and only the latest selecting step the selection.
  const listTicket = useRef(0);
  const selectionTicket = useRef(0);
  const userSelections = useRef(0);

  const applySelection = useCallback((dictionary: Dictionary | null) => {
    selectedIdRef.current = dictionary?.id ?? null;
    selectedRef.current = dictionary;
    setSelectedDictionaryId(dictionary?.id ?? null);
    setSelectedDictionary(dictionary);
  }, []);

  const showDictionary = useCallback(
    async (id: number) => {
      const ticket = ++selectionTicket.current;
      const started = epoch.current;
      const dictionary = await api.getDictionary(client, id);
      if (ticket === selectionTicket.current && started === epoch.current) applySelection(dictionary);
    },
    [api, client, applySelection],
  );

  const reload = useCallback(
    async ({ preferred, dropSelection, selectionsAtStart }: ReloadTarget = {}) => {
      const ticket = ++listTicket.current;
      const started = epoch.current;
      const list = await api.listDictionaries(client);
      if (ticket !== listTicket.current || started !== epoch.current) return;
      setDictionaries(list);
      setListLoaded(true);
      const userSelected = selectionsAtStart !== undefined && selectionsAtStart !== userSelections.current;
      const target = selectionAfterReload(list, selectedIdRef.current, { preferred, dropSelection }, userSelected);
      if (target === null) {
        selectionTicket.current += 1;
        applySelection(null);
        return;
      }
      await showDictionary(target);
    },
    [api, client, applySelection, showDictionary],
  );

  const failWith = useCallback(
    (fallbackKey: string, caught: unknown, started: number) => {
      if (started !== epoch.current) return;
      setError(apiErrorText(caught) ?? t(fallbackKey));
    },
    [t],
  );

  // Runs one change and its reload; false (with the error line set) when either failed.
  const run = useCallback(
    async (fallbackKey: string, step: () => Promise<void>): Promise<boolean> => {
      const started = epoch.current;
      try {
        await step();
        if (started === epoch.current) setError(null);
        return true;
      } catch (caught) {
        failWith(fallbackKey, caught, started);
        return false;
      }
    },
    [failWith],
  );

  useEffect(() => {
    epoch.current += 1;
    setListLoaded(false);
    if (isAuthenticated) {
      void run("dictionary.loadError", () => reload());
      return;
    }
    setDictionaries([]);
    applySelection(null);
    setEntryTerm("");
    setError(null);
  }, [isAuthenticated, run, reload, applySelection]);

  const onSelectDictionary = useCallback(
    async (id: number) => {
      selectedIdRef.current = id;
      userSelections.current += 1;
      const started = epoch.current;
      try {
        await showDictionary(id);
        return true;
      } catch (caught) {
        if (selectedIdRef.current === id) selectedIdRef.current = selectedRef.current?.id ?? null;
        failWith("dictionary.loadError", caught, started);
        return false;
      }
    },
    [showDictionary, failWith],
  );

  const onCreateDictionary = useCallback(
    async (name: string, description: string) => {
      const trimmedName = name.trim();
      if (!trimmedName) return false;
      const selectionsAtStart = userSelections.current;
      return run("dictionary.createError", async () => {
        const created = await api.createDictionary(client, { name: trimmedName, description: description.trim() });
        await reload({ preferred: created.id, selectionsAtStart });
      });
    },
    [api, client, reload, run],
  );

  const onDeleteDictionary = useCallback(
    async (id: number) => {
      const wasSelected = selectedIdRef.current === id;
      const selectionsAtStart = userSelections.current;
      return run("dictionary.deleteError", async () => {
        await api.deleteDictionary(client, id);
        if (wasSelected) setEntryTerm("");
        await reload({ dropSelection: wasSelected, selectionsAtStart });
      });
    },
    [api, client, reload, run],
  );

  const edit = useCallback((change: Partial<Pick<Dictionary, "name" | "description">>) => {
    const current = selectedRef.current;
    if (!current) return;
    const next = { ...current, ...change };
    selectedRef.current = next;
    setSelectedDictionary(next);
  }, []);
  const onDictionaryNameChange = useCallback((name: string) => edit({ name }), [edit]);
  const onDictionaryDescriptionChange = useCallback((description: string) => edit({ description }), [edit]);

  const onCommitDictionary = useCallback(async () => {
    const edited = selectedRef.current;
    if (!edited) return false;
    // The editor is left by clicking another dictionary, too: that selection outlives the reload.
    const selectionsAtStart = userSelections.current;
    return run("dictionary.saveError", async () => {
      await api.updateDictionary(client, edited.id, { name: edited.name, description: edited.description });
      await reload({ preferred: edited.id, selectionsAtStart });
    });
  }, [api, client, reload, run]);

  const onSubmitEntry = useCallback(async () => {
    const id = selectedIdRef.current;
    const term = entryTermRef.current.trim();
    if (id === null || !term) return false;
    const selectionsAtStart = userSelections.current;
    return run("dictionary.saveEntryError", async () => {
      await api.addDictionaryEntry(client, id, { term });
      setEntryTerm("");
      await reload({ preferred: id, selectionsAtStart });
    });
  }, [api, client, reload, run]);

  const onDeleteEntry = useCallback(
    async (entryId: number | string) => {
      const id = selectedIdRef.current;
      if (id === null) return false;
      const selectionsAtStart = userSelections.current;
      return run("dictionary.deleteEntryError", async () => {
        await api.deleteDictionaryEntry(client, id, entryId);
        await reload({ preferred: id, selectionsAtStart });
      });
    },
    [api, client, reload, run],
  );

  return {
    dictionaries,
    listLoaded,
    selectedDictionaryId,
    selectedDictionary,
    entryTerm,
    error,
    onSelectDictionary,
    onCreateDictionary,
    onDeleteDictionary,
    onDictionaryNameChange,
    onDictionaryDescriptionChange,
    onCommitDictionary,
    onEntryTermChange: setEntryTerm,
    onSubmitEntry,
    onDeleteEntry,
  };
}
