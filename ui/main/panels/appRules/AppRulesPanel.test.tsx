import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { newPowerProfile, type PowerProfile } from "../../../integration/rules";
import { resetActiveContextForTests } from "../../../shell/api/activeContextStore";
import { fakeDesktop, fakeFetch, jsonResponse, type SeenRequest } from "../../../shell/api/fakeNetwork";
import { setBridgeTransport } from "../../../shell/bridge";
import { createTestI18n } from "../../../test/pageI18n";
import { VumoConfirmProvider } from "../../../design";
import { AppRulesPanel } from "./AppRulesPanel";

const i18n = createTestI18n("en");

function rule(id: number, fields: Partial<PowerProfile> = {}): PowerProfile {
  return { id, ...newPowerProfile(`Rule ${id}`, null, id), sortOrder: id, ...fields };
}

// The service in memory: rules, dictionaries and detected apps, with the answers of updates held
// back on request so tests can cross them.
class Service {
  rules: PowerProfile[] = [];
  dictionaries = [
    { id: 11, name: "Legal" },
    { id: 12, name: "Medical" },
    { id: 13, name: "Names" },
  ];
  apps = [
    { appName: "Terminal", bundleId: "org.gnome.Terminal" },
    { appName: "Mail", bundleId: "org.gnome.Evolution" },
  ];
  failNext: string | null = null;
  holdUpdates = false;
  held: Array<() => void> = [];
  nextId = 100;
  network = fakeFetch({
    "GET /api/v1/power-profiles": () => jsonResponse(200, this.rules),
    "GET /api/v1/dictionaries": () => jsonResponse(200, this.dictionaries),
    "GET /api/v1/detected-apps": () => jsonResponse(200, this.apps),
    "POST /api/v1/power-profiles": (request) => this.create(request),
  });

  constructor() {
    const base = this.network.fetchFn;
    this.network.fetchFn = async (input, init = {}) => {
      const url = String(input);
      const match = new URL(url).pathname.match(/^\/api\/v1\/power-profiles\/(\d+)$/);
      if (!match) return base(input, init);
      await base(input, init); // recorded as seen (answered 404 there, ignored here)
      const id = Number(match[1]);
      const method = (init.method ?? "GET").toUpperCase();
      if (this.failNext) {
        const status = this.failNext;
        this.failNext = null;
        return jsonResponse(Number(status), { error: "refused" }, "Server Error");
      }
      if (method === "DELETE") {
        this.rules = this.rules.filter((r) => r.id !== id);
        return jsonResponse(204, null);
      }
      const body = JSON.parse(String(init.body)) as Omit<PowerProfile, "id" | "sortOrder">;
      const stored = this.rules.find((r) => r.id === id)!;
      const updated = { ...body, id, sortOrder: stored.sortOrder } as PowerProfile;
      this.rules = this.rules.map((r) => (r.id === id ? updated : r));
      if (this.holdUpdates) await new Promise<void>((resolve) => this.held.push(resolve));
      return jsonResponse(200, updated);
    };
  }

  create(request: SeenRequest) {
    if (this.failNext) {
      this.failNext = null;
      return jsonResponse(500, {}, "Server Error");
    }
    const body = request.body as PowerProfile;
    const created = { ...body, id: this.nextId++ };
    this.rules.push(created);
    return jsonResponse(201, created);
  }

  sent(method: string, path?: string) {
    return this.network.seen.filter(
      (r) => r.method === method && (path === undefined || new URL(r.url).pathname === path),
    );
  }
}

let service: Service;

beforeEach(() => {
  window.localStorage.clear();
  resetActiveContextForTests();
  fakeDesktop({ "auth-store.json": { "auth-session": { user: { id: 1, email: "a@b.co" }, token: { type: "bearer", value: "t" } } } });
  service = new Service();
  vi.stubGlobal("fetch", service.network.fetchFn);
});
afterEach(() => {
  vi.unstubAllGlobals();
  setBridgeTransport(null);
});

async function renderPanel(props: { taigiEnabled?: boolean } = {}) {
  render(
    <I18nextProvider i18n={i18n}>
      <VumoConfirmProvider>
        <AppRulesPanel {...props} />
      </VumoConfirmProvider>
    </I18nextProvider>,
  );
  await waitFor(() => expect(service.sent("GET", "/api/v1/detected-apps")).toHaveLength(1));
  await act(async () => undefined);
}

const list = () => Array.from(document.querySelectorAll(".md-item")).map((item) => item.textContent);
const lastPut = () => service.sent("PUT").at(-1)?.body as Record<string, unknown>;

describe("AppRulesPanel", () => {
  it("lists the rules in order, selects the first, tags the default and gives it no trash button", async () => {
    service.rules = [rule(3, { sortOrder: 5 }), rule(2, { sortOrder: 1, name: "Everywhere", isDefault: true })];
    await renderPanel();
    expect(list()).toEqual(["EverywhereDefault", "Rule 3"]);
    expect(screen.getByLabelText("Profile name")).toHaveProperty("value", "Everywhere");
    expect(screen.queryByRole("button", { name: /^Delete profile/ })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Rule 3" }));
    expect(screen.getByRole("button", { name: "Delete profile: Rule 3" })).toBeTruthy();
  });

  it("says so when there are no rules", async () => {
    await renderPanel();
    expect(screen.getByText("No profiles yet.")).toBeTruthy();
    expect(document.querySelector(".md-layout")).toBeNull();
  });

  it("shows a failed load on the error line", async () => {
    const failing = fakeFetch({ "GET /api/v1/power-profiles": () => jsonResponse(503, {}, "Service Unavailable") });
    vi.stubGlobal("fetch", failing.fetchFn);
    render(
      <I18nextProvider i18n={i18n}>
        <VumoConfirmProvider>
          <AppRulesPanel />
        </VumoConfirmProvider>
      </I18nextProvider>,
    );
    expect((await screen.findByRole("alert")).textContent).toBe("API error: 503 Service Unavailable");
  });

  it.each([
    { name: "an empty list", existing: [] as PowerProfile[], sortOrder: 0 },
    { name: "a list whose largest order is 3", existing: [rule(1, { sortOrder: 3 }), rule(2, { sortOrder: 0 })], sortOrder: 4 },
  ])("creates a rule after $name", async ({ existing, sortOrder }) => {
    service.rules = existing;
    await renderPanel();
    fireEvent.click(screen.getByRole("button", { name: "New app profile" }));
    const dialog = screen.getByRole("dialog", { name: "Create profile" });
    fireEvent.click(within(dialog).getByRole("button", { name: "Confirm create profile" }));
    expect(within(dialog).getByRole("alert").textContent).toBe("Profile name is required.");
    expect(service.sent("POST")).toHaveLength(0);

    fireEvent.change(within(dialog).getByLabelText("Profile name"), { target: { value: "  Terminal  " } });
    fireEvent.change(within(dialog).getByLabelText("Profile description"), { target: { value: " no paste " } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Confirm create profile" }));
    await waitFor(() => expect(screen.queryByRole("dialog", { name: "Create profile" })).toBeNull());
    expect(service.sent("POST")[0].body).toEqual({
      name: "Terminal",
      sortOrder,
      description: "no paste",
      isEnabled: true,
      isDefault: false,
      appTriggers: [],
      websiteDomains: [],
      dictionaryIds: [],
      overrides: { language: null, pasteAfterTranscription: null },
    });
    expect(document.querySelector(".md-item.sel")?.textContent).toBe("Terminal");
  });

  it("keeps the create dialog open with the failure on the error line", async () => {
    await renderPanel();
    service.failNext = "500";
    fireEvent.click(screen.getByRole("button", { name: "New app profile" }));
    fireEvent.change(screen.getByRole("dialog").querySelector("#createProfileName")!, { target: { value: "X" } });
    fireEvent.click(screen.getByRole("button", { name: "Confirm create profile" }));
    await waitFor(() => expect(document.querySelector(".alert.show")?.textContent).toBe("API error: 500 Server Error"));
    expect(screen.getByRole("dialog", { name: "Create profile" })).toBeTruthy();
  });

  it("adds a website once, normalised, and refuses what is no domain", async () => {
    service.rules = [rule(1, { websiteDomains: ["mail.example.com"] })];
    await renderPanel();
    const open = () => fireEvent.click(screen.getByRole("button", { name: "Add website domain" }));
    const submit = (text: string) => {
      const dialog = screen.getByRole("dialog", { name: "Add website domain" });
      fireEvent.change(within(dialog).getByLabelText("Website domain or URL"), { target: { value: text } });
      fireEvent.submit(dialog.querySelector("form")!);
      return dialog;
    };
    open();
    for (const bad of ["localhost", "exa mple.com", "   "]) {
      const dialog = submit(bad);
      expect(within(dialog).getByRole("alert").textContent).toBe("Enter a valid website URL or domain");
    }
    // Already there: the dialog closes without a request.
    submit("https://Mail.Example.com/inbox");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(service.sent("PUT")).toHaveLength(0);

    open();
    expect(screen.getByLabelText("Website domain or URL")).toHaveProperty("value", "");
    submit("https://Docs.Example.org:8443/a?b");
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(lastPut()).toMatchObject({ websiteDomains: ["mail.example.com", "docs.example.org"], description: "" });
    expect(Object.keys(lastPut())).not.toContain("sortOrder");

    fireEvent.click(screen.getByRole("button", { name: "Remove website domain: mail.example.com" }));
    await waitFor(() => expect(lastPut()).toMatchObject({ websiteDomains: ["docs.example.org"] }));
  });

  it("offers only applications no rule has, and numbers the triggers by position", async () => {
    service.rules = [
      rule(1, { appTriggers: [{ appName: "Files", bundleId: "org.gnome.Nautilus", sortOrder: 0 }] }),
      rule(2, { appTriggers: [{ appName: "Mail", bundleId: "org.gnome.Evolution", sortOrder: 0 }] }),
    ];
    await renderPanel();
    fireEvent.click(screen.getByRole("button", { name: "Add app bundle" }));
    const dialog = screen.getByRole("dialog", { name: "Add app bundle" });
    expect(within(dialog).getAllByRole("button", { name: /^Select app bundle/ }).map((b) => b.getAttribute("aria-label"))).toEqual([
      "Select app bundle: org.gnome.Terminal",
    ]);
    fireEvent.click(within(dialog).getByRole("button", { name: "Select app bundle: org.gnome.Terminal" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(lastPut().appTriggers).toEqual([
      { appName: "Files", bundleId: "org.gnome.Nautilus", sortOrder: 0 },
      { appName: "Terminal", bundleId: "org.gnome.Terminal", sortOrder: 1 },
    ]);
    fireEvent.click(screen.getByRole("button", { name: "Remove app bundle: Files" }));
    await waitFor(() =>
      expect(lastPut().appTriggers).toEqual([{ appName: "Terminal", bundleId: "org.gnome.Terminal", sortOrder: 0 }]),
    );
    fireEvent.click(screen.getByRole("button", { name: "Add app bundle" }));
    expect(screen.getByText("No new detected apps available.")).toBeTruthy();
  });

  it("keeps dictionaries in priority order", async () => {
    // 99 is a dictionary that no longer exists: it is not shown and keeps its place.
    service.rules = [rule(1, { dictionaryIds: [12, 99, 11] })];
    await renderPanel();
    const rows = () => Array.from(document.querySelectorAll(".drow-name")).map((row) => row.textContent);
    expect(rows()).toEqual(["1. Medical", "2. Legal"]);
    expect(screen.getByRole("button", { name: "Move up: Medical" })).toHaveProperty("disabled", true);
    expect(screen.getByRole("button", { name: "Move down: Legal" })).toHaveProperty("disabled", true);
    fireEvent.click(screen.getByRole("button", { name: "Move down: Medical" }));
    await waitFor(() => expect(lastPut()?.dictionaryIds).toEqual([11, 99, 12]));
    expect(rows()).toEqual(["1. Legal", "2. Medical"]);

    fireEvent.click(screen.getByRole("button", { name: "Attach dictionary" }));
    const dialog = screen.getByRole("dialog", { name: "Attach dictionary" });
    expect(within(dialog).getAllByRole("button", { name: /^Select dictionary/ })).toHaveLength(1);
    fireEvent.click(within(dialog).getByRole("button", { name: "Select dictionary: Names" }));
    await waitFor(() => expect(lastPut()?.dictionaryIds).toEqual([11, 99, 12, 13]));
    fireEvent.click(screen.getByRole("button", { name: "Remove dictionary: Legal" }));
    await waitFor(() => expect(lastPut()?.dictionaryIds).toEqual([99, 12, 13]));
  });

  it.each([
    { taigiEnabled: false, stored: "taigi", shown: "auto", options: ["", "auto"] },
    { taigiEnabled: true, stored: "taigi", shown: "taigi", options: ["", "auto", "taigi"] },
    { taigiEnabled: false, stored: null, shown: "", options: ["", "auto"] },
  ])("language override: stored $stored shows $shown (Taiwanese $taigiEnabled)", async ({ taigiEnabled, stored, shown, options }) => {
    service.rules = [rule(1, { overrides: { language: stored, pasteAfterTranscription: null } })];
    await renderPanel({ taigiEnabled });
    const select = screen.getByLabelText("Profile language") as HTMLSelectElement;
    expect(select.value).toBe(shown);
    expect(Array.from(select.options).map((o) => o.value)).toEqual(options);
    fireEvent.change(select, { target: { value: "" } });
    await waitFor(() => expect(lastPut()?.overrides).toEqual({ language: null, pasteAfterTranscription: null }));
  });

  it("paste override: Default, On and Off", async () => {
    service.rules = [rule(1)];
    await renderPanel();
    const select = screen.getByLabelText("Profile paste behavior") as HTMLSelectElement;
    expect(Array.from(select.options).map((o) => o.textContent)).toEqual(["Default", "On", "Off"]);
    fireEvent.change(select, { target: { value: "false" } });
    await waitFor(() => expect(lastPut()?.overrides).toEqual({ language: null, pasteAfterTranscription: false }));
    fireEvent.change(select, { target: { value: "" } });
    await waitFor(() => expect(lastPut()?.overrides).toEqual({ language: null, pasteAfterTranscription: null }));
  });

  it("renames and describes on leaving the field", async () => {
    service.rules = [rule(1, { description: "old" })];
    await renderPanel();
    const name = screen.getByLabelText("Profile name");
    fireEvent.change(name, { target: { value: "  Code  " } });
    // The list follows the typing before anything is sent.
    expect(list()).toEqual(["  Code  "]);
    expect(service.sent("PUT")).toHaveLength(0);
    fireEvent.keyDown(name, { key: "Enter" });
    fireEvent.blur(name);
    await waitFor(() => expect(lastPut()).toMatchObject({ name: "Code", description: "old" }));
    fireEvent.change(name, { target: { value: "   " } });
    fireEvent.blur(name);
    await waitFor(() => expect(lastPut()).toMatchObject({ name: "   " }));
    const description = screen.getByLabelText("Profile description");
    fireEvent.change(description, { target: { value: "  " } });
    fireEvent.blur(description);
    // An empty description is kept as none and sent as empty text.
    await waitFor(() => expect(service.sent("PUT")).toHaveLength(3));
    expect(lastPut()).toMatchObject({ description: "" });
  });

  it("deletes after confirmation and selects the first remaining rule", async () => {
    service.rules = [rule(1), rule(2, { name: "Mail" })];
    await renderPanel();
    fireEvent.click(screen.getByRole("button", { name: "Mail" }));
    fireEvent.click(screen.getByRole("button", { name: "Delete profile: Mail" }));
    const confirm = await screen.findByRole("dialog", { name: "Delete profile" });
    expect(confirm.textContent).toContain("Remove Mail and its dictionary assignments?");
    fireEvent.click(within(confirm).getByRole("button", { name: "Cancel delete profile" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(service.sent("DELETE")).toHaveLength(0);

    fireEvent.click(screen.getByRole("button", { name: "Delete profile: Mail" }));
    fireEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Delete profile" }));
    await waitFor(() => expect(list()).toEqual(["Rule 1"]));
    expect(document.querySelector(".md-item.sel")?.textContent).toBe("Rule 1");
  });

  it("after a failed update shows the failure and reloads the stored rule", async () => {
    service.rules = [rule(1, { websiteDomains: ["a.com"] })];
    await renderPanel();
    service.failNext = "500";
    fireEvent.click(screen.getByRole("button", { name: "Remove website domain: a.com" }));
    await waitFor(() => expect(document.querySelector(".alert.show")?.textContent).toBe("API error: 500 Server Error"));
    await waitFor(() => expect(service.sent("GET", "/api/v1/power-profiles")).toHaveLength(2));
    expect(await screen.findByRole("button", { name: "Remove website domain: a.com" })).toBeTruthy();
  });

  it("sends quick edits of one rule in turn and never lets an earlier answer undo a later change", async () => {
    service.rules = [rule(1, { name: "Old" })];
    await renderPanel();
    service.holdUpdates = true;
    const name = screen.getByLabelText("Profile name");
    fireEvent.change(name, { target: { value: "New" } });
    fireEvent.blur(name);
    fireEvent.click(screen.getByRole("button", { name: "Add website domain" }));
    fireEvent.change(screen.getByLabelText("Website domain or URL"), { target: { value: "example.com" } });
    fireEvent.submit(screen.getByRole("dialog").querySelector("form")!);
    await waitFor(() => expect(service.held).toHaveLength(1));
    // The domain waits for the rename's answer.
    expect(service.sent("PUT")).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Remove website domain: example.com" })).toBeTruthy();

    await act(async () => service.held.shift()!());
    await waitFor(() => expect(service.sent("PUT")).toHaveLength(2));
    // The rename's answer (without the domain) did not replace the newer local state.
    expect(screen.getByRole("button", { name: "Remove website domain: example.com" })).toBeTruthy();
    expect(lastPut()).toMatchObject({ name: "New", websiteDomains: ["example.com"] });
    await waitFor(() => expect(service.held).toHaveLength(1));
    await act(async () => service.held.shift()!());
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(service.rules[0]).toMatchObject({ name: "New", websiteDomains: ["example.com"] });
    expect(list()).toEqual(["New"]);
  });
});
