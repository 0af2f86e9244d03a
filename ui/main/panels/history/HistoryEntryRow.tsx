// One transcript of the history: its time, copy / feedback / delete, and the text, two lines until
// clicked. The copy mark shows at the click, before the copy finishes, for 1400 ms.
import { Check, Copy, MessageSquare, Trash2 } from "lucide-react";
import { useState } from "react";
import { IconButton, useCopiedMark } from "../../../design";
import type { HistoryEntry } from "../../history";

export const COPIED_MARK_MS = 1400;

export interface HistoryEntryRowProps {
  entry: HistoryEntry;
  time: string;
  onCopy(): void;
  onFeedback(): void;
  onDelete(): void;
  labels: { copy: string; feedback: string; delete: string; expand: string };
}

const icon = { size: 16, strokeWidth: 1.5, "aria-hidden": true } as const;

export function HistoryEntryRow({ entry, time, onCopy, onFeedback, onDelete, labels }: HistoryEntryRowProps) {
  const [expanded, setExpanded] = useState(false);
  const [copied, markCopied] = useCopiedMark(COPIED_MARK_MS);

  const copy = () => {
    markCopied();
    onCopy();
  };

  return (
    <article className="hist-row" data-history-entry={entry.id}>
      <div className="hist-row-head">
        <span className="hist-time">{time}</span>
        <span className="hist-spacer" />
        <IconButton label={labels.copy} onClick={copy} data-copied={copied ? "" : undefined}>
          {copied ? <Check {...icon} /> : <Copy {...icon} />}
        </IconButton>
        <IconButton label={labels.feedback} onClick={onFeedback}>
          <MessageSquare {...icon} />
        </IconButton>
        <IconButton label={labels.delete} onClick={onDelete}>
          <Trash2 {...icon} />
        </IconButton>
      </div>
      <p
        className="hist-text"
        data-expanded={expanded ? "" : undefined}
        title={labels.expand}
        onClick={() => setExpanded((value) => !value)}
      >
        {entry.text}
      </p>
    </article>
  );
}
