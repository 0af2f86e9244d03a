// The "team" view; the layout shows it only while the team entry is an in-app view.
import { TeamPanel } from "./team/TeamPanel";
import type { MainPanelProps } from "./types";

export function TeamView(_props: MainPanelProps) {
  return <TeamPanel />;
}
