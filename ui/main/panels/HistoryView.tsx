// The "history" view.
import { HistoryPanel } from "./history/HistoryPanel";
import type { MainPanelProps } from "./types";

export function HistoryView(_props: MainPanelProps) {
  return <HistoryPanel />;
}
