// The account's dictionaries as the app rules editor offers them: id and name of each.
import { z } from "zod";
import { apiClient } from "../../../shell/api/instances";

export interface DictionaryChoice {
  id: number;
  name: string;
}

const choice = z.object({ id: z.number().int().positive(), name: z.string() }).passthrough();

export async function listDictionaryChoices(): Promise<DictionaryChoice[]> {
  const answer = await apiClient.request<unknown>("/api/v1/dictionaries");
  if (!Array.isArray(answer)) throw new Error("Invalid dictionaries answer");
  // A malformed entry is left out rather than hiding every dictionary.
  return answer.flatMap((entry) => {
    const parsed = choice.safeParse(entry);
    return parsed.success ? [{ id: parsed.data.id, name: parsed.data.name }] : [];
  });
}
