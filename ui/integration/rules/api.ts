// The rules on the service, and the per-user copy that keeps dictations working without it.
import { apiClient } from "../../shell/api/instances";
import { parseDetectedApps, parsePowerProfile, parsePowerProfiles, type DetectedApp, type PowerProfile } from "./schema";
import { readStored, writeStored } from "../../shell/webStorage";

export const POWER_PROFILES_CACHE_PREFIX = "vumo-voice.power-profiles.";

export type UserId = number | string;

// What a create or an update sends, in this key order; sortOrder only when given.
export interface PowerProfileBody {
  name: string;
  sortOrder?: number;
  description: string | null;
  isEnabled: boolean;
  isDefault: boolean;
  appTriggers: PowerProfile["appTriggers"];
  websiteDomains: string[];
  dictionaryIds: number[];
  overrides: PowerProfile["overrides"];
}

export function powerProfileBody(input: PowerProfileBody): PowerProfileBody {
  return {
    name: input.name,
    ...(input.sortOrder !== undefined ? { sortOrder: input.sortOrder } : {}),
    description: input.description,
    isEnabled: input.isEnabled,
    isDefault: input.isDefault,
    appTriggers: input.appTriggers,
    websiteDomains: input.websiteDomains,
    dictionaryIds: input.dictionaryIds,
    overrides: input.overrides,
  };
}

// A new rule as the create dialog makes it: enabled, matching nothing yet, overriding nothing.
export function newPowerProfile(name: string, description: string | null, sortOrder?: number): PowerProfileBody {
  return powerProfileBody({
    name,
    ...(sortOrder !== undefined ? { sortOrder } : {}),
    description,
    isEnabled: true,
    isDefault: false,
    appTriggers: [],
    websiteDomains: [],
    dictionaryIds: [],
    overrides: { language: null, pasteAfterTranscription: null },
  });
}

const PATH = "/api/v1/power-profiles";

export async function listPowerProfiles(): Promise<PowerProfile[]> {
  return parsePowerProfiles(await apiClient.request<unknown>(PATH));
}

export async function createPowerProfile(body: PowerProfileBody): Promise<PowerProfile> {
  const answer = await apiClient.request<unknown>(PATH, { method: "POST", body: JSON.stringify(powerProfileBody(body)) });
  return parsePowerProfile(answer);
}

export async function updatePowerProfile(id: number, body: PowerProfileBody): Promise<PowerProfile> {
  const answer = await apiClient.request<unknown>(`${PATH}/${id}`, {
    method: "PUT",
    body: JSON.stringify(powerProfileBody(body)),
  });
  return parsePowerProfile(answer);
}

export async function deletePowerProfile(id: number): Promise<void> {
  await apiClient.request<unknown>(`${PATH}/${id}`, { method: "DELETE" });
}

export async function fetchDetectedApps(): Promise<DetectedApp[]> {
  return parseDetectedApps(await apiClient.request<unknown>("/api/v1/detected-apps"));
}

function cacheKey(userId: UserId): string {
  return POWER_PROFILES_CACHE_PREFIX + String(userId);
}

export function readCachedPowerProfiles(userId: UserId): PowerProfile[] {
  const key = cacheKey(userId);
  const raw = readStored(key);
  if (raw === null) return [];
  try {
    return parsePowerProfiles(JSON.parse(raw));
  } catch {
    // An unreadable copy is treated as empty either way.
    writeStored(key, null);
    return [];
  }
}

function writeCache(userId: UserId, profiles: PowerProfile[]): void {
  if (!writeStored(cacheKey(userId), JSON.stringify(profiles))) console.warn("Failed to cache the app profiles");
}

// The service's list (and a fresh copy in the cache); when the service fails or sends data that is
// not a valid list, the cached copy when it holds a rule, else the failure.
export async function loadPowerProfiles(userId: UserId): Promise<PowerProfile[]> {
  try {
    const profiles = await listPowerProfiles();
    writeCache(userId, profiles);
    return profiles;
  } catch (error) {
    const cached = readCachedPowerProfiles(userId);
    if (cached.length > 0) return cached;
    throw error;
  }
}
