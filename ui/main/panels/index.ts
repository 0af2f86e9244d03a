// One component per view of the main window, each in its own file here: a panel plugs in by
// filling its view's file (or by pointing its entry below at the panel's own module).
import type { ComponentType } from "react";
import type { MainView } from "../layout/navigation";
import { AppRulesView } from "./AppRulesView";
import { DictionaryView } from "./DictionaryView";
import { HistoryView } from "./HistoryView";
import { OverviewView } from "./OverviewView";
import { ReferralPanelView } from "./ReferralPanelView";
import { SettingsView } from "./SettingsView";
import { TeamView } from "./TeamView";
import type { MainPanelProps } from "./types";

export type { MainPanelProps } from "./types";

export const panels: Record<MainView, ComponentType<MainPanelProps>> = {
  overview: OverviewView,
  settings: SettingsView,
  history: HistoryView,
  dictionary: DictionaryView,
  "app-rules": AppRulesView,
  referral: ReferralPanelView,
  team: TeamView,
};
