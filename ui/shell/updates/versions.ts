// Version texts as the update screens compare and show them: one leading "v" is not part of the
// version, and the numbers compare as numbers ("1.10.0" is newer than "1.9.9").

export function normalizeVersion(version: string): string {
  const trimmed = version.trim();
  return trimmed.startsWith("v") ? trimmed.slice(1) : trimmed;
}

export function sameVersion(a: string | null | undefined, b: string | null | undefined): boolean {
  if (a == null || b == null) return false;
  return normalizeVersion(a) === normalizeVersion(b);
}

interface ParsedVersion {
  core: number[];
  prerelease: string | null;
}

function parse(version: string): ParsedVersion | null {
  const match = /^(\d+(?:\.\d+)*)(?:-([0-9A-Za-z.-]+))?(?:\+[0-9A-Za-z.-]+)?$/.exec(normalizeVersion(version));
  if (!match) return null;
  return { core: match[1].split(".").map(Number), prerelease: match[2] ?? null };
}

// Negative, zero or positive; null when either text is not a version.
export function compareVersions(a: string, b: string): number | null {
  const x = parse(a);
  const y = parse(b);
  if (!x || !y) return null;
  for (let i = 0; i < Math.max(x.core.length, y.core.length); i += 1) {
    const diff = (x.core[i] ?? 0) - (y.core[i] ?? 0);
    if (diff !== 0) return Math.sign(diff);
  }
  if (x.prerelease === y.prerelease) return 0;
  // A release ranks above its pre-releases.
  if (x.prerelease === null) return 1;
  if (y.prerelease === null) return -1;
  return x.prerelease.localeCompare(y.prerelease, "en", { numeric: true });
}

// Whether `latest` is a version the running build does not have yet. Texts that are not versions
// count as newer only when they differ.
export function isNewerVersion(latest: string | null | undefined, current: string): boolean {
  if (latest == null || latest.trim() === "") return false;
  const order = compareVersions(latest, current);
  if (order === null) return !sameVersion(latest, current);
  return order > 0;
}

// "1.3.4" and "v1.3.4" both show as "v1.3.4".
export function displayVersion(version: string): string {
  return version.startsWith("v") ? version : `v${version}`;
}
