// The frame every section of the rule pane shares (title, note, the empty text or the items, the
// add button) and the removable chip of the application and website sections.
import { X } from "lucide-react";
import type { ReactNode } from "react";
import { Button } from "../../../design";

export interface RuleSectionProps {
  title: string;
  note?: string;
  // Shown instead of the items when there are none.
  emptyText?: string;
  isEmpty?: boolean;
  addLabel?: string;
  onAdd?: () => void;
  children?: ReactNode;
}

export function RuleSection({ title, note, emptyText, isEmpty = false, addLabel, onAdd, children }: RuleSectionProps) {
  return (
    <section className="dsec" aria-label={title}>
      <h2 className="dsec-title">{title}</h2>
      {note ? <p className="dsec-note">{note}</p> : null}
      {isEmpty ? <p className="empty">{emptyText}</p> : children}
      {addLabel && onAdd ? (
        <Button variant="secondary" size="sm" onClick={onAdd}>
          {addLabel}
        </Button>
      ) : null}
    </section>
  );
}

export function RemovableChip({
  text,
  title,
  removeLabel,
  onRemove,
}: {
  text: string;
  title?: string;
  removeLabel: string;
  onRemove: () => void;
}) {
  return (
    <span className="chip" title={title}>
      {text}
      <button type="button" aria-label={removeLabel} onClick={onRemove}>
        <X aria-hidden="true" size={12} />
      </button>
    </span>
  );
}
