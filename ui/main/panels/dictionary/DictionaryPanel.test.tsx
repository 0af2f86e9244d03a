import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeDesktop } from "../../../shell/api/fakeNetwork";
import { setBridgeTransport } from "../../../shell/bridge";
import { createTestI18n } from "../../../test/pageI18n";
import { REVEAL_PAGE, VumoConfirmProvider } from "../../../design";
import { DictionaryPanel } from "./DictionaryPanel";
import { checkNewTerm } from "./dictionaryLimits";
import { FakeDictionaryService } from "./dictionaryTestService";
import { useDictionaryController } from "./useDictionaryController";

let service: FakeDictionaryService;

beforeEach(() => {
  fakeDesktop({ "auth-store.json": { "auth-session": { user: { id: 1, email: "a@b.co" }, token: { type: "bearer", value: "t" } } } });
  service = new FakeDictionaryService();
  vi.stubGlobal("fetch", service.fetchFn);
});
afterEach(() => {
  vi.unstubAllGlobals();
  setBridgeTransport(null);
});

// The panel wired to the real controller, as the main window wires it.
function Wired() {
  const controller = useDictionaryController({ isAuthenticated: true });
  return <DictionaryPanel {...controller} isStackedLayout={false} />;
}

function renderPanel() {
  return render(
    <I18nextProvider i18n={createTestI18n("en")}>
      <VumoConfirmProvider>
        <Wired />
      </VumoConfirmProvider>
    </I18nextProvider>,
  );
}

const chips = () => [...document.querySelectorAll("[data-term]")].map((c) => c.getAttribute("data-term"));
const posts = () => service.calls.filter((c) => c.method === "POST");
const termInput = () => screen.getByRole("textbox", { name: "Entry Term" });

describe("term checks", () => {
  const entries = (n: number) => Array.from({ length: n }, (_, i) => ({ id: i, term: `t${i}` }));
  it.each([
    ["   ", entries(0), "empty"],
    ["Figma", [{ id: 1, term: "figma" }], null],
    ["Figma ", [{ id: 1, term: "Figma" }], "duplicate"],
    ["new", entries(199), null],
    ["new", entries(200), "limit"],
    ["t3", entries(200), "duplicate"],
  ])("%j against %#", (term, list, refusal) => {
    expect(checkNewTerm(term, list)).toBe(refusal);
  });
});

// Generous ceilings: the first render of a file also loads its modules, slow on a busy machine.
describe("DictionaryPanel", { timeout: 30_000 }, () => {
  it("adds terms with Enter, refuses a duplicate before any request, removes with ×", async () => {
    service.add("Work", ["figma"]);
    renderPanel();
    await waitFor(() => expect(chips()).toEqual(["figma"]));
    expect(screen.getByText("1 term")).toBeTruthy();
    fireEvent.change(termInput(), { target: { value: "Figma" } });
    fireEvent.keyDown(termInput(), { key: "Enter" });
    await waitFor(() => expect(chips()).toEqual(["figma", "Figma"]));
    expect(screen.getByText("2 terms")).toBeTruthy();

    fireEvent.change(termInput(), { target: { value: " Figma " } });
    fireEvent.click(screen.getByRole("button", { name: "Add Entry" }));
    expect(screen.getByRole("alert").textContent).toBe("This term is already in the dictionary.");
    fireEvent.change(termInput(), { target: { value: "Sketch" } });
    expect(screen.queryByRole("alert")).toBeNull();
    expect(posts()).toHaveLength(1);

    fireEvent.click(screen.getByRole("button", { name: "Remove term: figma" }));
    await waitFor(() => expect(chips()).toEqual(["Figma"]));
  });

  it("refuses the 201st term before any request", async () => {
    service.add("Full", Array.from({ length: 200 }, (_, i) => `t${i}`));
    renderPanel();
    await waitFor(() => expect(chips()).toHaveLength(200));
    fireEvent.change(termInput(), { target: { value: "one more" } });
    fireEvent.keyDown(termInput(), { key: "Enter" });
    expect(screen.getByRole("alert").textContent).toBe("Dictionary term limit reached.");
    expect(posts()).toHaveLength(0);
  });

  it("creates through the dialog, requires a name, and reopens it with the typed fields when the service refuses", async () => {
    renderPanel();
    await screen.findByText("No dictionaries yet. Create your first to improve transcription accuracy.");
    fireEvent.click(screen.getByRole("button", { name: "Create new dictionary" }));
    fireEvent.click(screen.getByRole("button", { name: "Create Dictionary" }));
    expect(screen.getByText("Dictionary name is required.")).toBeTruthy();
    expect(posts()).toHaveLength(0);

    service.failNext("POST /api/v1/dictionaries", 500);
    fireEvent.change(screen.getByPlaceholderText("New dictionary name"), { target: { value: " Legal " } });
    fireEvent.change(screen.getByPlaceholderText("New dictionary description"), { target: { value: "contracts " } });
    fireEvent.click(screen.getByRole("button", { name: "Create Dictionary" }));
    await waitFor(() => expect(posts()).toHaveLength(1));
    expect(posts()[0].body).toEqual({ name: "Legal", description: "contracts" });
    await waitFor(() => expect((screen.getByPlaceholderText("New dictionary name") as HTMLInputElement).value).toBe("Legal"));
    expect((screen.getByPlaceholderText("New dictionary description") as HTMLInputElement).value).toBe("contracts");

    fireEvent.click(screen.getByRole("button", { name: "Create Dictionary" }));
    await waitFor(() => expect(screen.getByRole("textbox", { name: "Dictionary Name" })).toBeTruthy());
    expect(screen.queryByPlaceholderText("New dictionary name")).toBeNull();
    expect((screen.getByRole("textbox", { name: "Dictionary Name" }) as HTMLInputElement).value).toBe("Legal");
  });

  // An answer of 100,000 dictionaries, all named alike: drawing a row for each held the real
  // window for about 20 s. The list is drawn a page at a time, so the work follows the page. A list
  // many pages long shows it as well as the 100,000 did, without seconds of parsing on a busy machine.
  it("draws a long list of dictionaries a page at a time", async () => {
    service.add("x");
    service.listAnswer = Array.from({ length: 25 * REVEAL_PAGE }, (_, i) => ({ id: i + 1, name: "x" }));
    renderPanel();
    const rows = () => document.querySelectorAll(".dict-item").length;
    await waitFor(() => expect(rows()).toBe(REVEAL_PAGE));
    expect(document.querySelector(".dict-item.sel")?.textContent).toContain("x");
    expect(service.calls.filter((c) => c.path === "/api/v1/dictionaries/1")).toHaveLength(1);
    // By its text: a role query works out the name and visibility of each of the page's hundreds of
    // buttons, seconds of work in the test's document.
    fireEvent.click(screen.getByText("Show more"));
    expect(rows()).toBe(2 * REVEAL_PAGE);
    // A short list shows whole, without the control.
    service.listAnswer = [{ id: 1, name: "x" }];
    fireEvent.change(termInput(), { target: { value: "reload" } });
    fireEvent.keyDown(termInput(), { key: "Enter" });
    await waitFor(() => expect(rows()).toBe(1));
    expect(screen.queryByRole("button", { name: "Show more" })).toBeNull();
  });

  it("renames on blur, and deletes only after the question", async () => {
    service.add("Work", ["a", "b"]);
    service.add("Home");
    renderPanel();
    const name = (await screen.findByRole("textbox", { name: "Dictionary Name" })) as HTMLInputElement;
    await waitFor(() => expect(name.value).toBe("Work"));
    fireEvent.change(name, { target: { value: "Office" } });
    fireEvent.blur(name);
    await waitFor(() => expect(screen.getAllByRole("listitem")[0].textContent).toContain("Office"));

    fireEvent.click(screen.getByRole("button", { name: "Delete dictionary" }));
    await act(async () => {});
    const question = document.querySelector<HTMLElement>("[data-vumo-confirm]")!;
    expect(within(question).getByText('This removes "Office" and its 2 terms, and unassigns it from every profile.')).toBeTruthy();
    fireEvent.click(within(question).getByRole("button", { name: "Cancel" }));
    await act(async () => {});
    expect(service.calls.filter((c) => c.method === "DELETE")).toHaveLength(0);

    fireEvent.click(screen.getByRole("button", { name: "Delete dictionary" }));
    await act(async () => {});
    fireEvent.click(within(question).getByRole("button", { name: "Delete dictionary" }));
    await waitFor(() => expect(screen.getAllByRole("listitem")).toHaveLength(1));
    expect((screen.getByRole("textbox", { name: "Dictionary Name" }) as HTMLInputElement).value).toBe("Home");
  });
});
