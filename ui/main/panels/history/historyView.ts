// What the history view shows of the loaded entries: the search, the day groups, the times, and
// which entries a shorter retention would delete. Dates use the system's locale and time zone
// unless a caller pins them.
import type { HistoryEntry } from "../../history";

const HOUR_MS = 3_600_000;

export interface DayGroup {
  label: string;
  entries: HistoryEntry[];
}

export interface DateStyle {
  locale?: string;
  timeZone?: string;
}

// Case-sensitive; a blank search shows everything.
export function filterHistoryEntries(entries: readonly HistoryEntry[], query: string): HistoryEntry[] {
  const needle = query.trim();
  return needle ? entries.filter((entry) => entry.text.includes(needle)) : [...entries];
}

export function historyDayLabel(createdAt: string, style: DateStyle = {}): string {
  return new Intl.DateTimeFormat(style.locale, {
    month: "long",
    day: "numeric",
    year: "numeric",
    timeZone: style.timeZone,
  }).format(new Date(createdAt));
}

export function historyTimeLabel(createdAt: string, style: DateStyle = {}): string {
  return new Intl.DateTimeFormat(style.locale, {
    hour: "numeric",
    minute: "2-digit",
    timeZone: style.timeZone,
  }).format(new Date(createdAt));
}

// Groups in the order of their first entry; entries keep the list's (newest first) order.
export function groupHistoryEntries(entries: readonly HistoryEntry[], style: DateStyle = {}): DayGroup[] {
  const groups = new Map<string, DayGroup>();
  for (const entry of entries) {
    const label = historyDayLabel(entry.createdAt, style);
    let group = groups.get(label);
    if (!group) {
      group = { label, entries: [] };
      groups.set(label, group);
    }
    group.entries.push(entry);
  }
  return [...groups.values()];
}

// How many of these entries the retention would delete now: all of them for "Off", else those
// created before its cutoff (the store's rule: one exactly at the cutoff stays).
export function entriesRemovedByRetention(entries: readonly HistoryEntry[], hours: number, now: Date = new Date()): number {
  if (hours === 0) return entries.length;
  const cutoff = new Date(now.getTime() - hours * HOUR_MS).toISOString();
  return entries.filter((entry) => entry.createdAt < cutoff).length;
}
