// The "settings" view.
import { SettingsScreen } from "../settings/SettingsScreen";
import type { MainPanelProps } from "./types";

export function SettingsView(props: MainPanelProps) {
  return (
    <SettingsScreen settings={props.settings} auth={props.auth} usage={props.usage} flow={props.flow} hotkeys={props.hotkeys} />
  );
}
