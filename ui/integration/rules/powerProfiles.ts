// The per-dictation rule session: the effective language, paste behaviour, enhancement mode and
// dictionaries of one dictation. This build resolves no per-application rule yet, so every
// session carries the user's own settings (and the hotkey's forced mode).
import { dictationDeps } from "../../dictation/deps";
import { randomUuid } from "../../dictation/uuid";

export const POWER_PROFILE_SESSION_KEY = "vumo-voice.active-power-profile-session";

export type MatchSource = "website" | "app" | "default";

export interface PowerProfile {
  id: number;
  sortOrder: number;
  name: string;
  description: string | null;
  isEnabled: boolean;
  isDefault: boolean;
  appTriggers: Array<{ appName: string; bundleId: string; sortOrder: number }>;
  websiteDomains: string[];
  dictionaryIds: number[];
  overrides: { language: string | null; pasteAfterTranscription: boolean | null; enhancementMode?: string | null };
}

export interface ResolvedPowerProfile {
  profileId: number;
  profileName: string;
  matchSource: MatchSource;
  bundleId?: string;
  websiteDomain?: string;
  effectiveOverrides: { language?: string; pasteAfterTranscription?: boolean; dictionaryIds?: number[] };
}

export interface PowerProfileSession {
  sessionId: string;
  startedAt: string;
  profileId?: number;
  profileName?: string;
  matchSource?: MatchSource;
  bundleId?: string;
  websiteDomain?: string;
  baseline: { language: string; pasteAfterTranscription: boolean; enhancementMode: string };
  effective: {
    language: string;
    pasteAfterTranscription: boolean;
    enhancementMode: string;
    dictionaryIds?: number[];
    matchedProfileId?: number;
  };
}

export interface StartPowerProfileSessionInput {
  settings: { language: string; pasteAfterTranscription: boolean; enhancementMode: string };
  resolvedProfile: ResolvedPowerProfile | null;
  forcedEnhancementMode?: string;
  taigiEnabled?: boolean;
  sessionIdFactory?: () => string;
  now?: Date;
}

// No rules are loaded in this build: dictations run on the user's settings alone.
export async function loadPowerProfiles(_userId: number | string): Promise<PowerProfile[]> {
  return [];
}

export function readCachedPowerProfiles(_userId: number | string): PowerProfile[] {
  return [];
}

export function resolvePowerProfile(
  _profiles: PowerProfile[],
  _target?: { bundleId?: string; websiteDomain?: string },
): ResolvedPowerProfile | null {
  return null;
}

export function startPowerProfileSession(input: StartPowerProfileSessionInput): PowerProfileSession {
  const { settings, resolvedProfile: resolved } = input;
  const baseline = {
    language: settings.language,
    pasteAfterTranscription: settings.pasteAfterTranscription,
    enhancementMode: settings.enhancementMode,
  };
  const overrides = resolved?.effectiveOverrides ?? {};
  const effective: PowerProfileSession["effective"] = {
    language: dictationDeps().normalizeTranscriptionLanguage(
      overrides.language || baseline.language,
      input.taigiEnabled === true,
    ),
    pasteAfterTranscription: overrides.pasteAfterTranscription ?? baseline.pasteAfterTranscription,
    enhancementMode: input.forcedEnhancementMode ?? baseline.enhancementMode,
  };
  if (resolved && overrides.dictionaryIds && overrides.dictionaryIds.length > 0) {
    effective.dictionaryIds = overrides.dictionaryIds;
  }
  if (resolved) effective.matchedProfileId = resolved.profileId;
  const session: PowerProfileSession = {
    sessionId: (input.sessionIdFactory ?? randomUuid)(),
    startedAt: (input.now ?? new Date()).toISOString(),
    ...(resolved
      ? {
          profileId: resolved.profileId,
          profileName: resolved.profileName,
          matchSource: resolved.matchSource,
          ...(resolved.bundleId ? { bundleId: resolved.bundleId } : {}),
          ...(resolved.websiteDomain ? { websiteDomain: resolved.websiteDomain } : {}),
        }
      : {}),
    baseline,
    effective,
  };
  try {
    window.localStorage.setItem(POWER_PROFILE_SESSION_KEY, JSON.stringify(session));
  } catch {
    // The stored copy only serves the recovery report after a crash.
  }
  return session;
}

export function takeStoredPowerProfileSession(): PowerProfileSession | null {
  let raw: string | null = null;
  try {
    raw = window.localStorage.getItem(POWER_PROFILE_SESSION_KEY);
    window.localStorage.removeItem(POWER_PROFILE_SESSION_KEY);
  } catch {
    return null;
  }
  if (!raw) return null;
  try {
    const parsed = JSON.parse(raw) as unknown;
    return parsed && typeof parsed === "object" ? (parsed as PowerProfileSession) : null;
  } catch {
    return null;
  }
}

export function clearPowerProfileSession(): void {
  try {
    window.localStorage.removeItem(POWER_PROFILE_SESSION_KEY);
  } catch {
    // Nothing stored, nothing to clear.
  }
}
