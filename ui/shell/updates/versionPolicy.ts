// The desktop version policy: what the service says this build may do, its cache in web storage
// with a lifetime that varies a little per answer, and the policy made from a forced-update answer.
import { getClientInfo } from "../api/clientInfo";
import type { DesktopUpdateRequiredPayload } from "../api/errors";
import { resolveApiBaseUrl } from "../buildSettings";
import { isInstalledAttempt, type UpdaterAttempt } from "./updaterAttempt";
import { sameVersion } from "./versions";

export const DESKTOP_VERSION_POLICY_KEY = "vumo.voice.desktopVersionPolicy";
export const POLICY_MAX_LIFETIME_MS = 21_600_000;
export const POLICY_DEFAULT_TTL_SECONDS = 300;

export type DesktopVersionDecision = "allow" | "warn" | "block";

export interface DesktopVersionPolicy {
  decision: DesktopVersionDecision;
  minimumSupportedVersion: string | null;
  recommendedVersion: string | null;
  latestVersion: string | null;
  title: string;
  message: string;
  releaseNotes: string | null;
  reasonCode: string | null;
  manualDownloadUrl: string | null;
  autoUpdateAvailable: boolean;
  cacheTtlSeconds: number;
  receivedAt: string;
  // The version that asked for it: a policy fetched by another build does not apply to this one.
  clientVersion?: string | null;
}

export type DesktopVersionGateState = "allowed" | "warned" | "blocked" | "updating" | "ready_to_restart";

const DECISIONS: readonly string[] = ["allow", "warn", "block"];

const textOrNull = (value: unknown): string | null => (typeof value === "string" ? value : null);

// Fills in what the service left out, as the cache and the fetch both need it.
export function completePolicy(raw: Record<string, unknown>): DesktopVersionPolicy {
  const manual = typeof raw.manualDownloadUrl === "string" ? raw.manualDownloadUrl.trim() : "";
  return {
    decision: raw.decision as DesktopVersionDecision,
    minimumSupportedVersion: textOrNull(raw.minimumSupportedVersion),
    recommendedVersion: textOrNull(raw.recommendedVersion),
    latestVersion: textOrNull(raw.latestVersion),
    title: raw.title as string,
    message: raw.message as string,
    releaseNotes: textOrNull(raw.releaseNotes),
    reasonCode: textOrNull(raw.reasonCode),
    manualDownloadUrl: manual === "" ? null : manual,
    autoUpdateAvailable: typeof raw.autoUpdateAvailable === "boolean" ? raw.autoUpdateAvailable : false,
    cacheTtlSeconds: typeof raw.cacheTtlSeconds === "number" ? raw.cacheTtlSeconds : POLICY_DEFAULT_TTL_SECONDS,
    receivedAt: raw.receivedAt as string,
    clientVersion: textOrNull(raw.clientVersion),
  };
}

function parseCachedPolicy(text: string, currentVersion: string): DesktopVersionPolicy {
  const invalid = new Error("Invalid desktop version policy cache");
  let raw: unknown;
  try {
    raw = JSON.parse(text);
  } catch {
    throw invalid;
  }
  if (typeof raw !== "object" || raw === null || Array.isArray(raw)) throw invalid;
  const record = raw as Record<string, unknown>;
  if (!DECISIONS.includes(record.decision as string)) throw invalid;
  if (typeof record.title !== "string" || typeof record.message !== "string" || typeof record.receivedAt !== "string")
    throw invalid;
  const policy = completePolicy(record);
  if (policy.clientVersion && !sameVersion(policy.clientVersion, currentVersion)) throw invalid;
  return policy;
}

export function readCachedPolicy(currentVersion: string, storage: Storage = localStorage): DesktopVersionPolicy | null {
  let text: string | null;
  try {
    text = storage.getItem(DESKTOP_VERSION_POLICY_KEY);
  } catch {
    return null;
  }
  if (text === null) return null;
  try {
    return parseCachedPolicy(text, currentVersion);
  } catch {
    try {
      storage.removeItem(DESKTOP_VERSION_POLICY_KEY);
    } catch {
      // Nothing more to do.
    }
    return null;
  }
}

export function writeCachedPolicy(policy: DesktopVersionPolicy, storage: Storage = localStorage): void {
  try {
    storage.setItem(DESKTOP_VERSION_POLICY_KEY, JSON.stringify(policy));
  } catch {
    // The policy still applies for this page.
  }
}

export function policyBaseLifetimeMs(cacheTtlSeconds: unknown): number {
  const base =
    typeof cacheTtlSeconds === "number" && cacheTtlSeconds > 0 ? cacheTtlSeconds * 1000 : POLICY_MAX_LIFETIME_MS;
  return Math.min(base, POLICY_MAX_LIFETIME_MS);
}

// h = h * 31 + code unit, kept as an unsigned 32-bit value, scaled to 0..1.
export function policyJitterUnit(key: string): number {
  let h = 0;
  for (let i = 0; i < key.length; i += 1) h = (Math.imul(h, 31) + key.charCodeAt(i)) >>> 0;
  return h / 4294967295;
}

export function policyLifetimeMs(policy: DesktopVersionPolicy): number {
  const base = policyBaseLifetimeMs(policy.cacheTtlSeconds);
  const key = `${policy.receivedAt}:${policy.latestVersion ?? ""}:${policy.minimumSupportedVersion ?? ""}`;
  return base + (2 * policyJitterUnit(key) - 1) * 0.1 * base;
}

export function isPolicyStale(policy: DesktopVersionPolicy, now: number = Date.now()): boolean {
  const received = Date.parse(policy.receivedAt);
  if (Number.isNaN(received)) return true;
  return now - received >= policyLifetimeMs(policy);
}

export type FetchFn = (input: string, init?: RequestInit) => Promise<Response>;

// A request that never settles would hold the gate's single running request, and with it every
// later refresh, until the next start.
export const POLICY_REQUEST_TIMEOUT_MS = 15_000;

// A plain request with Client-Info alone: no token, no organisation context.
export async function fetchDesktopVersionPolicy(
  fetchFn: FetchFn = (input, init) => fetch(input, init),
  baseUrl: string = resolveApiBaseUrl(),
  timeoutMs: number = POLICY_REQUEST_TIMEOUT_MS,
): Promise<DesktopVersionPolicy> {
  const clientInfo = await getClientInfo();
  const response = await fetchFn(`${baseUrl}/api/v1/desktop/version-policy`, {
    method: "GET",
    headers: { "Client-Info": clientInfo },
    signal: AbortSignal.timeout(timeoutMs),
  });
  if (!response.ok) throw new Error(`Version policy request failed: ${response.status} ${response.statusText}`);
  const raw = (await response.json()) as Record<string, unknown>;
  const body = typeof raw === "object" && raw !== null ? raw : {};
  return completePolicy({
    ...body,
    receivedAt: new Date().toISOString(),
    clientVersion: clientInfo.slice(clientInfo.lastIndexOf("/") + 1),
  });
}

export function policyFromUpdateRequired(
  payload: DesktopUpdateRequiredPayload,
  clientVersion: string | null = null,
): DesktopVersionPolicy {
  return {
    decision: "block",
    minimumSupportedVersion: payload.minimumSupportedVersion,
    recommendedVersion: payload.latestVersion ?? null,
    latestVersion: payload.latestVersion ?? null,
    title: payload.title,
    message: payload.message,
    releaseNotes: null,
    reasonCode: payload.code,
    manualDownloadUrl: payload.manualDownloadUrl ?? null,
    autoUpdateAvailable: true,
    cacheTtlSeconds: POLICY_DEFAULT_TTL_SECONDS,
    receivedAt: new Date().toISOString(),
    clientVersion,
  };
}

export function gateStateFor(
  policy: DesktopVersionPolicy | null,
  attempt: UpdaterAttempt | null,
  currentVersion: string,
): DesktopVersionGateState {
  if (policy?.decision === "block") return isInstalledAttempt(attempt, currentVersion) ? "ready_to_restart" : "blocked";
  if (policy?.decision === "warn") return "warned";
  return "allowed";
}

// One item a line: LF or CR LF breaks, a leading "-" or "*" and the blanks after it dropped.
export function releaseNoteLines(notes: string | null | undefined): string[] {
  if (!notes) return [];
  return notes
    .split(/\r?\n/)
    .map((line) => line.replace(/^\s*[-*]\s*/, "").trim())
    .filter((line) => line !== "");
}
