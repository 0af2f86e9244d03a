import { act, fireEvent, render, renderHook, screen, waitFor } from "@testing-library/react";
import i18next from "i18next";
import type { ReactNode } from "react";
import { I18nextProvider, initReactI18next } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { translationResources } from "../../texts";
import { getStoredActiveContextKey, resetActiveContextForTests, setActiveContext } from "../api/activeContextStore";
import { fakeDesktop, fakeFetch, jsonResponse, type Route } from "../api/fakeNetwork";
import { setBridgeTransport } from "../bridge";
import { LoginForm } from "./LoginForm";
import { refreshAuthSession, signOut } from "./session";
import { useAuthSession } from "./useAuthSession";


const i18n = i18next.createInstance();
void i18n.use(initReactI18next).init({
  lng: "en",
  ns: ["desktop"],
  resources: translationResources,
  interpolation: { escapeValue: false },
  initImmediate: false,
});
const wrapper = ({ children }: { children: ReactNode }) => <I18nextProvider i18n={i18n}>{children}</I18nextProvider>;

const user = { id: 7, email: "a@example.com", allowUsageLogging: true };
const stored = { user, token: { type: "bearer", value: "tok-1" } };
const STORE = "auth-store.json";
const KEY = "auth-session";

function serve(routes: Record<string, Route | Route[]>) {
  const network = fakeFetch(routes);
  vi.stubGlobal("fetch", network.fetchFn);
  return network;
}

beforeEach(() => resetActiveContextForTests());
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  setBridgeTransport(null);
});

describe("the start-up check", () => {
  const unreachable: Route = () => Promise.reject(new TypeError("Failed to fetch"));
  const cases: { name: string; value: unknown; me?: Route; expected: unknown; kept: boolean }[] = [
    { name: "confirmed: the user record is brought up to date", value: stored, me: () => jsonResponse(200, { user: { ...user, email: "new@example.com" } }), expected: { ...stored, user: { ...user, email: "new@example.com" } }, kept: true },
    { name: "offline: the stored session stays", value: stored, me: unreachable, expected: stored, kept: true },
    { name: "server error: the stored session stays", value: stored, me: () => jsonResponse(500, {}, "Error"), expected: stored, kept: true },
    { name: "401: deleted", value: stored, me: () => jsonResponse(401, { error: "unauthorized" }, "Unauthorized"), expected: null, kept: false },
    { name: "deactivated: deleted", value: stored, me: () => jsonResponse(403, { error: "Account deactivated" }, "Forbidden"), expected: null, kept: false },
    { name: "token type not bearer: deleted without asking", value: { ...stored, token: { type: "basic", value: "x" } }, expected: null, kept: false },
    { name: "user id as text: deleted without asking", value: { ...stored, user: { ...user, id: "7" } }, expected: null, kept: false },
    // An answer of the wrong shape is a failed check, never a sign-out.
    ...([
      ["mistyped user", { user: { id: "u1", email: 12345 } }],
      ["user null", { user: null }],
      ["no user", {}],
      ["a list", [user]],
      ["a text", "ok"],
      ["empty body", null],
    ] as const).map(([what, body]) => ({ name: `answer ${what}: the stored session stays`, value: stored, me: () => jsonResponse(200, body), expected: stored, kept: true })),
  ];
  it.each(cases)("$name", async ({ value, me, expected, kept }) => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const desktop = fakeDesktop({ [STORE]: { [KEY]: value } });
    const network = serve(me ? { "GET /api/v1/auth/me": me } : {});
    expect(await refreshAuthSession()).toEqual(expected);
    expect(desktop.files.get(STORE)?.has(KEY)).toBe(kept);
    if (kept) expect(desktop.value(STORE, KEY)).toEqual(expected);
    expect(network.seen.length).toBe(me ? 1 : 0);
    if (me) expect(network.seen[0].headers).toMatchObject({ authorization: "Bearer tok-1", "client-info": "desktop/linux-x86_64/1.3.3" });
  });
});

describe("the start-up check without an answer", () => {
  it("goes on with the stored session once its time limit has passed, and aborts the request", async () => {
    const desktop = fakeDesktop({ [STORE]: { [KEY]: stored } });
    let aborted = false;
    vi.stubGlobal("fetch", (_url: string, init: RequestInit = {}) => {
      init.signal?.addEventListener("abort", () => (aborted = true));
      return new Promise<Response>(() => undefined);
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    expect(await refreshAuthSession(20)).toEqual(stored);
    expect(aborted).toBe(true);
    expect(desktop.value(STORE, KEY)).toEqual(stored);
    expect(String(warn.mock.calls[0][1])).toContain("no answer within 20 ms");
  });

  it("signs the hook in with the stored user when the answer has the wrong shape", async () => {
    fakeDesktop({ [STORE]: { [KEY]: stored } });
    serve({ "GET /api/v1/auth/me": () => jsonResponse(200, { user: { id: "u1", email: 12345 } }) });
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { result } = renderHook(() => useAuthSession(), { wrapper });
    await waitFor(() => expect(result.current.isLoading).toBe(false));
    expect(result.current).toMatchObject({ status: "authenticated", user, error: null });
  });
});

describe("sign-out", () => {
  it("removes the session and the context before revoking the old token on its own client", async () => {
    const desktop = fakeDesktop({ [STORE]: { [KEY]: stored } });
    setActiveContext("org-1");
    const network = serve({ "DELETE /api/v1/auth/logout": () => jsonResponse(204, null) });
    await signOut();
    expect(desktop.files.get(STORE)?.has(KEY)).toBe(false);
    expect(getStoredActiveContextKey()).toBeNull();
    await waitFor(() => expect(network.seen).toHaveLength(1));
    expect(network.seen[0]).toMatchObject({ method: "DELETE", headers: { authorization: "Bearer tok-1", "content-type": "application/json" } });
    expect(network.seen[0].headers["client-info"]).toBeUndefined();
    expect(network.seen[0].headers["x-active-context"]).toBeUndefined();
  });

  it("signs out at once with the service unreachable and logs the failed revocation", async () => {
    const desktop = fakeDesktop({ [STORE]: { [KEY]: stored } });
    serve({ "DELETE /api/v1/auth/logout": () => Promise.reject(new TypeError("Failed to fetch")) });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const clearHistory = vi.fn(async () => undefined);
    const { result } = renderHook(() => useAuthSession({ onSignedOut: clearHistory }), { wrapper });
    await waitFor(() => expect(result.current.isAuthenticated).toBe(true));
    await act(() => result.current.logout());
    expect(result.current).toMatchObject({ status: "unauthenticated", user: null, error: null });
    expect(desktop.files.get(STORE)?.has(KEY)).toBe(false);
    expect(clearHistory).toHaveBeenCalled();
    await waitFor(() => expect(warn).toHaveBeenCalledWith("auth: failed to revoke the session token on the server"));
  });
});

describe("useAuthSession", () => {
  it("starts signed out without a session, and treats an unreadable store as not loading", async () => {
    const desktop = fakeDesktop();
    serve({});
    const { result } = renderHook(() => useAuthSession(), { wrapper });
    await waitFor(() => expect(result.current.isLoading).toBe(false));
    expect(result.current.status).toBe("unauthenticated");

    desktop.failNext(5);
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const second = renderHook(() => useAuthSession(), { wrapper });
    await waitFor(() => expect(second.result.current.isLoading).toBe(false));
    expect(second.result.current.status).toBe("loading");
  });

  it("keeps a forced sign-out's message for the form", async () => {
    fakeDesktop({ [STORE]: { [KEY]: stored } });
    serve({ "GET /api/v1/auth/me": () => jsonResponse(200, { user }), "DELETE /api/v1/auth/logout": () => jsonResponse(204, null) });
    const { result } = renderHook(() => useAuthSession(), { wrapper });
    await waitFor(() => expect(result.current.isAuthenticated).toBe(true));
    await act(() => result.current.forceLogout("Your session has expired. Please sign in again."));
    expect(result.current).toMatchObject({ status: "unauthenticated", error: "Your session has expired. Please sign in again." });
  });

  it("turns the privacy switch back when the update fails", async () => {
    fakeDesktop({ [STORE]: { [KEY]: stored } });
    serve({
      "GET /api/v1/auth/me": () => jsonResponse(200, { user }),
      "PUT /api/v1/auth/preferences": [
        (r) => jsonResponse(200, { user: { ...user, allowUsageLogging: (r.body as { allowUsageLogging: boolean }).allowUsageLogging } }),
        () => Promise.reject(new TypeError("Failed to fetch")),
      ],
    });
    const { result } = renderHook(() => useAuthSession(), { wrapper });
    await waitFor(() => expect(result.current.isAuthenticated).toBe(true));
    await act(() => result.current.setAllowUsageLogging(false));
    expect(result.current.user?.allowUsageLogging).toBe(false);
    await act(() => result.current.setAllowUsageLogging(true));
    expect(result.current.user?.allowUsageLogging).toBe(false);
  });
});

// The form with the real hook, as the main window shows it.
function SignIn() {
  const auth = useAuthSession();
  if (auth.isLoading) return <p>loading</p>;
  if (auth.isAuthenticated) return <p>signed in as {auth.user?.email}</p>;
  return <LoginForm error={auth.error} requestOtp={auth.requestOtp} verifyOtp={auth.verifyOtp} clearError={auth.clearError} />;
}

describe("LoginForm", () => {
  const type = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
  const click = (name: string) => fireEvent.click(screen.getByRole("button", { name }));

  async function start(routes: Record<string, Route | Route[]>) {
    const desktop = fakeDesktop();
    const network = serve(routes);
    render(<SignIn />, { wrapper });
    await screen.findByText("Sign in or sign up");
    return { desktop, network };
  }

  it("signs in with a normalised address and a code typed with a blank", async () => {
    const { desktop, network } = await start({
      "POST /api/v1/auth/otp/request": () => jsonResponse(200, { sent: true }),
      "POST /api/v1/auth/otp/verify": () => jsonResponse(200, stored),
    });
    type("Email", "  A@Example.COM ");
    click("Send code");
    await screen.findByText("We sent a 6-digit code to a@example.com. It expires in 10 minutes.");
    expect(network.seen[0].body).toEqual({ email: "a@example.com", purpose: "login" });
    type("Verification code", "123 456");
    expect(screen.getByLabelText("Verification code")).toHaveProperty("value", "123456");
    click("Verify & sign in");
    await screen.findByText("signed in as a@example.com");
    expect(network.seen[1].body).toEqual({ email: "a@example.com", code: "123456", purpose: "login" });
    expect(desktop.value(STORE, KEY)).toEqual(stored);
  });

  it("refuses a bad address or a short code locally", async () => {
    const { network } = await start({ "POST /api/v1/auth/otp/request": () => jsonResponse(200, {}) });
    type("Email", "a@example");
    click("Send code");
    expect(screen.getByText("Enter a valid email address.")).toBeTruthy();
    expect(network.seen).toHaveLength(0);
    type("Email", "a@example.com");
    expect(screen.queryByText("Enter a valid email address.")).toBeNull();
    click("Send code");
    await screen.findByText("Enter your code");
    type("Verification code", "12345");
    click("Verify & sign in");
    expect(screen.getByText("Code must be 6 digits.")).toBeTruthy();
    expect(network.seen).toHaveLength(1);
  });

  it("shows the service's error text, or the fallback when the network fails", async () => {
    await start({
      "POST /api/v1/auth/otp/request": [() => jsonResponse(200, {})],
      "POST /api/v1/auth/otp/verify": [
        () => jsonResponse(400, { error: "Invalid or expired code" }, "Bad Request"),
        () => Promise.reject(new TypeError("Failed to fetch")),
      ],
    });
    type("Email", "a@example.com");
    click("Send code");
    await screen.findByText("Enter your code");
    type("Verification code", "000000");
    click("Verify & sign in");
    await screen.findByText("Invalid or expired code");
    click("Verify & sign in");
    await screen.findByText("Couldn't verify the code. Check your connection and try again.");
    expect(screen.queryByText("Invalid or expired code")).toBeNull();
  });

  it.each([
    ["a verify answer without a token", { user }],
    ["a verify answer with a mistyped user", { user: { id: "u1", email: 12345 }, token: stored.token }],
  ])("refuses %s: the fallback text, nothing stored", async (_what, body) => {
    const { desktop } = await start({
      "POST /api/v1/auth/otp/request": () => jsonResponse(200, {}),
      "POST /api/v1/auth/otp/verify": () => jsonResponse(200, body),
    });
    type("Email", "a@example.com");
    click("Send code");
    await screen.findByText("Enter your code");
    type("Verification code", "123456");
    click("Verify & sign in");
    await screen.findByText("Couldn't verify the code. Check your connection and try again.");
    expect(desktop.files.get(STORE)?.has(KEY) ?? false).toBe(false);
  });

  it("is signed in at once when the code request answers with a session", async () => {
    await start({ "POST /api/v1/auth/otp/request": () => jsonResponse(200, { session: stored }) });
    type("Email", "a@example.com");
    click("Send code");
    await screen.findByText("signed in as a@example.com");
  });

  it("resends a code and goes back to the address step", async () => {
    const { network } = await start({ "POST /api/v1/auth/otp/request": () => jsonResponse(200, {}) });
    type("Email", "a@example.com");
    click("Send code");
    await screen.findByText("Enter your code");
    click("Resend code");
    await screen.findByText("New code sent.");
    expect(network.seen).toHaveLength(2);
    click("Use a different email");
    expect(screen.getByLabelText("Email")).toHaveProperty("value", "a@example.com");
    expect(screen.queryByText("New code sent.")).toBeNull();
  });
});
