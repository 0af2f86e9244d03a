// The history view's list: loaded with the retention (which prunes older entries) when the view
// opens and whenever the retention changes, and again, without the loading text, on every change
// of the store. The last load to finish sets the list.
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { errorMessage } from "../../../shell/bridgeErrors";
import { historyRetentionHours, listHistoryEntries, subscribeHistory, type HistoryEntry } from "../../history";

export function useHistoryEntries() {
  const { t } = useTranslation("desktop");
  const [retention, setRetention] = useState(() => historyRetentionHours());
  const [entries, setEntries] = useState<HistoryEntry[]>([]);
  const [loading, setLoading] = useState(true);
  // The page's error line: loads, copies, deletions and local feedback saves report here.
  const [pageError, setPageError] = useState<string | null>(null);
  const mounted = useRef(true);
  useEffect(() => () => void (mounted.current = false), []);

  const load = useCallback(
    async (withIndicator: boolean) => {
      if (withIndicator) setLoading(true);
      try {
        const list = await listHistoryEntries(retention);
        if (!mounted.current) return;
        setEntries(list);
        setPageError(null);
      } catch (error) {
        if (mounted.current) setPageError(errorMessage(error, t("history.loadFailed")));
      } finally {
        if (mounted.current && withIndicator) setLoading(false);
      }
    },
    [retention, t],
  );

  useEffect(() => {
    void load(true);
  }, [load]);
  useEffect(() => subscribeHistory(() => void load(false)), [load]);

  return { retention, setRetention, entries, setEntries, loading, pageError, setPageError, load, mounted };
}
