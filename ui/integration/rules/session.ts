// The rule session of one dictation: what it uses for language, pasting, enhancement mode and
// dictionaries. A copy sits in web storage while the dictation runs, so one left over at start-up
// tells that the application ended during a dictation.
import { z } from "zod";
import { normalizeTranscriptionLanguage } from "../../shell/settings";
import { randomUuid } from "../../shell/uuid";
import type { MatchSource, ResolvedPowerProfile } from "./schema";
import { readStored, writeStored } from "../../shell/webStorage";

export const POWER_PROFILE_SESSION_KEY = "vumo-voice.active-power-profile-session";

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

// Any JSON object counts: the leftover is only reported, and an older build may have written it.
const storedSessionSchema = z.object({}).passthrough();

export function startPowerProfileSession(input: StartPowerProfileSessionInput): PowerProfileSession {
  const { settings, resolvedProfile: resolved } = input;
  const baseline = {
    language: settings.language,
    pasteAfterTranscription: settings.pasteAfterTranscription,
    enhancementMode: settings.enhancementMode,
  };
  const overrides = resolved?.effectiveOverrides ?? {};
  const effective: PowerProfileSession["effective"] = {
    language: normalizeTranscriptionLanguage(overrides.language || baseline.language, input.taigiEnabled === true),
    pasteAfterTranscription: overrides.pasteAfterTranscription ?? baseline.pasteAfterTranscription,
    enhancementMode: input.forcedEnhancementMode ?? baseline.enhancementMode,
  };
  if (resolved) {
    if (overrides.dictionaryIds && overrides.dictionaryIds.length > 0) effective.dictionaryIds = [...overrides.dictionaryIds];
    effective.matchedProfileId = resolved.profileId;
  }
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
  // The stored copy only serves the report after an interrupted dictation.
  writeStored(POWER_PROFILE_SESSION_KEY, JSON.stringify(session));
  return session;
}

// The session an interrupted dictation left behind, or null; either way nothing stays stored.
export function takeStoredPowerProfileSession(): PowerProfileSession | null {
  const raw = readStored(POWER_PROFILE_SESSION_KEY);
  writeStored(POWER_PROFILE_SESSION_KEY, null);
  if (!raw) return null;
  try {
    const parsed = storedSessionSchema.safeParse(JSON.parse(raw));
    return parsed.success ? (parsed.data as unknown as PowerProfileSession) : null;
  } catch {
    return null;
  }
}

export function clearPowerProfileSession(): void {
  writeStored(POWER_PROFILE_SESSION_KEY, null);
}
