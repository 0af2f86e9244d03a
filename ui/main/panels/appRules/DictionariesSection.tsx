// The rule's dictionaries in priority order, each movable up and down and removable. Ids of
// dictionaries that no longer exist are kept in the rule but not shown.
import { ArrowDown, ArrowUp, X } from "lucide-react";
import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import type { PowerProfile } from "../../../integration/rules";
import type { DictionaryChoice } from "./dictionaryChoices";
import { RuleSection } from "./RuleSection";

export function DictionariesSection({
  rule,
  dictionaries,
  onAttach,
  onSwap,
  onRemove,
}: {
  rule: PowerProfile;
  dictionaries: readonly DictionaryChoice[];
  onAttach: () => void;
  onSwap: (id: number, other: number) => void;
  onRemove: (id: number) => void;
}) {
  const { t } = useTranslation("desktop");
  const dictionaryName = useMemo(
    () => new Map(dictionaries.map((dictionary) => [dictionary.id, dictionary.name])),
    [dictionaries],
  );
  const attached = rule.dictionaryIds.filter((id) => dictionaryName.has(id));
  const move = (index: number, step: -1 | 1) => {
    const other = attached[index + step];
    if (other !== undefined) onSwap(attached[index], other);
  };
  return (
    <RuleSection
      title={t("rules.dictionariesTitle")}
      note={t("rules.dictionariesNote")}
      emptyText={t("rules.emptyDictionaries")}
      isEmpty={attached.length === 0}
      addLabel={t("rules.attachDictionaryButton")}
      onAdd={onAttach}
    >
      <ol className="drows">
        {attached.map((id, index) => {
          const name = dictionaryName.get(id) ?? "";
          return (
            <li className="drow" key={id}>
              <span className="drow-name">{`${index + 1}. ${name}`}</span>
              <span className="drow-acts">
                <button
                  type="button"
                  className="ord-btn"
                  aria-label={t("rules.moveDictionaryUpLabel", { name })}
                  disabled={index === 0}
                  onClick={() => move(index, -1)}
                >
                  <ArrowUp aria-hidden="true" size={14} />
                </button>
                <button
                  type="button"
                  className="ord-btn"
                  aria-label={t("rules.moveDictionaryDownLabel", { name })}
                  disabled={index === attached.length - 1}
                  onClick={() => move(index, 1)}
                >
                  <ArrowDown aria-hidden="true" size={14} />
                </button>
                <button
                  type="button"
                  className="ord-btn"
                  aria-label={t("rules.removeDictionaryLabel", { name })}
                  onClick={() => onRemove(id)}
                >
                  <X aria-hidden="true" size={14} />
                </button>
              </span>
            </li>
          );
        })}
      </ol>
    </RuleSection>
  );
}
