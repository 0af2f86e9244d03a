// What the dictionaries view checks before a request: the service enforces the same limits.
import type { DictionaryEntry } from "../../../shell/api";

export const maxDictionaryEntries = 200;
export const maxTermLength = 40;
export const maxNewDictionaryNameLength = 30;
export const maxNewDictionaryDescriptionLength = 60;

export type TermRefusal = "empty" | "duplicate" | "limit";

// Terms compare exactly (case matters) after trimming.
export function checkNewTerm(term: string, entries: readonly DictionaryEntry[]): TermRefusal | null {
  const trimmed = term.trim();
  if (!trimmed) return "empty";
  if (entries.some((entry) => entry.term === trimmed)) return "duplicate";
  if (entries.length >= maxDictionaryEntries) return "limit";
  return null;
}
