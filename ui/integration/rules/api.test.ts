import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridgeTransport } from "../../shell/bridge";
import { resetActiveContextForTests } from "../../shell/api/activeContextStore";
import { fakeDesktop, fakeFetch, jsonResponse } from "../../shell/api/fakeNetwork";
import {
  createPowerProfile,
  loadPowerProfiles,
  POWER_PROFILES_CACHE_PREFIX,
  readCachedPowerProfiles,
  updatePowerProfile,
} from "./api";

const stored = {
  id: 5,
  sortOrder: 2,
  name: "Terminal",
  description: null,
  isEnabled: true,
  isDefault: false,
  appTriggers: [{ appName: "Terminal", bundleId: "org.gnome.Terminal", sortOrder: 0 }],
  websiteDomains: [],
  dictionaryIds: [3],
  overrides: { language: null, pasteAfterTranscription: false, enhancementMode: "formatted" },
};
const cacheKey = POWER_PROFILES_CACHE_PREFIX + "42";

function serve(answer: () => Response) {
  const network = fakeFetch({ "GET /api/v1/power-profiles": answer });
  vi.stubGlobal("fetch", network.fetchFn);
  return network;
}

beforeEach(() => {
  window.localStorage.clear();
  resetActiveContextForTests();
  fakeDesktop({ "auth-store.json": { "auth-session": { user: { id: 42, email: "a@b.co" }, token: { type: "bearer", value: "t" } } } });
});
afterEach(() => {
  vi.unstubAllGlobals();
  setBridgeTransport(null);
});

describe("loadPowerProfiles", () => {
  it("validates the list, drops unknown keys, defaults the order and caches it per user", async () => {
    const { sortOrder: _drop, ...withoutOrder } = stored;
    const network = serve(() => jsonResponse(200, [{ ...withoutOrder, extra: "dropped" }]));
    const profiles = await loadPowerProfiles(42);
    expect(profiles).toEqual([{ ...withoutOrder, sortOrder: 0 }]);
    expect(JSON.parse(window.localStorage.getItem(cacheKey) ?? "null")).toEqual(profiles);
    expect(network.seen[0].headers.authorization).toBe("Bearer t");
  });

  it.each([
    ["the service is down", () => jsonResponse(503, {}, "Service Unavailable")],
    ["a rule has no overrides", () => jsonResponse(200, [{ ...stored, overrides: undefined }])],
    ["an id is not positive", () => jsonResponse(200, [{ ...stored, id: 0 }])],
    ["the language key is missing", () => jsonResponse(200, [{ ...stored, overrides: { pasteAfterTranscription: true } }])],
  ])("falls back to the cached rules when %s", async (_case, answer) => {
    window.localStorage.setItem(cacheKey, JSON.stringify([stored]));
    serve(answer);
    expect(await loadPowerProfiles(42)).toEqual([stored]);
    // The refused answer did not replace the copy.
    expect(JSON.parse(window.localStorage.getItem(cacheKey) ?? "null")).toEqual([stored]);
  });

  it("fails with the request's error when the cache holds no rule", async () => {
    serve(() => jsonResponse(503, {}, "Service Unavailable"));
    await expect(loadPowerProfiles(42)).rejects.toThrow("API error: 503 Service Unavailable");
    window.localStorage.setItem(cacheKey, "[]");
    await expect(loadPowerProfiles(42)).rejects.toThrow("API error: 503");
    serve(() => jsonResponse(200, [{ ...stored, dictionaryIds: ["3"] }]));
    await expect(loadPowerProfiles(42)).rejects.toThrow(/dictionaryIds/);
  });
});

describe("readCachedPowerProfiles", () => {
  it.each([
    ["nothing stored", null, [], true],
    ["a valid copy", JSON.stringify([stored]), [stored], true],
    ["no JSON", "{broken", [], false],
    ["an invalid rule", JSON.stringify([{ ...stored, isEnabled: "yes" }]), [], false],
  ])("%s", (_case, raw, expected, kept) => {
    if (raw !== null) window.localStorage.setItem(cacheKey, raw);
    expect(readCachedPowerProfiles(42)).toEqual(expected);
    expect(window.localStorage.getItem(cacheKey)).toBe(kept ? raw : null);
    // Another user's copy is another key.
    expect(readCachedPowerProfiles(7)).toEqual([]);
  });
});

describe("rule bodies", () => {
  it("sends the keys in order, the order only when given, and checks the answer", async () => {
    const network = fakeFetch({
      "POST /api/v1/power-profiles": () => jsonResponse(201, stored),
      "PUT /api/v1/power-profiles/5": () => jsonResponse(200, { ...stored, id: "five" }),
    });
    vi.stubGlobal("fetch", network.fetchFn);
    const body = {
      name: "Terminal",
      description: "",
      isEnabled: true,
      isDefault: false,
      appTriggers: [],
      websiteDomains: [],
      dictionaryIds: [],
      overrides: { language: null, pasteAfterTranscription: null },
    };
    expect(await createPowerProfile({ ...body, sortOrder: 4 })).toEqual(stored);
    await expect(updatePowerProfile(5, body)).rejects.toThrow(/id/);
    const sentKeys = network.seen.map((request) => Object.keys(request.body as object));
    expect(sentKeys[0]).toEqual(["name", "sortOrder", "description", "isEnabled", "isDefault", "appTriggers", "websiteDomains", "dictionaryIds", "overrides"]);
    expect(sentKeys[1]).toEqual(["name", "description", "isEnabled", "isDefault", "appTriggers", "websiteDomains", "dictionaryIds", "overrides"]);
  });
});
