// The "overview" view.
import { OverviewPanel } from "./overview/OverviewPanel";
import type { MainPanelProps } from "./types";

export function OverviewView({ auth }: MainPanelProps) {
  return <OverviewPanel enabled={auth.isAuthenticated} />;
}
