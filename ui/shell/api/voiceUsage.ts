// The account's usage record: streaming or upload, the relay address and a few limits.
import { useCallback, useEffect, useRef, useState } from "react";
import { z } from "zod";
import { subscribeActiveContext } from "./activeContextStore";
import type { ApiClient } from "./client";
import { apiClient } from "./instances";
import { readFieldByField, type ReadRecord } from "./readFields";

const voiceUsageFields = {
  sttMode: z.string(),
  voiceRelayUrl: z.string().nullable(),
  taigiVoiceEnabled: z.boolean(),
  maxSentenceDurationSecs: z.number().nullable(),
  defaultEnhancementMode: z.enum(["faithful", "formatted"]).nullable(),
};

export type VoiceUsage = ReadRecord<typeof voiceUsageFields>;

export function readVoiceUsage(answer: unknown): VoiceUsage {
  const usage = readFieldByField(answer, voiceUsageFields);
  if (!usage) throw new Error("The voice usage answer is not a record");
  return usage;
}

export async function fetchVoiceUsage(client: ApiClient): Promise<VoiceUsage> {
  return readVoiceUsage(await client.request("/api/v1/voice-usage/me"));
}

const REFRESH_AFTER_MS = 60_000;

export function useVoiceUsage({ enabled }: { enabled: boolean }) {
  const [usage, setUsage] = useState<VoiceUsage | null>(null);
  const [isProbing, setIsProbing] = useState(false);
  const sequence = useRef(0);
  const lastSuccessAt = useRef(0);
  const enabledRef = useRef(enabled);
  enabledRef.current = enabled;

  const load = useCallback(async () => {
    if (!enabledRef.current) return;
    const current = ++sequence.current;
    setIsProbing(true);
    try {
      const next = await fetchVoiceUsage(apiClient);
      if (current !== sequence.current) return;
      setUsage(next);
      lastSuccessAt.current = Date.now();
    } catch (error) {
      if (current === sequence.current) console.warn("account: failed to load voice usage", error);
    } finally {
      if (current === sequence.current) setIsProbing(false);
    }
  }, []);

  useEffect(() => {
    if (!enabled) {
      sequence.current += 1;
      setUsage(null);
      setIsProbing(false);
      lastSuccessAt.current = 0;
      return;
    }
    void load();
    const loadWhenStale = () => {
      if (Date.now() - lastSuccessAt.current >= REFRESH_AFTER_MS) void load();
    };
    const onVisibility = () => {
      if (document.visibilityState === "visible") loadWhenStale();
    };
    window.addEventListener("focus", loadWhenStale);
    document.addEventListener("visibilitychange", onVisibility);
    const unsubscribe = subscribeActiveContext((_key, reason) => {
      sequence.current += 1;
      if (reason !== "adopt") setUsage(null);
      lastSuccessAt.current = 0;
      void load();
    });
    return () => {
      window.removeEventListener("focus", loadWhenStale);
      document.removeEventListener("visibilitychange", onVisibility);
      unsubscribe();
      sequence.current += 1;
    };
  }, [enabled, load]);

  return { usage, isProbing, refresh: load };
}
