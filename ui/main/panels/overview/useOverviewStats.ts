// The overview's data: loaded for the chosen period when the panel starts, on every period change
// and on every change of the active organisation context. Only the latest load may set the state.
import { useCallback, useEffect, useRef, useState } from "react";
import { apiClient, subscribeActiveContext, type ActiveContextListener } from "../../../shell/api";
import { fetchOverview, type OverviewPeriod, type OverviewStats } from "./overviewApi";

export interface UseOverviewStatsOptions {
  enabled: boolean;
  subscribe?: (listener: ActiveContextListener) => () => void;
}

export function useOverviewStats({ enabled, subscribe = subscribeActiveContext }: UseOverviewStatsOptions) {
  const [data, setData] = useState<OverviewStats | null>(null);
  const [period, setPeriod] = useState<OverviewPeriod>("all");
  const [isLoading, setIsLoading] = useState(false);
  const [hasError, setHasError] = useState(false);
  const sequence = useRef(0);
  const periodRef = useRef(period);
  periodRef.current = period;

  const load = useCallback(async (which: OverviewPeriod) => {
    const current = ++sequence.current;
    setIsLoading(true);
    try {
      const next = await fetchOverview(apiClient, which);
      if (current !== sequence.current) return;
      setData(next);
      setHasError(false);
    } catch (error) {
      if (current !== sequence.current) return;
      console.warn("Overview load failed", error);
      setHasError(true);
    } finally {
      if (current === sequence.current) setIsLoading(false);
    }
  }, []);

  useEffect(() => {
    if (enabled) void load(period);
  }, [enabled, period, load]);

  useEffect(() => {
    if (!enabled) return undefined;
    return subscribe(() => void load(periodRef.current));
  }, [enabled, subscribe, load]);

  // A load still running when the panel goes away changes nothing.
  useEffect(() => () => void (sequence.current += 1), []);

  const refresh = useCallback(() => load(periodRef.current), [load]);
  return { data, period, isLoading, hasError, setPeriod, refresh };
}
