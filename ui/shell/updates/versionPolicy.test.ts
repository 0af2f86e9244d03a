import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeUpdaterService, jsonAnswer, policyAnswer, uninstallFakeUpdaterService } from "./testSupport";
import type { UpdaterAttempt } from "./updaterAttempt";
import {
  DESKTOP_VERSION_POLICY_KEY,
  fetchDesktopVersionPolicy,
  gateStateFor,
  isPolicyStale,
  policyBaseLifetimeMs,
  policyFromUpdateRequired,
  policyJitterUnit,
  policyLifetimeMs,
  readCachedPolicy,
  releaseNoteLines,
  type DesktopVersionPolicy,
  type FetchFn,
} from "./versionPolicy";

function policy(overrides: Partial<DesktopVersionPolicy> = {}): DesktopVersionPolicy {
  return {
    ...(policyAnswer() as unknown as DesktopVersionPolicy),
    receivedAt: "2026-12-16T10:00:00.000Z",
    ...overrides,
  };
}

describe("policy lifetime", () => {
  it.each([
    [300, 300_000],
    [0, 21_600_000],
    [-5, 21_600_000],
    ["300", 21_600_000],
    [Number.NaN, 21_600_000],
    [undefined, 21_600_000],
    [86_400, 21_600_000],
  ])("cacheTtlSeconds %s gives a base of %i ms", (ttl, base) => {
    expect(policyBaseLifetimeMs(ttl)).toBe(base);
  });

  it("hashes the key text as the example says", () => {
    expect(policyJitterUnit("abc") * 4294967295).toBeCloseTo(96354, 3);
    expect(300_000 + (2 * policyJitterUnit("abc") - 1) * 0.1 * 300_000).toBeCloseTo(270_001.35, 1);
    // Wraps at 32 bits instead of growing.
    const u = policyJitterUnit("x".repeat(1000));
    expect(u).toBeGreaterThanOrEqual(0);
    expect(u).toBeLessThanOrEqual(1);
  });

  it("keeps one lifetime per policy, within 10 % of the base, and differs between answers", () => {
    const a = policy({ receivedAt: "2026-12-16T10:00:00.000Z", latestVersion: "1.3.4" });
    const b = policy({ receivedAt: "2026-12-16T10:00:07.123Z", latestVersion: "1.3.4" });
    expect(policyLifetimeMs(a)).toBe(policyLifetimeMs({ ...a }));
    expect(policyLifetimeMs(a)).not.toBe(policyLifetimeMs(b));
    for (const p of [a, b]) {
      expect(policyLifetimeMs(p)).toBeGreaterThanOrEqual(270_000);
      expect(policyLifetimeMs(p)).toBeLessThanOrEqual(330_000);
    }
  });

  it("is stale once its lifetime has passed, and at once when receivedAt is not a time", () => {
    const p = policy();
    const start = Date.parse(p.receivedAt);
    const lifetime = policyLifetimeMs(p);
    expect(isPolicyStale(p, start + Math.floor(lifetime) - 1)).toBe(false);
    expect(isPolicyStale(p, start + Math.ceil(lifetime))).toBe(true);
    expect(isPolicyStale(policy({ receivedAt: "yesterday" }), start)).toBe(true);
  });
});

describe("the cached policy", () => {
  afterEach(() => localStorage.clear());

  it.each([
    ["not JSON", "{"],
    ["not an object", "[]"],
    ["an unknown decision", JSON.stringify({ ...policy(), decision: "maybe" })],
    ["no title", JSON.stringify({ ...policy(), title: undefined })],
    ["a message that is not text", JSON.stringify({ ...policy(), message: 3 })],
    ["no receivedAt", JSON.stringify({ ...policy(), receivedAt: undefined })],
    // Fetched by another build: its decision was about that build.
    ["fetched for another version", JSON.stringify({ ...policy({ decision: "block" }), clientVersion: "1.3.2" })],
  ])("is removed when it has %s", (_name, text) => {
    localStorage.setItem(DESKTOP_VERSION_POLICY_KEY, text);
    expect(readCachedPolicy("1.3.3")).toBeNull();
    expect(localStorage.getItem(DESKTOP_VERSION_POLICY_KEY)).toBeNull();
  });

  it("gets the defaults for what it lacks", () => {
    localStorage.setItem(
      DESKTOP_VERSION_POLICY_KEY,
      JSON.stringify({ decision: "warn", title: "T", message: "M", receivedAt: "2026-12-16T10:00:00Z", clientVersion: "v1.3.3", manualDownloadUrl: "  " }),
    );
    expect(readCachedPolicy("1.3.3")).toEqual({
      decision: "warn",
      minimumSupportedVersion: null,
      recommendedVersion: null,
      latestVersion: null,
      title: "T",
      message: "M",
      releaseNotes: null,
      reasonCode: null,
      manualDownloadUrl: null,
      autoUpdateAvailable: false,
      cacheTtlSeconds: 300,
      receivedAt: "2026-12-16T10:00:00Z",
      clientVersion: "v1.3.3",
    });
  });
});

describe("fetchDesktopVersionPolicy", () => {
  beforeEach(() => installFakeUpdaterService("1.3.3"));
  afterEach(() => uninstallFakeUpdaterService());

  it("asks with Client-Info alone and completes the answer", async () => {
    vi.useFakeTimers({ now: new Date("2026-12-16T10:00:00.000Z"), toFake: ["Date"] });
    const fetchFn = vi.fn(async () =>
      jsonAnswer(200, { decision: "block", title: "T", message: "M", manualDownloadUrl: " https://x/dl ", extra: 1 }),
    );
    const answer = await fetchDesktopVersionPolicy(fetchFn, "http://api.test");
    vi.useRealTimers();
    expect(fetchFn).toHaveBeenCalledWith("http://api.test/api/v1/desktop/version-policy", {
      method: "GET",
      headers: { "Client-Info": "desktop/linux-x86_64/1.3.3" },
      signal: expect.any(AbortSignal),
    });
    expect(answer).toMatchObject({
      decision: "block",
      minimumSupportedVersion: null,
      manualDownloadUrl: "https://x/dl",
      autoUpdateAvailable: false,
      cacheTtlSeconds: 300,
      receivedAt: "2026-12-16T10:00:00.000Z",
      clientVersion: "1.3.3",
    });
  });

  it("gives up on a request that never answers", async () => {
    const fetchFn: FetchFn = (_input, init) =>
      new Promise((_resolve, reject) => init?.signal?.addEventListener("abort", () => reject(init.signal?.reason)));
    await expect(fetchDesktopVersionPolicy(fetchFn, "http://api.test", 5)).rejects.toThrow();
  });

  it("fails with the status of a refused request", async () => {
    const fetchFn = async () => jsonAnswer(503, {}, "Service Unavailable");
    await expect(fetchDesktopVersionPolicy(fetchFn, "http://api.test")).rejects.toThrow(
      "Version policy request failed: 503 Service Unavailable",
    );
  });
});

describe("the gate's state", () => {
  const attempt = (version: string, phase: UpdaterAttempt["phase"]): UpdaterAttempt => ({
    version,
    phase,
    message: null,
    updatedAt: "2026-12-16T10:00:00Z",
  });

  it.each([
    [null, null, "allowed"],
    ["allow", null, "allowed"],
    ["warn", attempt("1.3.4", "installed"), "warned"],
    ["block", null, "blocked"],
    ["block", attempt("1.3.4", "error"), "blocked"],
    ["block", attempt("1.3.4", "installed"), "ready_to_restart"],
    // Installed and now running: that update is done, so a new block asks for a new update.
    ["block", attempt("1.3.3", "installed"), "blocked"],
    ["block", attempt("v1.3.3", "installed"), "blocked"],
  ] as const)("decision %s with attempt %j is %s", (decision, stored, state) => {
    expect(gateStateFor(decision ? policy({ decision }) : null, stored, "1.3.3")).toBe(state);
  });

  it("builds a block from a forced-update answer", () => {
    expect(
      policyFromUpdateRequired({
        code: "desktop_update_required",
        minimumSupportedVersion: "1.3.4",
        title: "Update required",
        message: "Please update.",
        latestVersion: "1.3.5",
      }),
    ).toMatchObject({
      decision: "block",
      minimumSupportedVersion: "1.3.4",
      recommendedVersion: "1.3.5",
      latestVersion: "1.3.5",
      title: "Update required",
      message: "Please update.",
      releaseNotes: null,
      reasonCode: "desktop_update_required",
      manualDownloadUrl: null,
      autoUpdateAvailable: true,
      cacheTtlSeconds: 300,
    });
  });
});

describe("release notes", () => {
  it("gives one item a line without the marks", () => {
    expect(releaseNoteLines("- Faster start\r\n* Fewer crashes\n\n  Plain line  \n")).toEqual([
      "Faster start",
      "Fewer crashes",
      "Plain line",
    ]);
    expect(releaseNoteLines(null)).toEqual([]);
    expect(releaseNoteLines("\n - \n")).toEqual([]);
  });
});
