import { describe, expect, it } from "vitest";
import type { HistoryEntry } from "../../history";
import {
  entriesRemovedByRetention,
  filterHistoryEntries,
  groupHistoryEntries,
  historyTimeLabel,
} from "./historyView";

const entry = (id: string, createdAt: string, text = id): HistoryEntry => ({
  id,
  text,
  createdAt,
  feedback: null,
  feedbackUpdatedAt: null,
  hasAudio: false,
});

describe("history view", () => {
  it("groups by the local calendar day, not the UTC date, in newest-first order", () => {
    const taipei = { locale: "en-US", timeZone: "Asia/Taipei" };
    const entries = [
      entry("a", "2026-12-16T01:30:00.000Z"), // 09:30 on the 16th in Taipei
      entry("b", "2026-12-15T20:00:00.000Z"), // 04:00 on the 16th in Taipei, the 15th in UTC
      entry("c", "2026-12-15T15:00:00.000Z"), // 23:00 on the 15th
      entry("d", "2026-11-30T12:00:00.000Z"),
    ];
    expect(groupHistoryEntries(entries, taipei).map((g) => [g.label, g.entries.map((e) => e.id)])).toEqual([
      ["December 16, 2026", ["a", "b"]],
      ["December 15, 2026", ["c"]],
      ["November 30, 2026", ["d"]],
    ]);
    expect(groupHistoryEntries(entries, { locale: "en-US", timeZone: "UTC" }).map((g) => g.entries.length)).toEqual([1, 2, 1]);
    expect(groupHistoryEntries(entries, { locale: "zh-TW", timeZone: "Asia/Taipei" })[0].label).toBe("2026年12月16日");
    expect(historyTimeLabel(entries[1].createdAt, taipei)).toBe("4:00 AM");
  });

  it.each([
    ["", ["Meet Figma", "figma notes", "Lunch"]],
    ["   ", ["Meet Figma", "figma notes", "Lunch"]],
    ["Figma", ["Meet Figma"]],
    [" figma ", ["figma notes"]],
    ["FIGMA", []],
  ])("search %j", (query, texts) => {
    const entries = ["Meet Figma", "figma notes", "Lunch"].map((text, i) => entry(String(i), "2026-12-16T00:00:00.000Z", text));
    expect(filterHistoryEntries(entries, query).map((e) => e.text)).toEqual(texts);
  });

  it.each([
    [0, 3],
    [24, 1],
    [168, 0],
    [720, 0],
  ])("retention %s hours would delete %s entries", (hours, removed) => {
    const now = new Date("2026-12-16T12:00:00.000Z");
    const entries = [
      entry("fresh", "2026-12-16T11:00:00.000Z"),
      entry("at-cutoff", "2026-12-15T12:00:00.000Z"),
      entry("older", "2026-12-14T12:00:00.000Z"),
    ];
    expect(entriesRemovedByRetention(entries, hours, now)).toBe(removed);
    expect(entriesRemovedByRetention([], hours, now)).toBe(0);
  });
});
