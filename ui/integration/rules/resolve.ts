// Which rule a dictation uses: a website match first, then the application, then the default.
import { websiteDomainMatches } from "./domains";
import type { PowerProfile, ResolvedPowerProfile } from "./schema";

export interface PowerProfileTarget {
  bundleId?: string | null;
  websiteDomain?: string | null;
}

const LAST = Number.MAX_SAFE_INTEGER;

export function sortPowerProfiles<T extends Pick<PowerProfile, "id"> & { sortOrder?: number | null }>(
  profiles: readonly T[],
): T[] {
  return [...profiles].sort((a, b) => {
    const byOrder = (a.sortOrder ?? LAST) - (b.sortOrder ?? LAST);
    return byOrder !== 0 ? byOrder : a.id - b.id;
  });
}

function targetOf(target: PowerProfileTarget | string | null | undefined, websiteDomain?: string | null) {
  if (typeof target === "string") return { bundleId: target, websiteDomain: websiteDomain ?? "" };
  return { bundleId: target?.bundleId ?? "", websiteDomain: target?.websiteDomain ?? "" };
}

export function resolvePowerProfile(
  profiles: readonly PowerProfile[],
  target?: PowerProfileTarget | string | null,
  websiteDomain?: string | null,
): ResolvedPowerProfile | null {
  const { bundleId, websiteDomain: domain } = targetOf(target, websiteDomain);
  const candidates = sortPowerProfiles(profiles.filter((profile) => profile.isEnabled));

  const byWebsite = domain
    ? candidates.find((profile) => profile.websiteDomains.some((entry) => websiteDomainMatches(domain, entry)))
    : undefined;
  const byApp = bundleId
    ? candidates.find((profile) => profile.appTriggers.some((trigger) => trigger.bundleId === bundleId))
    : undefined;
  const chosen = byWebsite ?? byApp ?? candidates.find((profile) => profile.isDefault);
  if (!chosen) return null;
  const matchSource = chosen === byWebsite ? "website" : chosen === byApp ? "app" : "default";

  const { language, pasteAfterTranscription } = chosen.overrides;
  const effectiveOverrides: ResolvedPowerProfile["effectiveOverrides"] = {};
  if (typeof language === "string" && language.length > 0) effectiveOverrides.language = language;
  if (pasteAfterTranscription !== null && pasteAfterTranscription !== undefined) {
    effectiveOverrides.pasteAfterTranscription = pasteAfterTranscription;
  }
  if (chosen.dictionaryIds.length > 0) effectiveOverrides.dictionaryIds = [...chosen.dictionaryIds];

  return {
    profileId: chosen.id,
    profileName: chosen.name,
    matchSource,
    ...(bundleId ? { bundleId } : {}),
    ...(matchSource === "website" ? { websiteDomain: domain } : {}),
    effectiveOverrides,
  };
}

// The resolved rule with only the dictionaries among `known`, the account's list as the page has
// loaded it: rules loaded before a dictionary was deleted still name it. While no list has been
// loaded the rule's own ids stand, as the best the page knows.
export function withKnownDictionaries(
  resolved: ResolvedPowerProfile | null,
  known: ReadonlyArray<{ id: number }> | undefined,
): ResolvedPowerProfile | null {
  const ids = resolved?.effectiveOverrides.dictionaryIds;
  if (!resolved || !ids || !known) return resolved;
  const kept = ids.filter((id) => known.some((dictionary) => dictionary.id === id));
  const effectiveOverrides: ResolvedPowerProfile["effectiveOverrides"] = {
    ...resolved.effectiveOverrides,
    dictionaryIds: kept,
  };
  if (kept.length === 0) delete effectiveOverrides.dictionaryIds;
  return { ...resolved, effectiveOverrides };
}
