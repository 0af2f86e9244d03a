// What the main window hands every panel: the page's shared services and the window's width.
import type { useOrganizationContexts, VoiceUsage } from "../../shell/api";
import type { AuthSessionState } from "../../shell/auth/useAuthSession";
import type { SettingsHook } from "../../shell/settings/useSettings";
import type { DictationFlowHandle, useRecordingController } from "../../dictation";
import type { MainView } from "../layout/navigation";
import type { SettingsHotkeys } from "../settings/useSettingsHotkeys";
import type { DictionaryController } from "./dictionary/useDictionaryController";

export interface MainPanelProps {
  view: MainView;
  auth: AuthSessionState;
  settings: SettingsHook;
  usage: VoiceUsage | null;
  refreshUsage: () => void | Promise<unknown>;
  organization: ReturnType<typeof useOrganizationContexts>;
  controller: ReturnType<typeof useRecordingController>;
  flow: DictationFlowHandle;
  windowWidth: number;
  isStackedLayout: boolean;
  // The dictation hotkey recorders, kept by the window so the dictation flow knows when one captures.
  hotkeys?: SettingsHotkeys;
  // The window's dictionary state, behind the dictionaries view and the dictation flow's log.
  dictionaries?: DictionaryController;
}
