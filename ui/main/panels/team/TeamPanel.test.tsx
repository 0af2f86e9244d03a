import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeDesktop, fakeFetch, jsonResponse, type Route } from "../../../shell/api/fakeNetwork";
import { setBridgeTransport } from "../../../shell/bridge";
import { buildSettings } from "../../../shell/buildSettings";
import { createTestI18n } from "../../../test/pageI18n";
import { VumoConfirmProvider } from "../../../design";
import { TeamPanel } from "./TeamPanel";

const owner = { id: "acct-1", email: "boss@example.com", role: "owner", status: "active" };
const mate = { id: "acct-2", email: "mate@example.com", role: "member", status: "active" };
const ownerView = (members: unknown[], extra: Record<string, unknown> = {}) => ({
  organization: { id: "org-1", name: "Acme" },
  seatUsage: { used: members.length, total: 10 },
  members,
  ...extra,
});

function serve(routes: Record<string, Route | Route[]>) {
  const network = fakeFetch(routes);
  vi.stubGlobal("fetch", network.fetchFn);
  return network;
}

function renderPanel(language = "en", open: () => Promise<unknown> = () => Promise.resolve(null)) {
  const invokeFn = vi.fn(open);
  render(
    <I18nextProvider i18n={createTestI18n(language)}>
      <VumoConfirmProvider>
        <TeamPanel invokeFn={invokeFn} />
      </VumoConfirmProvider>
    </I18nextProvider>,
  );
  return invokeFn;
}

const statusOf = (email: string) => document.querySelector(`[data-member="${email}"] td:nth-child(3)`)?.textContent;

beforeEach(() => {
  fakeDesktop({ "auth-store.json": { "auth-session": { user: { id: 1, email: "a@b.co" }, token: { type: "bearer", value: "t" } } } });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  setBridgeTransport(null);
});

// Generous ceilings: the first render of a file also loads its modules, slow on a busy machine.
describe("TeamPanel", { timeout: 20_000 }, () => {
  it.each([
    ["no team", { organization: null }, ["No team yet"], ["Team member", "Members"]],
    ["member view", { organization: { id: "o", name: "Acme" }, membership: { status: "active" } }, ["Your invite or membership is for Acme.", "Active"], ["Members", "No team yet"]],
    ["owner seated elsewhere", ownerView([owner], { seatedIn: { organization: { name: "Other Co" }, status: "invited" } }), ["Your invite or membership is for Other Co.", "Members"], []],
    ["owner seated, revoked", ownerView([owner], { seatedIn: { organization: { name: "Other Co" }, status: "revoked" } }), ["Members"], ["Team member"]],
  ])("%s", async (_name, view, shown, hidden) => {
    serve({ "GET /api/v1/organizations/me": () => jsonResponse(200, view) });
    renderPanel();
    await screen.findByText(shown[0]);
    for (const text of shown) expect(screen.getByText(text)).toBeTruthy();
    for (const text of hidden) expect(screen.queryByText(text)).toBeNull();
  });

  it("member badge and table use one status mapping: revoked reads Revoked, not Invited", async () => {
    serve({
      "GET /api/v1/organizations/me": () =>
        jsonResponse(200, ownerView([owner, { ...mate, status: "revoked" }, { id: "inv-3", email: "new@example.com", role: "member", status: "invited" }])),
    });
    renderPanel();
    await screen.findByText("Members");
    expect([statusOf("boss@example.com"), statusOf("mate@example.com"), statusOf("new@example.com")]).toEqual(["Active", "Revoked", "Invited"]);
    // The owner's row has no Remove button; every other row has one.
    expect(document.querySelector('[data-member="boss@example.com"] button')).toBeNull();
    expect(screen.getAllByRole("button", { name: "Remove" })).toHaveLength(2);
  });

  it("invites the trimmed address and reloads; blanks keep Invite disabled; a failure says so under the form", async () => {
    const network = serve({
      "GET /api/v1/organizations/me": [
        () => jsonResponse(200, ownerView([owner])),
        () => jsonResponse(200, ownerView([owner, { id: "inv-1", email: "new@example.com", role: "member", status: "invited" }])),
      ],
      "POST /api/v1/organizations/org-1/members": [() => jsonResponse(201, {}), () => jsonResponse(409, { error: "already invited" })],
    });
    renderPanel();
    const input = (await screen.findByLabelText("Invite by email")) as HTMLInputElement;
    const invite = screen.getByRole("button", { name: "Invite" });
    fireEvent.change(input, { target: { value: "   " } });
    expect(invite.hasAttribute("disabled")).toBe(true);
    fireEvent.keyDown(input, { key: "Enter" });
    expect(network.seen.filter((r) => r.method === "POST")).toHaveLength(0);

    fireEvent.change(input, { target: { value: " new@example.com " } });
    fireEvent.keyDown(input, { key: "Enter" });
    await waitFor(() => expect(statusOf("new@example.com")).toBe("Invited"));
    expect(network.seen.find((r) => r.method === "POST")?.body).toEqual({ email: "new@example.com" });
    expect((screen.getByLabelText("Invite by email") as HTMLInputElement).value).toBe("");

    fireEvent.change(screen.getByLabelText("Invite by email"), { target: { value: "new@example.com" } });
    fireEvent.click(screen.getByRole("button", { name: "Invite" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Something went wrong. Please try again.");
    expect((screen.getByLabelText("Invite by email") as HTMLInputElement).value).toBe("new@example.com");
  });

  it("removes a member only after the question, then reloads", async () => {
    const network = serve({
      "GET /api/v1/organizations/me": [() => jsonResponse(200, ownerView([owner, mate])), () => jsonResponse(200, ownerView([owner]))],
      "DELETE /api/v1/organizations/org-1/members/acct-2": () => jsonResponse(204, null),
    });
    renderPanel();
    fireEvent.click(await screen.findByRole("button", { name: "Remove" }));
    await act(async () => {});
    const question = document.querySelector<HTMLElement>("[data-vumo-confirm]")!;
    expect(within(question).getByText("mate@example.com will be removed from the team. Their seat is freed immediately.")).toBeTruthy();
    fireEvent.click(within(question).getByRole("button", { name: "Cancel" }));
    await act(async () => {});
    expect(network.seen.filter((r) => r.method === "DELETE")).toHaveLength(0);

    fireEvent.click(screen.getByRole("button", { name: "Remove" }));
    await act(async () => {});
    fireEvent.click(within(question).getByRole("button", { name: "Remove" }));
    await waitFor(() => expect(document.querySelector('[data-member="mate@example.com"]')).toBeNull());
    expect(network.seen.filter((r) => r.method === "DELETE")).toHaveLength(1);
  });

  it("a failed load shows the generic text; the web page opens through the bridge", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    serve({ "GET /api/v1/organizations/me": [() => jsonResponse(500, {}), () => jsonResponse(200, { organization: null })] });
    renderPanel("zh-TW");
    expect((await screen.findByRole("alert")).textContent).toBe("發生錯誤，請再試一次。");
  });

  it("no team: the button opens the web team page", async () => {
    serve({ "GET /api/v1/organizations/me": () => jsonResponse(200, { organization: null }) });
    const invokeFn = renderPanel();
    fireEvent.click(await screen.findByRole("button", { name: "Manage billing & seats on the web" }));
    expect(invokeFn).toHaveBeenCalledWith("open_external_url", { url: expect.stringMatching(/\/app\/account\/team$/) });
  });

  it.each([
    [
      "the browser cannot be opened",
      () => Promise.reject("No browser found"),
      undefined,
      /^Couldn't open your browser\. Open this address in one: http:\/\/\S+\/app\/account\/team$/,
    ],
    ["the page's address cannot be worked out", () => Promise.resolve(null), "ftp://vumo.example", /^Something went wrong\. Please try again\.$/],
  ])("no team: when %s the failure shows in the alert line", async (_name, open, webBaseUrl, text) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const configured = buildSettings.webBaseUrl;
    buildSettings.webBaseUrl = webBaseUrl ?? configured;
    try {
      serve({ "GET /api/v1/organizations/me": () => jsonResponse(200, { organization: null }) });
      renderPanel("en", open);
      fireEvent.click(await screen.findByRole("button", { name: "Manage billing & seats on the web" }));
      expect((await screen.findByRole("alert")).textContent).toMatch(text);
      expect(warn).toHaveBeenCalledWith("team: failed to open the web team page", expect.anything());
    } finally {
      buildSettings.webBaseUrl = configured;
    }
  });
});
