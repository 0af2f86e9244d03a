// The "history" view: the transcripts kept on this device, by day, with search, copy, delete, the
// retention choice and feedback on one transcript (saved here, then sent with or without audio).
// The list is useHistoryEntries, the feedback dialog useHistoryFeedback.
import { useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { invokeCommand } from "../../../shell/bridge";
import { Input, PageHeader, useVumoConfirm } from "../../../design";
import { deleteHistoryEntry, historyRetentionOptions, storeHistoryRetentionHours, type HistoryEntry } from "../../history";
import { HistoryEntryRow } from "./HistoryEntryRow";
import { HistoryFeedbackDialog } from "./HistoryFeedbackDialog";
import { entriesRemovedByRetention, filterHistoryEntries, groupHistoryEntries, historyTimeLabel } from "./historyView";
import { errorMessage } from "../../../shell/bridgeErrors";
import { useHistoryEntries } from "./useHistoryEntries";
import { useHistoryFeedback } from "./useHistoryFeedback";

const retentionLabelKeys: Record<number, string> = {
  0: "history.retentionOptionOff",
  24: "history.retentionOption24Hours",
  168: "history.retentionOption7Days",
  720: "history.retentionOption30Days",
};

export function HistoryPanel() {
  const { t } = useTranslation(["desktop", "common"]);
  const confirm = useVumoConfirm();
  const { retention, setRetention, entries, setEntries, loading, pageError, setPageError, load, mounted } =
    useHistoryEntries();
  const feedback = useHistoryFeedback({ setEntries, setPageError, mounted });
  const [query, setQuery] = useState("");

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
      (error) => mounted.current && setPageError(errorMessage(error, t("desktop:history.copyFailed"))),
    );
  };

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
      if (feedback.entryId.current === entry.id) feedback.close();
      setPageError(null);
    } catch (error) {
      if (!mounted.current) return;
      const text = errorMessage(error, t("desktop:history.deleteFailed"));
      setPageError(text);
      // The row may be gone while its audio stayed: show what the store really holds, and still
      // say what failed.
      void load(false).then(() => mounted.current && setPageError(text));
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
            onFeedback={() => feedback.open(entry)}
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
      <HistoryFeedbackDialog feedback={feedback} />
    </section>
  );
}
