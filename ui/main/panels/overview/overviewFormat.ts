// The overview's derived figures: pure functions over the service's numbers.
import { formatGrouped } from "../../../design";
import type { OverviewMilestone } from "./overviewApi";

export type Translate = (key: string, values?: Record<string, unknown>) => string;

export function splitSavedMinutes(minutes: number): { hours: number; minutes: number } {
  const total = Math.max(0, Math.round(minutes));
  return { hours: Math.floor(total / 60), minutes: total % 60 };
}

// 8-hour workdays, one decimal.
export function savedWorkdays(minutes: number): number {
  return Math.round((minutes / 60 / 8) * 10) / 10;
}

// This week against the week before, in whole percent; null without two full weeks or with an
// empty first week. Only the last 14 days count, so a longer list still compares the two weeks
// that end today.
export function weekOverWeekChange(daily: readonly number[]): number | null {
  if (daily.length < 14) return null;
  const last = daily.slice(-14);
  const before = last.slice(0, 7).reduce((sum, v) => sum + v, 0);
  const after = last.slice(7).reduce((sum, v) => sum + v, 0);
  if (before === 0) return null;
  return Math.round(((after - before) / before) * 100);
}

export function formatChange(change: number): string {
  return `${change >= 0 ? "+" : ""}${change}%`;
}

export function dailyBarHeights(daily: readonly number[]): number[] {
  const largest = Math.max(1, ...daily);
  return daily.map((value) => Math.round((value / largest) * 100));
}

export function milestoneProgress(milestone: OverviewMilestone): number {
  const target = milestone.target ?? 0;
  if (!target) return 0;
  return Math.min(100, Math.round(((milestone.current ?? 0) / target) * 100));
}

export function milestoneMeta(milestone: OverviewMilestone, t: Translate): string {
  const current = milestone.current ?? 0;
  const target = milestone.target ?? 0;
  const earned = milestone.state === "earned";
  if (milestone.id.startsWith("streak")) {
    return earned
      ? t("overview.milestoneMetaStreakBest", { days: current })
      : t("overview.milestoneMetaStreakProgress", { current, target });
  }
  if (milestone.id.startsWith("chars")) {
    return earned
      ? t("overview.milestoneMetaCharsEarned", { count: formatGrouped(current) })
      : t("overview.milestoneMetaProgress", { current: formatGrouped(current), target: formatGrouped(target) });
  }
  if (milestone.id === "speed-100") return t("overview.milestoneMetaSpeed", { speed: current });
  return earned ? t("overview.milestoneMetaDone") : t("overview.milestoneMetaProgress", { current, target });
}

export type MilestoneIcon = "check" | "clock" | "lines" | "rising";

const milestoneIcons: Record<string, MilestoneIcon> = {
  "first-dictation": "check",
  "streak-14": "clock",
  "streak-30": "clock",
  "chars-50k": "lines",
  "chars-100k": "lines",
  "speed-100": "rising",
};

export function milestoneIcon(id: string): MilestoneIcon {
  return milestoneIcons[id] ?? "check";
}

// The last seven days, filled where something was dictated.
export function streakDots(daily: readonly number[]): boolean[] {
  return daily.slice(-7).map((value) => value > 0);
}
