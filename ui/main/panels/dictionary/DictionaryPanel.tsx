// The "dictionary" view: the user's dictionaries, the selected one's name, description and terms
// (edited in place), a create dialog and a confirmed delete. The state lives in the main window's
// dictionary controller; this view checks the limits before anything is sent.
import { Trash2, X } from "lucide-react";
import { useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import type { Dictionary } from "../../../shell/api";
import { Button, classNames, IconButton, Input, PageHeader, useRevealedCount, useVumoConfirm } from "../../../design";
import { CreateDictionaryDialog } from "./CreateDictionaryDialog";
import { checkNewTerm, maxTermLength } from "./dictionaryLimits";

export interface DictionaryPanelProps {
  dictionaries: Dictionary[];
  selectedDictionaryId: number | null;
  selectedDictionary: Dictionary | null;
  isStackedLayout: boolean;
  entryTerm: string;
  onSelectDictionary(id: number): unknown;
  // Resolves false when the service refused the new dictionary.
  onCreateDictionary(name: string, description: string): Promise<boolean> | unknown;
  onDeleteDictionary(id: number): unknown;
  onDictionaryNameChange(name: string): void;
  onDictionaryDescriptionChange(description: string): void;
  onCommitDictionary(): unknown;
  onEntryTermChange(term: string): void;
  onSubmitEntry(): unknown;
  onDeleteEntry(entryId: number | string): unknown;
}

const blurOnEnter = (event: KeyboardEvent<HTMLInputElement>) => {
  if (event.key === "Enter") {
    event.preventDefault();
    event.currentTarget.blur();
  }
};

export function DictionaryPanel(props: DictionaryPanelProps) {
  const { t } = useTranslation(["desktop", "common"]);
  const confirm = useVumoConfirm();
  const { dictionaries, selectedDictionaryId, selectedDictionary, isStackedLayout } = props;
  const [panelError, setPanelError] = useState<string | null>(null);
  const [createOpen, setCreateOpen] = useState(false);
  const revealed = useRevealedCount(dictionaries.length);
  const openCreate = () => {
    setPanelError(null);
    setCreateOpen(true);
  };

  const submitEntry = () => {
    const refusal = checkNewTerm(props.entryTerm, selectedDictionary?.entries ?? []);
    if (refusal === "empty") return;
    if (refusal === "duplicate") return setPanelError(t("desktop:dictionary.duplicateEntry"));
    if (refusal === "limit") return setPanelError(t("desktop:dictionary.maxEntriesReached"));
    setPanelError(null);
    void props.onSubmitEntry();
  };

  const deleteSelected = async (dictionary: Dictionary) => {
    const confirmed = await confirm({
      title: t("desktop:dictionary.deleteConfirmHeading"),
      message: t("desktop:dictionary.deleteConfirmDetail", {
        name: dictionary.name,
        count: dictionary.entries?.length ?? dictionary.entryCount ?? 0,
      }),
      confirmText: t("desktop:dictionary.deleteConfirmAction"),
      cancelText: t("common:cancel"),
    });
    if (confirmed) void props.onDeleteDictionary(dictionary.id);
  };

  const entries = selectedDictionary?.entries ?? [];
  return (
    <section className="dict" data-dictionary="">
      <PageHeader
        title={t("desktop:dictionary.title")}
        subtitle={t("desktop:dictionary.subtitle")}
        actions={
          <Button size="sm" onClick={openCreate}>
            {t("desktop:dictionary.newButton")}
          </Button>
        }
      />
      {dictionaries.length === 0 ? (
        <p className="empty">{t("desktop:dictionary.noDictionaries")}</p>
      ) : (
        <div className={classNames("dict-layout", isStackedLayout && "dict-layout--stacked")}>
          <div className="dict-list" role="list">
            {dictionaries.slice(0, revealed.shown).map((dictionary) => (
              <div key={dictionary.id} role="listitem">
                <button
                  type="button"
                  className={classNames("dict-item", dictionary.id === selectedDictionaryId && "sel")}
                  aria-current={dictionary.id === selectedDictionaryId ? "true" : undefined}
                  onClick={() => {
                    setPanelError(null);
                    void props.onSelectDictionary(dictionary.id);
                  }}
                >
                  <span className="dict-item-name">{dictionary.name}</span>
                  <span className="dict-item-count meta">
                    {t("desktop:dictionary.entryCountSubLabel", { count: dictionary.entryCount ?? 0 })}
                  </span>
                </button>
              </div>
            ))}
            {revealed.hasMore ? (
              <div role="listitem" ref={revealed.endRef}>
                <Button variant="ghost" size="sm" onClick={revealed.more}>
                  {t("common:showMore")}
                </Button>
              </div>
            ) : null}
          </div>
          {selectedDictionary ? (
            <div className="dict-detail">
              <div className="dict-detail-head">
                <div className="dict-detail-text">
                  <input
                    className="dict-title"
                    aria-label={t("desktop:dictionary.nameLabel")}
                    value={selectedDictionary.name}
                    onChange={(event) => props.onDictionaryNameChange(event.target.value)}
                    onKeyDown={blurOnEnter}
                    onBlur={() => void props.onCommitDictionary()}
                  />
                  <input
                    className="inline-edit"
                    aria-label={t("desktop:dictionary.descriptionLabel")}
                    placeholder={t("desktop:dictionary.descriptionPlaceholder")}
                    value={selectedDictionary.description}
                    onChange={(event) => props.onDictionaryDescriptionChange(event.target.value)}
                    onKeyDown={blurOnEnter}
                    onBlur={() => void props.onCommitDictionary()}
                  />
                </div>
                <IconButton
                  label={t("desktop:dictionary.deleteDialogLabel")}
                  onClick={() => void deleteSelected(selectedDictionary)}
                >
                  <Trash2 size={16} strokeWidth={1.5} aria-hidden="true" />
                </IconButton>
              </div>
              <hr className="dict-sep" />
              <p className="meta">{t("desktop:dictionary.entryCountLabel", { count: entries.length })}</p>
              <div className="p-input dict-term-row">
                <Input
                  aria-label={t("desktop:dictionary.entryTermLabel")}
                  placeholder={t("desktop:dictionary.entryTermPlaceholder")}
                  maxLength={maxTermLength}
                  value={props.entryTerm}
                  onChange={(event) => {
                    setPanelError(null);
                    props.onEntryTermChange(event.target.value);
                  }}
                  onKeyDown={(event) => {
                    if (event.key !== "Enter") return;
                    event.preventDefault();
                    submitEntry();
                  }}
                />
                <Button variant="secondary" aria-label={t("desktop:dictionary.addEntryLabel")} onClick={submitEntry}>
                  ＋
                </Button>
              </div>
              {panelError ? (
                <p className="alert show" role="alert" data-dictionary-error="">
                  {panelError}
                </p>
              ) : null}
              {entries.length === 0 ? (
                <p className="empty">{t("desktop:dictionary.emptyState")}</p>
              ) : (
                <div className="term-chips">
                  {entries.map((entry) => (
                    <span key={entry.id} className="chip" data-term={entry.term}>
                      {entry.term}
                      <button
                        type="button"
                        aria-label={t("desktop:dictionary.removeEntryLabel", { term: entry.term })}
                        onClick={() => void props.onDeleteEntry(entry.id)}
                      >
                        <X size={12} aria-hidden="true" />
                      </button>
                    </span>
                  ))}
                </div>
              )}
            </div>
          ) : null}
        </div>
      )}

      <CreateDictionaryDialog open={createOpen} setOpen={setCreateOpen} onCreate={props.onCreateDictionary} />
    </section>
  );
}
