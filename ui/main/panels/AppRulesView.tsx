// The "app-rules" view: the app rules editor.
import { AppRulesPanel } from "./appRules/AppRulesPanel";
import type { MainPanelProps } from "./types";

export function AppRulesView({ usage }: MainPanelProps) {
  return <AppRulesPanel taigiEnabled={usage?.taigiVoiceEnabled === true} />;
}
