import { act, renderHook, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridgeTransport } from "../bridge";
import { getStoredActiveContextKey, resetActiveContextForTests, setActiveContext } from "./activeContextStore";
import { fakeDesktop, fakeFetch, jsonResponse } from "./fakeNetwork";
import { useOrganizationContexts } from "./organizationContexts";
import { useVoiceUsage } from "./voiceUsage";

beforeEach(() => {
  resetActiveContextForTests();
  fakeDesktop({ "auth-store.json": { "auth-session": { user: { id: 1, email: "a@b.co" }, token: { type: "bearer", value: "t" } } } });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  setBridgeTransport(null);
});

describe("useVoiceUsage", () => {
  function serveUsage() {
    let served = 0;
    const network = fakeFetch({
      "GET /api/v1/voice-usage/me": (request) =>
        jsonResponse(200, { sttMode: "realtime", taigiVoiceEnabled: false, n: ++served, ctx: request.headers["x-active-context"] ?? null }),
    });
    vi.stubGlobal("fetch", network.fetchFn);
    return network;
  }

  it("loads while enabled, not again on focus within a minute, again after a minute", async () => {
    const network = serveUsage();
    let now = 1_000_000;
    vi.spyOn(Date, "now").mockImplementation(() => now);
    const { result } = renderHook(() => useVoiceUsage({ enabled: true }));
    await waitFor(() => expect(result.current.usage).toMatchObject({ sttMode: "realtime", n: 1 }));
    expect(result.current.isProbing).toBe(false);
    await act(async () => void window.dispatchEvent(new Event("focus")));
    expect(network.seen).toHaveLength(1);
    now += 60_000;
    await act(async () => void window.dispatchEvent(new Event("focus")));
    await waitFor(() => expect(result.current.usage).toMatchObject({ n: 2 }));
  });

  it("drops the record at once on a chosen context, keeps it on an adopted one", async () => {
    serveUsage();
    const { result } = renderHook(() => useVoiceUsage({ enabled: true }));
    await waitFor(() => expect(result.current.usage).toMatchObject({ n: 1 }));
    act(() => setActiveContext("org-1", { reason: "adopt" }));
    expect(result.current.usage).toMatchObject({ n: 1 });
    await waitFor(() => expect(result.current.usage).toMatchObject({ n: 2, ctx: "org-1" }));
    act(() => setActiveContext("personal"));
    expect(result.current.usage).toBeNull();
    await waitFor(() => expect(result.current.usage).toMatchObject({ n: 3, ctx: "personal" }));
  });

  it("keeps the previous record when a load fails, and holds nothing while disabled", async () => {
    const network = fakeFetch({
      "GET /api/v1/voice-usage/me": [() => jsonResponse(200, { sttMode: "batch" }), () => jsonResponse(500, {}, "Server Error")],
    });
    vi.stubGlobal("fetch", network.fetchFn);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { result, rerender } = renderHook(({ enabled }) => useVoiceUsage({ enabled }), { initialProps: { enabled: true } });
    await waitFor(() => expect(result.current.usage).toMatchObject({ sttMode: "batch" }));
    await act(() => result.current.refresh());
    expect(result.current.usage).toMatchObject({ sttMode: "batch" });
    expect(warn).toHaveBeenCalled();
    rerender({ enabled: false });
    expect(result.current.usage).toBeNull();
  });
});

describe("useOrganizationContexts", () => {
  const personal = { key: "personal", name: "Me", mode: "personal", role: "owner", planLabel: "Free", isDefault: false };
  const team = { key: "org-7", name: "Team", mode: "team", role: "member", planLabel: "Team", isDefault: true };

  it("adopts the account's default when nothing was chosen", async () => {
    vi.stubGlobal("fetch", fakeFetch({ "GET /api/v1/organizations/contexts": () => jsonResponse(200, { contexts: [personal, team] }) }).fetchFn);
    const { result } = renderHook(() => useOrganizationContexts({ enabled: true }));
    await waitFor(() => expect(getStoredActiveContextKey()).toBe("org-7"));
    await waitFor(() => expect(result.current).toMatchObject({ activeKey: "org-7", orgName: "Team", isTeamContext: true }));
    act(() => result.current.selectContext("personal"));
    await waitFor(() => expect(result.current).toMatchObject({ activeKey: "personal", isTeamContext: false }));
    expect(getStoredActiveContextKey()).toBe("personal");
  });

  it("without a default adopts nothing and falls back to the personal entry", async () => {
    vi.stubGlobal(
      "fetch",
      fakeFetch({ "GET /api/v1/organizations/contexts": () => jsonResponse(200, { contexts: [{ ...team, isDefault: false }, personal] }) }).fetchFn,
    );
    const { result } = renderHook(() => useOrganizationContexts({ enabled: true }));
    await waitFor(() => expect(result.current.contexts).toHaveLength(2));
    expect(getStoredActiveContextKey()).toBeNull();
    expect(result.current).toMatchObject({ activeKey: "personal", orgName: "Me" });
  });

  it("empties the list when loading fails", async () => {
    vi.stubGlobal("fetch", fakeFetch({}).fetchFn);
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { result } = renderHook(() => useOrganizationContexts({ enabled: true }));
    await waitFor(() => expect(warn).toHaveBeenCalledWith("account: failed to load organization contexts", expect.anything()));
    expect(result.current.contexts).toEqual([]);
  });
});
