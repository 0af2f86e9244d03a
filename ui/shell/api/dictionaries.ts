// The dictionaries of the signed-in account on the cloud service: named lists of terms the
// recognition should know. Used by the dictionaries view and the per-application rules editor.
import { z } from "zod";
import type { ApiClient } from "./client";

const entrySchema = z.object({ id: z.union([z.number(), z.string()]), term: z.string() });

const dictionarySchema = z.object({
  id: z.number().int().positive(),
  name: z.string(),
  description: z
    .string()
    .nullish()
    .transform((v) => v ?? ""),
  entryCount: z.number().int().nonnegative().optional(),
  entries: z.array(z.unknown()).optional(),
});

export type DictionaryEntry = z.infer<typeof entrySchema>;
export type Dictionary = Omit<z.infer<typeof dictionarySchema>, "entries"> & { entries?: DictionaryEntry[] };

// One odd entry or dictionary is left out; the rest is kept.
function readDictionary(value: unknown): Dictionary | null {
  const parsed = dictionarySchema.safeParse(value);
  if (!parsed.success) return null;
  const { entries, ...rest } = parsed.data;
  if (!entries) return rest;
  return {
    ...rest,
    entries: entries.flatMap((item) => {
      const entry = entrySchema.safeParse(item);
      return entry.success ? [entry.data] : [];
    }),
  };
}

export async function listDictionaries(client: ApiClient): Promise<Dictionary[]> {
  const answer = await client.request<unknown>("/api/v1/dictionaries");
  if (!Array.isArray(answer)) throw new Error("The dictionaries answer is not a list");
  return answer.flatMap((item) => {
    const dictionary = readDictionary(item);
    return dictionary ? [dictionary] : [];
  });
}

export async function getDictionary(client: ApiClient, id: number): Promise<Dictionary> {
  const dictionary = readDictionary(await client.request(`/api/v1/dictionaries/${id}`));
  if (!dictionary) throw new Error("The dictionary answer is not a dictionary");
  return { ...dictionary, entries: dictionary.entries ?? [] };
}

export async function createDictionary(client: ApiClient, body: { name: string; description: string }): Promise<Dictionary> {
  const dictionary = readDictionary(await client.request("/api/v1/dictionaries", { method: "POST", body: JSON.stringify(body) }));
  if (!dictionary) throw new Error("The created dictionary has no id");
  return dictionary;
}

export async function updateDictionary(client: ApiClient, id: number, body: { name: string; description: string }): Promise<void> {
  await client.request(`/api/v1/dictionaries/${id}`, { method: "PUT", body: JSON.stringify(body) });
}

export async function deleteDictionary(client: ApiClient, id: number): Promise<void> {
  await client.request(`/api/v1/dictionaries/${id}`, { method: "DELETE" });
}

export async function addDictionaryEntry(client: ApiClient, id: number, body: { term: string }): Promise<void> {
  await client.request(`/api/v1/dictionaries/${id}/entries`, { method: "POST", body: JSON.stringify(body) });
}

export async function deleteDictionaryEntry(client: ApiClient, id: number, entryId: number | string): Promise<void> {
  await client.request(`/api/v1/dictionaries/${id}/entries/${encodeURIComponent(String(entryId))}`, { method: "DELETE" });
}

export const dictionariesApi = {
  listDictionaries,
  getDictionary,
  createDictionary,
  updateDictionary,
  deleteDictionary,
  addDictionaryEntry,
  deleteDictionaryEntry,
};

export type DictionariesApi = typeof dictionariesApi;
