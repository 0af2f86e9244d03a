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

const organizationContextSchema = z
  .object({
    key: z.string(),
    name: z.string(),
    mode: z.string(),
    role: z.string(),
    planLabel: z.string(),
    isDefault: z.boolean(),
  })
  .passthrough();

export type OrganizationContext = z.infer<typeof organizationContextSchema>;

export async function fetchOrganizationContexts(client: ApiClient): Promise<{ contexts: OrganizationContext[] }> {
  const answer = await client.request("/api/v1/organizations/contexts");
  return z.object({ contexts: z.array(organizationContextSchema) }).passthrough().parse(answer);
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
