// The list of rules beside the pane: one button per rule, the selected one marked, the default
// rule tagged.
import { useTranslation } from "react-i18next";
import type { PowerProfile } from "../../../integration/rules";

export function RuleList({
  rules,
  selectedId,
  nameOf,
  onSelect,
}: {
  rules: readonly PowerProfile[];
  selectedId: number | null;
  nameOf: (rule: PowerProfile) => string;
  onSelect: (id: number) => void;
}) {
  const { t } = useTranslation("desktop");
  return (
    <div className="md-list">
      {rules.map((rule) => (
        <button
          type="button"
          key={rule.id}
          className={rule.id === selectedId ? "md-item sel" : "md-item"}
          aria-current={rule.id === selectedId ? "true" : undefined}
          onClick={() => onSelect(rule.id)}
        >
          <span className="md-item-name">{nameOf(rule)}</span>
          {rule.isDefault ? <span className="tag">{t("rules.defaultBadge")}</span> : null}
        </button>
      ))}
    </div>
  );
}
