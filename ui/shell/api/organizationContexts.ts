// The organisation contexts of the account menu, and adoption of the account's default context.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { z } from "zod";
import {
  PERSONAL_CONTEXT_KEY,
  getActiveContextKey,
  getStoredActiveContextKey,
  setActiveContext,
  subscribeActiveContext,
} from "./activeContextStore";
import type { ApiClient } from "./client";
import { apiClient } from "./instances";
import { readFieldByField, type ReadRecord } from "./readFields";

const organizationContextFields = {
  key: z.string().min(1),
  name: z.string(),
  mode: z.string(),
  role: z.string(),
  planLabel: z.string(),
  isDefault: z.boolean(),
};

export type OrganizationContext = ReadRecord<typeof organizationContextFields> & { key: string };

// A context without a usable key cannot be chosen and is left out; any other field that does not
// fit is left out of its context alone.
export function readOrganizationContexts(answer: unknown): { contexts: OrganizationContext[] } {
  const list = typeof answer === "object" && answer !== null ? (answer as { contexts?: unknown }).contexts : undefined;
  if (!Array.isArray(list)) throw new Error("The organization contexts answer holds no list");
  const contexts = list
    .map((entry) => readFieldByField(entry, organizationContextFields))
    .filter((entry): entry is OrganizationContext => typeof entry?.key === "string");
  return { contexts };
}

export async function fetchOrganizationContexts(client: ApiClient): Promise<{ contexts: OrganizationContext[] }> {
  return readOrganizationContexts(await client.request("/api/v1/organizations/contexts"));
}

export function useOrganizationContexts({ enabled }: { enabled: boolean }) {
  const [contexts, setContexts] = useState<OrganizationContext[]>([]);
  const [lastKey, setLastKey] = useState(getActiveContextKey);
  const [chosen, setChosen] = useState(() => getStoredActiveContextKey() !== null);
  const sequence = useRef(0);

  const refetch = useCallback(async () => {
    const current = ++sequence.current;
    try {
      const answer = await fetchOrganizationContexts(apiClient);
      if (current === sequence.current) setContexts(answer.contexts);
    } catch (error) {
      if (current !== sequence.current) return;
      console.warn("account: failed to load organization contexts", error);
      setContexts([]);
    }
  }, []);

  useEffect(() => {
    setLastKey(getActiveContextKey());
    setChosen(getStoredActiveContextKey() !== null);
    if (!enabled) {
      sequence.current += 1;
      setContexts([]);
      return;
    }
    void refetch();
    const unsubscribe = subscribeActiveContext((key) => {
      setLastKey(key);
      setChosen(getStoredActiveContextKey() !== null);
      void refetch();
    });
    return () => {
      unsubscribe();
      sequence.current += 1;
    };
  }, [enabled, refetch]);

  const defaultEntry = contexts.find((entry) => entry.isDefault);

  useEffect(() => {
    if (!enabled || chosen || !defaultEntry) return;
    if (defaultEntry.key !== getActiveContextKey()) setActiveContext(defaultEntry.key, { reason: "adopt" });
  }, [enabled, chosen, defaultEntry]);

  const activeKey = chosen ? lastKey : (defaultEntry?.key ?? lastKey);
  const active = useMemo(
    () =>
      contexts.find((entry) => entry.key === activeKey) ??
      contexts.find((entry) => entry.key === PERSONAL_CONTEXT_KEY),
    [contexts, activeKey],
  );

  const selectContext = useCallback((key: string) => setActiveContext(key, { reason: "set" }), []);

  return {
    contexts,
    activeKey,
    active,
    orgName: active?.name,
    mode: active?.mode,
    role: active?.role,
    planLabel: active?.planLabel,
    isTeamContext: active?.mode === "team",
    selectContext,
    refetch,
  };
}
