import { describe, expect, it } from "vitest";
import { newPowerProfile } from "./api";
import { normalizeWebsiteDomain, websiteDomainMatches } from "./domains";
import { resolvePowerProfile, sortPowerProfiles } from "./resolve";
import type { PowerProfile } from "./schema";
import {
  clearPowerProfileSession,
  POWER_PROFILE_SESSION_KEY,
  startPowerProfileSession,
  takeStoredPowerProfileSession,
} from "./session";
import { createRuleUpdateQueue } from "./updateQueue";

function rule(id: number, fields: Partial<PowerProfile> = {}): PowerProfile {
  return { id, ...newPowerProfile(`Rule ${id}`, null, 0), sortOrder: 0, ...fields };
}

const app = (bundleId: string) => ({ appName: bundleId, bundleId, sortOrder: 0 });

describe("website domains", () => {
  it.each([
    // [text, normalised]
    ["example.com", "example.com"],
    ["  Example.COM  ", "example.com"],
    ["https://user:pw@Mail.Example.com:8443/inbox?q=1#top", "mail.example.com"],
    ["www.example.com", "www.example.com"],
    ["ftp+x.y://files.example.org/a", "files.example.org"],
    ["bücher.de", "xn--bcher-kva.de"],
    ["https://BÜCHER.de/katalog", "xn--bcher-kva.de"],
    ["", null],
    ["   ", null],
    ["localhost", null],
    ["exa mple.com", null],
    ["http://", null],
  ])("normalises %j to %j", (text, expected) => {
    expect(normalizeWebsiteDomain(text)).toBe(expected);
  });

  it.each([
    // [domain in front, rule domain, matches]
    ["example.com", "example.com", true],
    ["mail.example.com", "example.com", true],
    ["a.b.c.example.com", "example.com", true],
    ["notexample.com", "example.com", false],
    ["example.com", "mail.example.com", false],
    ["Mail.Example.COM", "EXAMPLE.com", true],
    ["docs.example.com", "https://example.com:8080/path?x#y", true],
    ["xn--bcher-kva.de", "bücher.de", true],
    ["shop.bücher.de", "xn--bcher-kva.de", true],
    ["xn--bcher-kva.de", "bucher.de", false],
    ["", "example.com", false],
    ["example.com", "not a domain", false],
  ])("%j against the rule %j: %s", (domain, ruleDomain, expected) => {
    expect(websiteDomainMatches(domain, ruleDomain)).toBe(expected);
  });
});

describe("resolution", () => {
  const terminal = "org.gnome.Terminal";

  it("sorts by order, then by id, with a missing order last", () => {
    const sorted = sortPowerProfiles([
      { id: 3, sortOrder: 1 },
      { id: 2, sortOrder: undefined },
      { id: 1, sortOrder: 1 },
      { id: 9, sortOrder: 0 },
    ]);
    expect(sorted.map((p) => p.id)).toEqual([9, 1, 3, 2]);
  });

  it.each([
    {
      name: "a website match beats an application rule that comes first",
      profiles: [rule(1, { sortOrder: 0, appTriggers: [app(terminal)] }), rule(2, { sortOrder: 5, websiteDomains: ["example.com"] })],
      target: { bundleId: terminal, websiteDomain: "mail.example.com" },
      expected: { profileId: 2, matchSource: "website", bundleId: terminal, websiteDomain: "mail.example.com" },
    },
    {
      name: "the application when no website matches; the domain is not carried",
      profiles: [rule(1, { appTriggers: [app(terminal)] }), rule(2, { websiteDomains: ["example.com"] })],
      target: { bundleId: terminal, websiteDomain: "other.org" },
      expected: { profileId: 1, matchSource: "app", bundleId: terminal },
    },
    {
      name: "bundle ids compare exactly",
      profiles: [rule(1, { appTriggers: [app(terminal)] }), rule(2, { isDefault: true })],
      target: { bundleId: terminal.toLowerCase() },
      expected: { profileId: 2, matchSource: "default", bundleId: terminal.toLowerCase() },
    },
    {
      name: "equal orders are tried in id order",
      profiles: [rule(7, { sortOrder: 2, appTriggers: [app(terminal)] }), rule(4, { sortOrder: 2, appTriggers: [app(terminal)] })],
      target: { bundleId: terminal },
      expected: { profileId: 4, matchSource: "app", bundleId: terminal },
    },
    {
      name: "a disabled rule never matches, a disabled default is never used",
      profiles: [rule(1, { isEnabled: false, appTriggers: [app(terminal)] }), rule(2, { isEnabled: false, isDefault: true })],
      target: { bundleId: terminal },
      expected: null,
    },
    {
      name: "the default applies when nothing else matches",
      profiles: [rule(1, { appTriggers: [app("org.gnome.Nautilus")] }), rule(3, { isDefault: true, sortOrder: 9 })],
      target: { bundleId: "", websiteDomain: "" },
      expected: { profileId: 3, matchSource: "default" },
    },
    {
      name: "no match and no default gives nothing",
      profiles: [rule(1, { appTriggers: [app("org.gnome.Nautilus")] })],
      target: { bundleId: terminal },
      expected: null,
    },
  ])("$name", ({ profiles, target, expected }) => {
    const resolved = resolvePowerProfile(profiles, target);
    if (expected === null) expect(resolved).toBeNull();
    else {
      expect(resolved).toMatchObject(expected);
      if (!("websiteDomain" in expected)) expect(resolved).not.toHaveProperty("websiteDomain");
      if (!("bundleId" in expected)) expect(resolved).not.toHaveProperty("bundleId");
    }
  });

  it("takes the bundle id as text with the domain as a third argument, or nothing", () => {
    const profiles = [rule(1, { websiteDomains: ["example.com"] }), rule(2, { isDefault: true })];
    expect(resolvePowerProfile(profiles, terminal, "example.com")).toMatchObject({ profileId: 1, matchSource: "website" });
    expect(resolvePowerProfile(profiles)).toMatchObject({ profileId: 2, matchSource: "default" });
  });

  it.each([
    [{ language: "taigi", pasteAfterTranscription: false }, [5, 3], { language: "taigi", pasteAfterTranscription: false, dictionaryIds: [5, 3] }],
    [{ language: "", pasteAfterTranscription: true }, [], { pasteAfterTranscription: true }],
    [{ language: null, pasteAfterTranscription: null }, [], {}],
  ])("carries only the overrides that are set: %j", (overrides, dictionaryIds, expected) => {
    const resolved = resolvePowerProfile([rule(1, { isDefault: true, overrides, dictionaryIds })], {});
    expect(resolved?.effectiveOverrides).toEqual(expected);
  });
});

describe("the rule session", () => {
  const settings = { language: "auto", pasteAfterTranscription: true, enhancementMode: "faithful" };
  const now = new Date("2026-03-01T10:00:00.000Z");

  function resolved(overrides: PowerProfile["overrides"], dictionaryIds: number[] = []) {
    return resolvePowerProfile([rule(8, { name: "Mail", isDefault: true, overrides, dictionaryIds })], { bundleId: "mail" });
  }

  it.each([
    {
      name: "no rule: the settings, and the hotkey's mode",
      input: { resolvedProfile: null, forcedEnhancementMode: "formatted" },
      effective: { language: "auto", pasteAfterTranscription: true, enhancementMode: "formatted" },
    },
    {
      name: "a rule's paste and dictionaries replace the settings",
      input: { resolvedProfile: resolved({ language: null, pasteAfterTranscription: false }, [4, 2]) },
      effective: { language: "auto", pasteAfterTranscription: false, enhancementMode: "faithful", dictionaryIds: [4, 2], matchedProfileId: 8 },
    },
    {
      name: "a rule's zh becomes auto",
      input: { resolvedProfile: resolved({ language: "zh", pasteAfterTranscription: null }) },
      effective: { language: "auto", pasteAfterTranscription: true, enhancementMode: "faithful", matchedProfileId: 8 },
    },
    {
      name: "taigi stays only while the account has it",
      input: { resolvedProfile: resolved({ language: "taigi", pasteAfterTranscription: null }), taigiEnabled: true },
      effective: { language: "taigi", pasteAfterTranscription: true, enhancementMode: "faithful", matchedProfileId: 8 },
    },
    {
      name: "taigi without the account's switch becomes auto",
      input: { resolvedProfile: resolved({ language: "taigi", pasteAfterTranscription: null }), taigiEnabled: false },
      effective: { language: "auto", pasteAfterTranscription: true, enhancementMode: "faithful", matchedProfileId: 8 },
    },
  ])("$name", ({ input, effective }) => {
    const session = startPowerProfileSession({ settings, sessionIdFactory: () => "s-1", now, ...input });
    expect(session.effective).toEqual(effective);
    expect(session.baseline).toEqual(settings);
    expect(JSON.parse(window.localStorage.getItem(POWER_PROFILE_SESSION_KEY) ?? "null")).toEqual(session);
  });

  it("names the rule only when one matched, and is taken from storage once", () => {
    const bare = startPowerProfileSession({ settings, resolvedProfile: null, sessionIdFactory: () => "s-2", now });
    expect(Object.keys(bare).sort()).toEqual(["baseline", "effective", "sessionId", "startedAt"]);
    expect(bare.startedAt).toBe("2026-03-01T10:00:00.000Z");

    const matched = startPowerProfileSession({ settings, resolvedProfile: resolved({ language: null, pasteAfterTranscription: null }), now });
    expect(matched).toMatchObject({ profileId: 8, profileName: "Mail", matchSource: "default", bundleId: "mail" });
    expect(matched.sessionId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(takeStoredPowerProfileSession()).toEqual(matched);
    expect(takeStoredPowerProfileSession()).toBeNull();

    startPowerProfileSession({ settings, resolvedProfile: null });
    clearPowerProfileSession();
    expect(window.localStorage.getItem(POWER_PROFILE_SESSION_KEY)).toBeNull();
  });

  it.each(["{not json", "[]", "null", "42"])("drops an unreadable stored session %j", (raw) => {
    window.localStorage.setItem(POWER_PROFILE_SESSION_KEY, raw);
    expect(takeStoredPowerProfileSession()).toBeNull();
    expect(window.localStorage.getItem(POWER_PROFILE_SESSION_KEY)).toBeNull();
  });
});

describe("the per-rule update queue", () => {
  function deferred<T>() {
    let resolve!: (value: T) => void;
    let reject!: (error: unknown) => void;
    const promise = new Promise<T>((res, rej) => ((resolve = res), (reject = rej)));
    return { promise, resolve, reject };
  }

  it("sends one change of a rule at a time and marks only the newest answer as the one to apply", async () => {
    const queue = createRuleUpdateQueue();
    const sent: string[] = [];
    const first = deferred<string>();
    const second = deferred<string>();
    const other = deferred<string>();
    const a = queue.run(1, () => (sent.push("rename"), first.promise));
    const b = queue.run(1, () => (sent.push("add domain"), second.promise));
    const c = queue.run(2, () => (sent.push("other rule"), other.promise));
    await Promise.resolve();
    // The second change of rule 1 waits for the first answer; rule 2 does not wait for rule 1.
    expect(sent).toEqual(["rename", "other rule"]);
    expect(queue.pending(1)).toBe(true);

    first.resolve("renamed");
    expect(await a).toEqual({ ok: true, value: "renamed", latest: false });
    expect(sent).toEqual(["rename", "other rule", "add domain"]);
    second.resolve("renamed with domain");
    other.resolve("other");
    expect(await b).toEqual({ ok: true, value: "renamed with domain", latest: true });
    expect(await c).toEqual({ ok: true, value: "other", latest: true });
    expect(queue.pending(1)).toBe(false);
  });

  it("goes on after a failure and reports it with its place", async () => {
    const queue = createRuleUpdateQueue();
    const failing = queue.run(1, () => Promise.reject(new Error("offline")));
    const next = queue.run(1, async () => "stored");
    expect(await failing).toMatchObject({ ok: false, latest: false });
    expect(await next).toEqual({ ok: true, value: "stored", latest: true });
    expect(await queue.run(1, () => Promise.reject(new Error("x")))).toMatchObject({ ok: false, latest: true });
  });
});
