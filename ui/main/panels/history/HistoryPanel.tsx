// The "history" view: the transcripts kept on this device, by day, with search, copy, delete, the
// retention choice and feedback on one transcript (saved here, then sent with or without audio).
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { apiClient } from "../../../shell/api";
import { invokeCommand } from "../../../shell/bridge";
import { loadRuntimeInfo } from "../../../shell/runtimeInfo";
import { Button, Dialog, Field, Input, PageHeader, TextArea, useVumoConfirm } from "../../../design";
import {
  deleteHistoryEntry,
  historyRetentionHours,
  historyRetentionOptions,
  listHistoryEntries,
  readHistoryAudio,
  saveHistoryFeedback,
  storeHistoryRetentionHours,
  subscribeHistory,
  type HistoryEntry,
} from "../../history";
import { FeedbackTimeoutError, submitDictationFeedback, type DictationFeedback } from "./feedbackApi";
import { HistoryEntryRow } from "./HistoryEntryRow";
import { entriesRemovedByRetention, filterHistoryEntries, groupHistoryEntries, historyTimeLabel } from "./historyView";

const retentionLabelKeys: Record<number, string> = {
  0: "history.retentionOptionOff",
  24: "history.retentionOption24Hours",
  168: "history.retentionOption7Days",
  720: "history.retentionOption30Days",
};

function errorText(error: unknown): string | null {
  if (error instanceof Error && error.message) return error.message;
  return typeof error === "string" && error ? error : null;
}

export function HistoryPanel() {
  const { t, i18n } = useTranslation(["desktop", "common"]);
  const confirm = useVumoConfirm();
  const [retention, setRetention] = useState(() => historyRetentionHours());
  const [entries, setEntries] = useState<HistoryEntry[]>([]);
  const [query, setQuery] = useState("");
  const [loading, setLoading] = useState(true);
  const [pageError, setPageError] = useState<string | null>(null);
  const [feedbackEntry, setFeedbackEntry] = useState<HistoryEntry | null>(null);
  const [feedbackMessage, setFeedbackMessage] = useState("");
  const [dialogError, setDialogError] = useState<string | null>(null);
  const [sending, setSending] = useState(false);
  const sendingRef = useRef(false);
  const feedbackEntryId = useRef<string | null>(null);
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
        if (mounted.current) setPageError(errorText(error) ?? t("desktop:history.loadFailed"));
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

  // A shorter retention deletes entries at once: the user is asked first when some would go.
  const changeRetention = async (hours: number) => {
    if (hours === retention) return;
    const removed = entriesRemovedByRetention(entries, hours);
    if (removed > 0) {
      const confirmed = await confirm({
        title: t(hours === 0 ? "desktop:history.retentionOffConfirmTitle" : "desktop:history.retentionConfirmTitle"),
        message: t("desktop:history.retentionConfirmMessage", { count: removed }),
        confirmText: t("desktop:history.retentionConfirmButton"),
        cancelText: t("common:cancel"),
      });
      if (!confirmed) return;
    }
    storeHistoryRetentionHours(hours);
    setRetention(hours);
  };

  const copyEntry = (entry: HistoryEntry) => {
    invokeCommand("copy_to_clipboard", { text: entry.text }).then(
      () => mounted.current && setPageError(null),
      (error) => mounted.current && setPageError(errorText(error) ?? t("desktop:history.copyFailed")),
    );
  };

  const closeFeedback = useCallback(() => {
    feedbackEntryId.current = null;
    setFeedbackEntry(null);
    setFeedbackMessage("");
    setDialogError(null);
  }, []);

  const deleteEntry = async (entry: HistoryEntry) => {
    const confirmed = await confirm({
      title: t("desktop:history.deleteConfirmTitle"),
      message: t("desktop:history.deleteConfirmMessage"),
      confirmText: t("desktop:history.deleteConfirmButton"),
      cancelText: t("common:cancel"),
    });
    if (!confirmed) return;
    try {
      await deleteHistoryEntry(entry.id);
      if (!mounted.current) return;
      setEntries((list) => list.filter((e) => e.id !== entry.id));
      if (feedbackEntryId.current === entry.id) closeFeedback();
      setPageError(null);
    } catch (error) {
      if (!mounted.current) return;
      const text = errorText(error) ?? t("desktop:history.deleteFailed");
      setPageError(text);
      // The row may be gone while its audio stayed: show what the store really holds, and still
      // say what failed.
      void load(false).then(() => mounted.current && setPageError(text));
    }
  };

  const openFeedback = (entry: HistoryEntry) => {
    feedbackEntryId.current = entry.id;
    setFeedbackEntry(entry);
    setFeedbackMessage(entry.feedback ?? "");
    setDialogError(null);
  };

  const saveFeedback = async () => {
    const entry = feedbackEntry;
    const message = feedbackMessage.trim();
    // A click while a send runs sends nothing more.
    if (!entry || !message || sendingRef.current) return;
    sendingRef.current = true;
    setSending(true);
    const at = new Date().toISOString();
    setDialogError(null);
    try {
      try {
        await saveHistoryFeedback(entry.id, message, at);
      } catch (error) {
        setPageError(errorText(error) ?? t("desktop:history.feedbackSaveFailed"));
        return;
      }
      setEntries((list) => list.map((e) => (e.id === entry.id ? { ...e, feedback: message, feedbackUpdatedAt: at } : e)));
      try {
        const info = await loadRuntimeInfo();
        let audioFile: DictationFeedback["audioFile"];
        if (entry.hasAudio) {
          try {
            const bytes = await readHistoryAudio(entry.id);
            if (bytes) audioFile = { blob: new Blob([bytes as Uint8Array<ArrayBuffer>], { type: "audio/wav" }), filename: `vumo-dictation-${entry.id}.wav` };
          } catch (error) {
            console.warn("Failed to attach local dictation audio to feedback", error);
          }
        }
        await submitDictationFeedback(apiClient, {
          message,
          transcriptText: entry.text,
          entryCreatedAt: entry.createdAt,
          appVersion: info.version,
          osVersion: typeof navigator !== "undefined" && navigator.userAgent ? navigator.userAgent : "unknown",
          uiLocale: i18n.language === "zh-TW" ? "zh-TW" : "en",
          ...(audioFile ? { audioFile } : {}),
        });
        if (!mounted.current) return;
        if (feedbackEntryId.current === entry.id) closeFeedback();
        setPageError(null);
      } catch (error) {
        console.error("Failed to submit history feedback", error);
        if (mounted.current && feedbackEntryId.current === entry.id) {
          setDialogError(
            t(error instanceof FeedbackTimeoutError ? "desktop:history.feedbackSendTimedOut" : "desktop:history.feedbackSendFailed"),
          );
        }
      }
    } finally {
      sendingRef.current = false;
      if (mounted.current) setSending(false);
    }
  };

  const shown = useMemo(() => filterHistoryEntries(entries, query), [entries, query]);
  const groups = useMemo(() => groupHistoryEntries(shown), [shown]);

  let body;
  if (loading) body = <p className="empty">{t("desktop:history.loading")}</p>;
  else if (entries.length === 0) body = <p className="empty">{t("desktop:history.empty")}</p>;
  else if (shown.length === 0) body = <p className="empty">{t("desktop:history.noSearchResults")}</p>;
  else {
    body = groups.map((group) => (
      <section key={group.label} className="hist-day" data-history-day={group.label}>
        <h2 className="hist-day-head meta">{group.label}</h2>
        {group.entries.map((entry) => (
          <HistoryEntryRow
            key={entry.id}
            entry={entry}
            time={historyTimeLabel(entry.createdAt)}
            onCopy={() => copyEntry(entry)}
            onFeedback={() => openFeedback(entry)}
            onDelete={() => void deleteEntry(entry)}
            labels={{
              copy: t("common:copy"),
              feedback: t("desktop:history.feedbackTitle"),
              delete: t("common:delete"),
              expand: t("desktop:history.expandTooltip"),
            }}
          />
        ))}
      </section>
    ));
  }

  return (
    <section className="hist" data-history="">
      <PageHeader title={t("desktop:history.title")} subtitle={t("desktop:history.retentionHint")} />
      <div className="hist-tools">
        <div className="hist-search">
          <Input
            type="search"
            placeholder={t("desktop:history.searchPlaceholder")}
            aria-label={t("desktop:history.searchLabel")}
            value={query}
            onChange={(event) => setQuery(event.target.value)}
          />
        </div>
        <label className="hist-retention">
          <span className="note">{t("desktop:history.retentionLabel")}</span>
          <select
            id="histRetention"
            className="input"
            value={String(retention)}
            onChange={(event) => void changeRetention(Number(event.target.value))}
          >
            {historyRetentionOptions.map((option) => (
              <option key={option.hours} value={String(option.hours)}>
                {t(`desktop:${retentionLabelKeys[option.hours]}`)}
              </option>
            ))}
          </select>
        </label>
      </div>
      {pageError ? (
        <p className="alert show" role="alert" data-history-error="">
          {pageError}
        </p>
      ) : null}
      <div className="hist-body">{body}</div>

      <Dialog
        open={feedbackEntry !== null}
        onClose={closeFeedback}
        title={t("desktop:history.feedbackTitle")}
        subtitle={t("desktop:history.feedbackDescription")}
        closeLabel={t("common:dismiss")}
      >
        {feedbackEntry ? (
          <div className="hist-feedback">
            <p className="hist-feedback-quote">「{feedbackEntry.text}」</p>
            <Field label={t("desktop:history.feedbackMessageLabel")} htmlFor="historyFeedbackMessage">
              <TextArea
                id="historyFeedbackMessage"
                rows={3}
                value={feedbackMessage}
                onChange={(event) => setFeedbackMessage(event.target.value)}
              />
            </Field>
            {dialogError ? (
              <p className="alert show" role="alert">
                {dialogError}
              </p>
            ) : null}
            <Button
              className="btn-block hist-feedback-save"
              disabled={!feedbackMessage.trim() || sending}
              onClick={() => void saveFeedback()}
            >
              {t("desktop:history.saveFeedbackButton")}
            </Button>
          </div>
        ) : null}
      </Dialog>
    </section>
  );
}
