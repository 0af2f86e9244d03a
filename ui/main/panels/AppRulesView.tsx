// The "app-rules" view: the profiles editor.
import { AppRulesPanel } from "../profiles/AppRulesPanel";
import type { MainPanelProps } from "./types";

export function AppRulesView({ usage }: MainPanelProps) {
  return <AppRulesPanel taigiEnabled={usage?.taigiVoiceEnabled === true} />;
}
