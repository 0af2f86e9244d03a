import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setBridgeTransport } from "../bridge";
import {
  getActiveContextKey,
  getStoredActiveContextKey,
  resetActiveContextForTests,
  setActiveContext,
  subscribeActiveContext,
} from "./activeContextStore";
import { createApiClient, nullTokenStorage, type TokenStorage } from "./client";
import { ApiError, DesktopUpdateRequiredError } from "./errors";
import { fakeDesktop, fakeFetch, jsonResponse, type Route } from "./fakeNetwork";
import { anonymousApiClient, apiClient, createTokenApiClient, subscribeDesktopUpdateRequired } from "./instances";

const tokenStorage = (token: string | null): TokenStorage => ({ ...nullTokenStorage, getAccessToken: async () => token });

const forbidden = () => jsonResponse(403, { error: "active_context_forbidden" }, "Forbidden");
const ok = (body: unknown = { ok: true }) => () => jsonResponse(200, body, "OK");

function client(routes: Record<string, Route | Route[]>, extra: Partial<Parameters<typeof createApiClient>[0]> = {}) {
  const network = fakeFetch(routes);
  const reported: ApiError[] = [];
  const api = createApiClient({
    baseUrl: "http://localhost:13388",
    tokenStorage: tokenStorage("tok"),
    fetchFn: network.fetchFn,
    onResponseError: async (error) => {
      reported.push(error);
    },
    ...extra,
  });
  return { api, seen: network.seen, reported };
}

beforeEach(() => resetActiveContextForTests());
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
  setBridgeTransport(null);
});

describe("request headers", () => {
  const cases: {
    name: string;
    context?: string;
    defaults?: Record<string, string>;
    token?: string | null;
    init?: HeadersInit;
    expected: Record<string, string>;
  }[] = [
    {
      name: "no context chosen: none sent",
      defaults: { "Client-Info": "desktop/linux-x86_64/1.3.3" },
      expected: { "content-type": "application/json", "client-info": "desktop/linux-x86_64/1.3.3", authorization: "Bearer tok" },
    },
    {
      name: "an explicitly chosen personal context is sent",
      context: "personal",
      expected: { "content-type": "application/json", "x-active-context": "personal", authorization: "Bearer tok" },
    },
    {
      name: "defaults replace the built-in values, the bearer token replaces defaults, init replaces all",
      context: "org-1",
      defaults: { "x-active-context": "from-defaults", "content-type": "text/plain", Authorization: "Basic d" },
      init: { "Content-Type": "application/x-init", "X-Extra": "1" },
      expected: {
        "content-type": "application/x-init",
        "x-active-context": "from-defaults",
        authorization: "Bearer tok",
        "x-extra": "1",
      },
    },
    {
      name: "an empty token sends no Authorization",
      token: "",
      expected: { "content-type": "application/json" },
    },
  ];
  it.each(cases)("$name", async ({ context, defaults, token, init, expected }) => {
    if (context) setActiveContext(context);
    const { api, seen } = client(
      { "GET /api/v1/x": ok() },
      { tokenStorage: tokenStorage(token === undefined ? "tok" : token), getDefaultHeaders: defaults && (async () => defaults) },
    );
    await api.request("/api/v1/x", { headers: init });
    expect(seen[0].url).toBe("http://localhost:13388/api/v1/x");
    expect(seen[0].headers).toEqual(expected);
  });

  it("the one-off client sends only its own token; the anonymous one sends no token and no context", async () => {
    fakeDesktop();
    setActiveContext("org-1");
    const network = fakeFetch({ "DELETE /api/v1/auth/logout": () => jsonResponse(204, null), "GET /api/v1/demo": ok() });
    vi.stubGlobal("fetch", network.fetchFn);
    await createTokenApiClient("old").request("/api/v1/auth/logout", { method: "DELETE" });
    await anonymousApiClient.request("/api/v1/demo");
    expect(network.seen[0].headers).toEqual({ "content-type": "application/json", authorization: "Bearer old" });
    expect(network.seen[1].headers).toEqual({
      "content-type": "application/json",
      "client-info": "desktop/linux-x86_64/1.3.3",
    });
  });
});

describe("responses", () => {
  it("parses JSON, answers nothing for 204, and gives text and blobs", async () => {
    const { api } = client({
      "GET /a": ok({ a: 1 }),
      "DELETE /a": () => jsonResponse(204, null),
      "GET /t": () => new Response("plain", { status: 200 }),
    });
    expect(await api.request("/a")).toEqual({ a: 1 });
    expect(await api.request("/a", { method: "DELETE" })).toBeUndefined();
    expect(await api.requestText("/t")).toBe("plain");
    expect(await (await api.requestBlob("/t")).text()).toBe("plain");
  });

  it("turns a failure into ApiError with the parsed body, reported first", async () => {
    const { api, reported } = client({
      "POST /j": () => jsonResponse(400, { error: "Invalid code" }, "Bad Request"),
      "POST /t": () => new Response("down", { status: 503, statusText: "Service Unavailable" }),
    });
    const json = await api.request("/j", { method: "POST" }).catch((e) => e);
    expect(json).toBeInstanceOf(ApiError);
    expect(json).toMatchObject({ name: "ApiError", status: 400, body: { error: "Invalid code" }, message: "API error: 400 Bad Request" });
    const text = await api.request("/t", { method: "POST" }).catch((e) => e);
    expect(text).toMatchObject({ status: 503, body: "down", message: "API error: 503 Service Unavailable" });
    expect(reported).toEqual([json, text]);
  });

  it("passes a transport failure unchanged without reporting it", async () => {
    const failure = new TypeError("Failed to fetch");
    const { api, reported } = client({}, { fetchFn: async () => Promise.reject(failure) });
    await expect(api.request("/x")).rejects.toBe(failure);
    expect(reported).toEqual([]);
  });
});

describe("a refused organisation context", () => {
  it("forgets the context and repeats a read once without it", async () => {
    setActiveContext("org-1");
    const heard: string[] = [];
    subscribeActiveContext((key, reason) => heard.push(`${key}:${reason}`));
    const { api, seen, reported } = client({ "GET /r": [forbidden, ok({ fine: true })] });
    expect(await api.request("/r")).toEqual({ fine: true });
    expect(seen.map((r) => r.headers["x-active-context"])).toEqual(["org-1", undefined]);
    expect(getStoredActiveContextKey()).toBeNull();
    expect(heard).toEqual(["personal:clear"]);
    expect(reported).toEqual([]);
  });

  it("forgets it for a write too, without repeating", async () => {
    setActiveContext("org-1");
    const { api, seen, reported } = client({ "PUT /w": forbidden });
    await expect(api.request("/w", { method: "PUT" })).rejects.toMatchObject({ status: 403 });
    expect(seen).toHaveLength(1);
    expect(getStoredActiveContextKey()).toBeNull();
    expect(reported).toHaveLength(1);
  });

  it("keeps a newer choice made while the refused request was in flight", async () => {
    setActiveContext("org-1");
    const { api } = client({
      "GET /r": [
        () => {
          setActiveContext("org-2");
          return forbidden();
        },
        ok(),
      ],
    });
    await api.request("/r");
    expect(getActiveContextKey()).toBe("org-2");
  });

  it("rejects with the repeat's own failure, so a 401 there reaches the caller", async () => {
    setActiveContext("org-1");
    const { api, reported } = client({
      "GET /r": [forbidden, () => jsonResponse(401, { error: "unauthorized" }, "Unauthorized")],
    });
    const error = await api.request("/r").catch((e) => e);
    expect(error).toMatchObject({ status: 401 });
    expect(reported).toEqual([error]);
  });

  it("repeats an upload only when asked to", async () => {
    for (const retry of [true, false]) {
      setActiveContext("org-1");
      const { api, seen } = client({ "POST /u": [forbidden, ok({ text: "hi" })] });
      const result = await api
        .upload("/u", new FormData(), { retryOnStaleActiveContext: retry })
        .catch((e: ApiError) => e.status);
      expect(result).toEqual(retry ? { text: "hi" } : 403);
      expect(seen).toHaveLength(retry ? 2 : 1);
      expect(seen[0].headers["content-type"]).toBeUndefined();
    }
  });
});

describe("the forced-update answer", () => {
  const payload = { code: "desktop_update_required", minimumSupportedVersion: "2.0.0", title: "Update", message: "Please update." };
  const cases = [
    { name: "426 with a valid payload", status: 426, body: payload, gate: true },
    { name: "426 without a title", status: 426, body: { ...payload, title: undefined }, gate: false },
    { name: "a valid payload with another status", status: 400, body: payload, gate: false },
  ];
  it.each(cases)("$name", async ({ status, body, gate }) => {
    fakeDesktop();
    vi.stubGlobal("fetch", fakeFetch({ "GET /api/v1/voice-usage/me": () => jsonResponse(status, body, "X") }).fetchFn);
    const heard: DesktopUpdateRequiredError[] = [];
    const stop = subscribeDesktopUpdateRequired((e) => heard.push(e));
    const error = await apiClient.request("/api/v1/voice-usage/me").catch((e) => e);
    stop();
    expect(error instanceof DesktopUpdateRequiredError).toBe(gate);
    expect(error).toBeInstanceOf(ApiError);
    if (gate) {
      expect(error).toMatchObject({ name: "DesktopUpdateRequiredError", message: "Please update.", payload, body: payload });
    }
    expect(heard).toEqual(gate ? [error] : []);
  });
});

describe("upload time-out", () => {
  const hangingFetch = async (_url: string, init?: RequestInit) =>
    new Promise<Response>((_resolve, reject) => {
      const abort = () => reject(new DOMException("The operation was aborted.", "AbortError"));
      if (init?.signal?.aborted) abort();
      init?.signal?.addEventListener("abort", abort);
    });

  it("rejects with the time-out message once the time passed", async () => {
    vi.useFakeTimers();
    const { api } = client({}, { fetchFn: hangingFetch });
    const pending = api.upload("/u", new FormData(), { timeoutMs: 60000 }).catch((e: Error) => e.message);
    await vi.advanceTimersByTimeAsync(60000);
    expect(await pending).toBe("Request timed out after 60000ms");
  });

  it("passes the caller's abort as the transport's abort error", async () => {
    const { api } = client({}, { fetchFn: hangingFetch });
    const controller = new AbortController();
    const pending = api.upload("/u", new FormData(), { timeoutMs: 60000, signal: controller.signal }).catch((e) => e);
    controller.abort();
    expect(await pending).toMatchObject({ name: "AbortError" });
  });
});

describe("active context store", () => {
  it("notifies on the first choice, not on the same key again, and on clearing", async () => {
    const { clearActiveContext } = await import("./activeContextStore");
    const heard: string[] = [];
    subscribeActiveContext((key, reason) => heard.push(`${key}:${reason}`));
    expect(getActiveContextKey()).toBe("personal");
    expect(getStoredActiveContextKey()).toBeNull();
    setActiveContext("personal");
    setActiveContext("personal");
    setActiveContext("org-1", { reason: "adopt" });
    expect(window.localStorage.getItem("vumo.activeCtx")).toBe("org-1");
    clearActiveContext({ notify: false });
    setActiveContext("org-2");
    clearActiveContext();
    clearActiveContext();
    expect(heard).toEqual(["personal:set", "org-1:adopt", "org-2:set", "personal:clear"]);
  });
});
