import { describe, expect, it } from "vitest";
import type { OverviewMilestone } from "./overviewApi";
import {
  dailyBarHeights,
  formatChange,
  milestoneIcon,
  milestoneMeta,
  milestoneProgress,
  savedWorkdays,
  splitSavedMinutes,
  streakDots,
  weekOverWeekChange,
} from "./overviewFormat";

const week = (total: number) => [total, 0, 0, 0, 0, 0, 0];
// Echoes the key and its values, so the cases show which text and which numbers were chosen.
const t = (key: string, values?: Record<string, unknown>) => `${key} ${JSON.stringify(values ?? {})}`;

describe("overview figures", () => {
  it.each([
    [0, { hours: 0, minutes: 0 }, 0],
    [125.4, { hours: 2, minutes: 5 }, 0.3],
    [59.5, { hours: 1, minutes: 0 }, 0.1],
    [480, { hours: 8, minutes: 0 }, 1],
  ])("%s saved minutes", (minutes, split, workdays) => {
    expect(splitSavedMinutes(minutes)).toEqual(split);
    expect(savedWorkdays(minutes)).toBe(workdays);
  });

  it.each([
    ["fewer than 14 values", Array(13).fill(1), null],
    ["first week empty", [...week(0), ...week(15)], null],
    ["10 then 15", [...week(10), ...week(15)], 50],
    ["12 then 0", [...week(12), ...week(0)], -100],
    ["same", [...week(7), ...week(7)], 0],
    ["rounded", [...week(3), ...week(4)], 33],
    // A longer list compares the two weeks that end today, not the first fourteen days.
    ["16 values", [99, 99, ...week(10), ...week(15)], 50],
  ])("week over week: %s", (_name, daily, change) => {
    expect(weekOverWeekChange(daily)).toBe(change);
  });

  it.each([
    [50, "+50%"],
    [0, "+0%"],
    [-12, "-12%"],
  ])("change %s reads %s", (change, text) => {
    expect(formatChange(change)).toBe(text);
  });

  it("bar heights relative to the largest day, never dividing by less than one", () => {
    expect(dailyBarHeights([0, 5, 10, 2.5])).toEqual([0, 50, 100, 25]);
    expect(dailyBarHeights([0, 0.5])).toEqual([0, 50]);
    expect(dailyBarHeights(Array(14).fill(0))).toEqual(Array(14).fill(0));
    expect(streakDots([1, 0, 0, 0, 0, 0, 0, 3, 0, 1])).toEqual([false, false, false, false, true, false, true]);
  });

  it.each<[string, OverviewMilestone, number, string]>([
    ["chars in progress", { id: "chars-50k", state: "progress", current: 12345, target: 50000 }, 25,
      'overview.milestoneMetaProgress {"current":"12,345","target":"50,000"}'],
    ["chars earned", { id: "chars-100k", state: "earned", current: 123456, target: 100000 }, 100,
      'overview.milestoneMetaCharsEarned {"count":"123,456"}'],
    ["streak earned", { id: "streak-14", state: "earned", current: 20, target: 14 }, 100,
      'overview.milestoneMetaStreakBest {"days":20}'],
    ["streak locked", { id: "streak-30", state: "locked" }, 0, 'overview.milestoneMetaStreakProgress {"current":0,"target":0}'],
    ["speed", { id: "speed-100", state: "progress", current: 80, target: 100 }, 80, 'overview.milestoneMetaSpeed {"speed":80}'],
    ["first earned", { id: "first-dictation", state: "earned", current: 1, target: 1 }, 100, "overview.milestoneMetaDone {}"],
    ["unknown, ungrouped", { id: "other", state: "progress", current: 1500, target: 2000 }, 75,
      'overview.milestoneMetaProgress {"current":1500,"target":2000}'],
    ["target 0", { id: "other", state: "progress", current: 5, target: 0 }, 0,
      'overview.milestoneMetaProgress {"current":5,"target":0}'],
  ])("milestone: %s", (_name, milestone, progress, meta) => {
    expect(milestoneProgress(milestone)).toBe(progress);
    expect(milestoneMeta(milestone, t)).toBe(meta);
  });

  it("milestone icons by id, a check mark for the unknown", () => {
    expect(["first-dictation", "streak-14", "streak-30", "chars-50k", "chars-100k", "speed-100", "new-one"].map(milestoneIcon))
      .toEqual(["check", "clock", "clock", "lines", "lines", "rising", "check"]);
  });
});
