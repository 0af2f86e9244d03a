// The state and the service operations of the app rules editor. Every change of a rule is applied
// locally at once and sent as the whole rule; the sends of one rule go out one after the other and
// only the answer of the newest change is taken in, so quick edits never undo each other.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorMessage } from "../../../shell/bridgeErrors";
import {
  createPowerProfile,
  createRuleUpdateQueue,
  deletePowerProfile,
  fetchDetectedApps,
  listPowerProfiles,
  newPowerProfile,
  notifyPowerProfilesChanged,
  sortPowerProfiles,
  updatePowerProfile,
  type DetectedApp,
  type PowerProfile,
  type PowerProfileBody,
} from "../../../integration/rules";
import { listDictionaryChoices, type DictionaryChoice } from "./dictionaryChoices";
import type { RuleChange } from "./ruleChanges";

type Translate = (key: string) => string;

// Texts typed into the name or description input and not yet sent.
export interface RuleDraft {
  name?: string;
  description?: string;
}

// The create dialog's order: after the last rule (a rule without an order counts as -1).
export function nextSortOrder(rules: readonly { sortOrder?: number | null }[]): number {
  if (rules.length === 0) return 0;
  return 1 + Math.max(...rules.map((rule) => rule.sortOrder ?? -1));
}

// What an update sends: the whole rule without its order, an empty description as empty text.
export function updateBody(rule: PowerProfile): PowerProfileBody {
  return {
    name: rule.name,
    description: rule.description ?? "",
    isEnabled: rule.isEnabled,
    isDefault: rule.isDefault,
    appTriggers: rule.appTriggers,
    websiteDomains: rule.websiteDomains,
    dictionaryIds: rule.dictionaryIds,
    overrides: rule.overrides,
  };
}

export function useAppRulesEditor(translate: Translate) {
  // The texts may change with the language; the operations stay the same.
  const translateRef = useRef(translate);
  translateRef.current = translate;
  const t = useCallback((key: string) => translateRef.current(key), []);
  const [rules, setRulesState] = useState<PowerProfile[]>([]);
  const rulesRef = useRef<PowerProfile[]>([]);
  const [selectedId, setSelectedIdState] = useState<number | null>(null);
  const selectedRef = useRef<number | null>(null);
  const [drafts, setDraftsState] = useState<Record<number, RuleDraft>>({});
  const draftsRef = useRef<Record<number, RuleDraft>>({});
  const [dictionaries, setDictionaries] = useState<DictionaryChoice[]>([]);
  const [detectedApps, setDetectedApps] = useState<DetectedApp[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [loaded, setLoaded] = useState(false);
  const loadSeq = useRef(0);
  const mounted = useRef(true);
  const queue = useRef(createRuleUpdateQueue()).current;

  const setRules = useCallback((next: (current: PowerProfile[]) => PowerProfile[]) => {
    rulesRef.current = next(rulesRef.current);
    setRulesState(rulesRef.current);
  }, []);
  const select = useCallback((id: number | null) => {
    selectedRef.current = id;
    setSelectedIdState(id);
  }, []);

  // After a failed update the reload keeps the failure on the error line.
  const load = useCallback(async (options: { keepError?: boolean } = {}) => {
    const seq = ++loadSeq.current;
    try {
      const [listed, dictionaryList, apps] = await Promise.all([
        listPowerProfiles(),
        listDictionaryChoices(),
        fetchDetectedApps(),
      ]);
      if (!mounted.current || seq !== loadSeq.current) return;
      const sorted = sortPowerProfiles(listed);
      setRules(() => sorted);
      const keep = sorted.some((rule) => rule.id === selectedRef.current);
      select(keep ? selectedRef.current : (sorted[0]?.id ?? null));
      setDictionaries(dictionaryList);
      setDetectedApps(apps);
      if (!options.keepError) setError(null);
    } catch (failure) {
      if (!mounted.current || seq !== loadSeq.current) return;
      setError(errorMessage(failure, t("desktop:rules.loadProfilesError")));
    } finally {
      if (mounted.current && seq === loadSeq.current) setLoaded(true);
    }
  }, [select, setRules, t]);

  useEffect(() => {
    mounted.current = true;
    void load();
    return () => {
      mounted.current = false;
    };
  }, [load]);

  // The one update step: apply locally, send in turn, take in the newest answer.
  const updateRule = useCallback(
    async (id: number, change: RuleChange): Promise<boolean> => {
      const current = rulesRef.current.find((rule) => rule.id === id);
      if (!current) return false;
      const next = change(current);
      setRules((list) => list.map((rule) => (rule.id === id ? next : rule)));
      const body = updateBody(next);
      const result = await queue.run(id, () => updatePowerProfile(id, body));
      if (result.ok && result.latest) notifyPowerProfilesChanged();
      if (!mounted.current) return result.ok;
      if (result.ok) {
        if (result.latest) {
          setRules((list) => sortPowerProfiles(list.map((rule) => (rule.id === id ? result.value : rule))));
          setError(null);
        }
        return true;
      }
      setError(errorMessage(result.error, t("desktop:rules.updateProfileError")));
      // A newer change of this rule is on its way and settles the rule either way.
      if (result.latest) void load({ keepError: true });
      return false;
    },
    [load, queue, setRules, t],
  );

  const createRule = useCallback(
    async (name: string, description: string): Promise<boolean> => {
      try {
        const created = await createPowerProfile(newPowerProfile(name, description, nextSortOrder(rulesRef.current)));
        notifyPowerProfilesChanged();
        if (!mounted.current) return true;
        setRules((list) => sortPowerProfiles([...list, created]));
        select(created.id);
        setError(null);
        return true;
      } catch (failure) {
        if (mounted.current) setError(errorMessage(failure, t("desktop:rules.createProfileError")));
        return false;
      }
    },
    [select, setRules, t],
  );

  const deleteRule = useCallback(
    async (id: number): Promise<boolean> => {
      try {
        await deletePowerProfile(id);
        notifyPowerProfilesChanged();
        if (!mounted.current) return true;
        setRules((list) => list.filter((rule) => rule.id !== id));
        if (selectedRef.current === id) select(rulesRef.current[0]?.id ?? null);
        setError(null);
        return true;
      } catch (failure) {
        if (mounted.current) setError(errorMessage(failure, t("desktop:rules.deleteProfileError")));
        return false;
      }
    },
    [select, setRules, t],
  );

  const setDrafts = useCallback((next: Record<number, RuleDraft>) => {
    draftsRef.current = next;
    setDraftsState(next);
  }, []);
  const setDraft = useCallback(
    (id: number, draft: RuleDraft) => setDrafts({ ...draftsRef.current, [id]: { ...draftsRef.current[id], ...draft } }),
    [setDrafts],
  );

  // Leaving the name or description input sends what was typed there.
  const commitDraft = useCallback(
    (id: number, field: keyof RuleDraft) => {
      const typed = draftsRef.current[id]?.[field];
      if (typed === undefined) return Promise.resolve(true);
      const { [field]: _sent, ...rest } = draftsRef.current[id];
      setDrafts({ ...draftsRef.current, [id]: rest });
      const text = typed;
      const trimmed = text.trim();
      return updateRule(id, (rule) =>
        field === "name" ? { ...rule, name: trimmed || text } : { ...rule, description: trimmed || null },
      );
    },
    [setDrafts, updateRule],
  );

  return {
    rules,
    selectedId,
    select,
    drafts,
    setDraft,
    commitDraft,
    dictionaries,
    detectedApps,
    error,
    loaded,
    load,
    updateRule,
    createRule,
    deleteRule,
  };
}
