// The main window's views, the sidebar's entries and the rules that pick what the sidebar shows.
import type { OrganizationContext } from "../../shell/api";

export type MainView = "overview" | "settings" | "history" | "dictionary" | "app-rules" | "referral" | "team";

export type TeamEntryMode = "in-app" | "hidden" | "external";

export interface NavEntry {
  view: MainView;
  labelKey: string;
  hintKey: string;
}

export const navEntries: NavEntry[] = [
  { view: "overview", labelKey: "desktop:sidebar.overview", hintKey: "desktop:sidebar.overviewHint" },
  { view: "settings", labelKey: "desktop:sidebar.settings", hintKey: "desktop:sidebar.settingsHint" },
  { view: "history", labelKey: "desktop:sidebar.history", hintKey: "desktop:sidebar.historyHint" },
  { view: "dictionary", labelKey: "desktop:sidebar.dictionary", hintKey: "desktop:sidebar.dictionaryHint" },
  { view: "app-rules", labelKey: "desktop:sidebar.profiles", hintKey: "desktop:sidebar.profilesHint" },
  { view: "referral", labelKey: "desktop:sidebar.referral", hintKey: "desktop:sidebar.referralHint" },
  { view: "team", labelKey: "desktop:sidebar.team", hintKey: "desktop:sidebar.teamHint" },
];

export function teamEntryMode(active: Pick<OrganizationContext, "mode" | "role"> | undefined): TeamEntryMode {
  if (active?.mode !== "team") return "external";
  return active.role === "owner" ? "in-app" : "hidden";
}

// The team view exists only for a team's owner; anywhere else the window falls back to settings.
export function guardView(view: MainView, mode: TeamEntryMode): MainView {
  return view === "team" && mode !== "in-app" ? "settings" : view;
}

// Narrow windows: the dictionary panel stacks its columns below 700 px; the sidebar moves above
// the content at 880 px and less.
export const stackedLayoutBelowPx = 700;
export const singleColumnUpToPx = 880;

export function isStackedLayout(width: number): boolean {
  return width < stackedLayoutBelowPx;
}

export function isSingleColumn(width: number): boolean {
  return width <= singleColumnUpToPx;
}

export function resolveLatestVersion(
  policy: { latestVersion?: string | null; recommendedVersion?: string | null } | null | undefined,
  updaterVersion: string | null | undefined,
): string | undefined {
  return policy?.latestVersion || policy?.recommendedVersion || updaterVersion || undefined;
}
