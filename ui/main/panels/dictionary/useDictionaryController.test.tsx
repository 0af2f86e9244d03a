import { act, renderHook, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { fakeDesktop } from "../../../shell/api/fakeNetwork";
import { setBridgeTransport } from "../../../shell/bridge";
import { createTestI18n } from "../../../test/pageI18n";
import { FakeDictionaryService } from "./dictionaryTestService";
import { useDictionaryController } from "./useDictionaryController";

let service: FakeDictionaryService;
const i18n = createTestI18n("en");
const wrapper = ({ children }: { children: ReactNode }) => <I18nextProvider i18n={i18n}>{children}</I18nextProvider>;

beforeEach(() => {
  fakeDesktop({ "auth-store.json": { "auth-session": { user: { id: 1, email: "a@b.co" }, token: { type: "bearer", value: "t" } } } });
  service = new FakeDictionaryService();
  vi.stubGlobal("fetch", service.fetchFn);
});
afterEach(() => {
  vi.unstubAllGlobals();
  setBridgeTransport(null);
});

function signedIn(initial = true) {
  return renderHook(({ isAuthenticated }) => useDictionaryController({ isAuthenticated }), {
    wrapper,
    initialProps: { isAuthenticated: initial },
  });
}

const terms = (d: { entries?: { term: string }[] } | null) => d?.entries?.map((e) => e.term);

describe("dictionaryController", () => {
  it("signing in loads the list and selects the first; signing out empties everything", async () => {
    service.add("Work", ["Figma"]);
    service.add("Home");
    const { result, rerender } = signedIn();
    await waitFor(() => expect(result.current.selectedDictionary?.name).toBe("Work"));
    expect(result.current.dictionaries.map((d) => [d.name, d.entryCount])).toEqual([["Work", 1], ["Home", 0]]);
    expect(terms(result.current.selectedDictionary)).toEqual(["Figma"]);
    act(() => result.current.onEntryTermChange("half typed"));
    rerender({ isAuthenticated: false });
    expect(result.current).toMatchObject({ dictionaries: [], selectedDictionaryId: null, selectedDictionary: null, entryTerm: "", error: null });
  });

  it("creates with trimmed fields and selects the new one; a refusal keeps the list and says why", async () => {
    service.add("Work");
    const { result } = signedIn();
    await waitFor(() => expect(result.current.selectedDictionaryId).not.toBeNull());
    await act(() => result.current.onCreateDictionary("  Legal ", "  "));
    await waitFor(() => expect(result.current.selectedDictionary?.name).toBe("Legal"));
    expect(service.calls.find((c) => c.method === "POST")?.body).toEqual({ name: "Legal", description: "" });

    service.failNext("POST /api/v1/dictionaries", 400, "name must be at most 30 characters");
    let created = true;
    await act(async () => void (created = await result.current.onCreateDictionary("x".repeat(31), "")));
    expect(created).toBe(false);
    expect(result.current.error).toBe("name must be at most 30 characters");
    expect(result.current.dictionaries.map((d) => d.name)).toEqual(["Work", "Legal"]);

    service.failNext("POST /api/v1/dictionaries", 500);
    await act(async () => void (await result.current.onCreateDictionary("Other", "")));
    expect(result.current.error).toBe("Failed to create dictionary");
    await act(() => result.current.onCreateDictionary("   ", ""));
    expect(service.calls.filter((c) => c.method === "POST")).toHaveLength(3);
  });

  it("deleting the selected one selects the first remaining, deleting the last leaves none", async () => {
    const work = service.add("Work");
    const home = service.add("Home", ["tea"]);
    const { result } = signedIn();
    await waitFor(() => expect(result.current.selectedDictionaryId).toBe(work.id));
    await act(() => result.current.onSelectDictionary(home.id));
    act(() => result.current.onEntryTermChange("coffee"));
    await act(() => result.current.onDeleteDictionary(home.id));
    expect(result.current).toMatchObject({ selectedDictionaryId: work.id, entryTerm: "" });
    // Deleting one that is not selected keeps the selection.
    const extra = service.add("Extra");
    await act(() => result.current.onDeleteDictionary(extra.id));
    expect(result.current.selectedDictionaryId).toBe(work.id);
    await act(() => result.current.onDeleteDictionary(work.id));
    expect(result.current).toMatchObject({ dictionaries: [], selectedDictionaryId: null, selectedDictionary: null });
  });

  it("adds a trimmed term and clears the field; a failed add keeps the term; a commit sends the copy as typed", async () => {
    const work = service.add("Work", [], "old");
    const { result } = signedIn();
    await waitFor(() => expect(result.current.selectedDictionaryId).toBe(work.id));
    act(() => result.current.onEntryTermChange("  Figma "));
    await act(() => result.current.onSubmitEntry());
    expect(terms(result.current.selectedDictionary)).toEqual(["Figma"]);
    expect(result.current.entryTerm).toBe("");
    expect(result.current.dictionaries[0].entryCount).toBe(1);

    service.failNext("POST /api/v1/dictionaries/", 409, "Dictionary term limit reached.");
    act(() => result.current.onEntryTermChange("Sketch"));
    await act(() => result.current.onSubmitEntry());
    expect(result.current).toMatchObject({ entryTerm: "Sketch", error: "Dictionary term limit reached." });

    act(() => result.current.onDictionaryNameChange(" Work 2 "));
    await act(() => result.current.onCommitDictionary());
    expect(service.calls.filter((c) => c.method === "PUT").map((c) => c.body)).toEqual([{ name: " Work 2 ", description: "old" }]);
    expect(result.current.error).toBeNull();
    // Leaving the editor without a change still sends the update.
    await act(() => result.current.onCommitDictionary());
    expect(service.calls.filter((c) => c.method === "PUT")).toHaveLength(2);

    await act(() => result.current.onDeleteEntry(result.current.selectedDictionary!.entries![0].id));
    expect(terms(result.current.selectedDictionary)).toEqual([]);
  });

  it("a selection made while a change is sent survives its reload, and an older reload never wins", async () => {
    const work = service.add("Work");
    const home = service.add("Home");
    const { result } = signedIn();
    await waitFor(() => expect(result.current.selectedDictionaryId).toBe(work.id));
    const extra = service.add("Extra");
    const release = service.holdNext("DELETE /api/v1/dictionaries/");
    let deleting: Promise<boolean> = Promise.resolve(true);
    act(() => void (deleting = result.current.onDeleteDictionary(extra.id)));
    await act(() => result.current.onSelectDictionary(home.id));
    await act(async () => {
      release();
      await deleting;
    });
    expect(result.current.dictionaries.map((d) => d.name)).toEqual(["Work", "Home"]);
    expect(result.current.selectedDictionaryId).toBe(home.id);

    // Two reloads: the first one's list answer comes last and is dropped.
    const slowList = service.holdNext("GET /api/v1/dictionaries");
    let first: Promise<boolean> = Promise.resolve(true);
    act(() => void (first = result.current.onCommitDictionary()));
    await waitFor(() => expect(service.calls.filter((c) => c.method === "GET" && c.path === "/api/v1/dictionaries").length).toBeGreaterThan(2));
    service.add("Third");
    await act(() => result.current.onCommitDictionary());
    expect(result.current.dictionaries.map((d) => d.name)).toEqual(["Work", "Home", "Third"]);
    service.dictionaries.pop();
    await act(async () => {
      slowList();
      await first;
    });
    expect(result.current.dictionaries.map((d) => d.name)).toEqual(["Work", "Home", "Third"]);
  });

  it("leaving the name editor by clicking another dictionary shows that one, not the committed one", async () => {
    const work = service.add("Work");
    const home = service.add("Home", ["tea"]);
    const { result } = signedIn();
    await waitFor(() => expect(result.current.selectedDictionaryId).toBe(work.id));
    act(() => result.current.onDictionaryNameChange("Work 2"));
    const release = service.holdNext("PUT /api/v1/dictionaries/");
    let committing: Promise<boolean> = Promise.resolve(true);
    act(() => void (committing = result.current.onCommitDictionary()));
    await act(() => result.current.onSelectDictionary(home.id));
    await act(async () => {
      release();
      await committing;
    });
    expect(result.current.dictionaries.map((d) => d.name)).toEqual(["Work 2", "Home"]);
    expect(result.current.selectedDictionaryId).toBe(home.id);
    expect(terms(result.current.selectedDictionary)).toEqual(["tea"]);
    // Without a click elsewhere the committed one stays selected.
    act(() => result.current.onDictionaryNameChange("Home 2"));
    await act(() => result.current.onCommitDictionary());
    expect(result.current.selectedDictionary?.name).toBe("Home 2");
  });

  it("counts the list as loaded only once it came from the service in this sign-in", async () => {
    const work = service.add("Work");
    const release = service.holdNext("GET /api/v1/dictionaries");
    const { result, rerender } = signedIn();
    expect(result.current.listLoaded).toBe(false);
    await act(async () => release());
    await waitFor(() => expect(result.current.listLoaded).toBe(true));
    // A failed reload leaves the list it had, still the service's.
    service.failNext("GET /api/v1/dictionaries", 500);
    act(() => result.current.onEntryTermChange("Figma"));
    await act(() => result.current.onSubmitEntry());
    expect(result.current).toMatchObject({ error: "Failed to save entry", listLoaded: true });
    expect(result.current.dictionaries.map((d) => d.id)).toEqual([work.id]);

    rerender({ isAuthenticated: false });
    expect(result.current.listLoaded).toBe(false);
    service.failNext("GET /api/v1/dictionaries", 500);
    rerender({ isAuthenticated: true });
    await waitFor(() => expect(result.current.error).toBe("Failed to load dictionary"));
    expect(result.current.listLoaded).toBe(false);
  });

  it("a load that fails after sign-out shows no error", async () => {
    service.add("Work");
    const release = service.holdNext("GET /api/v1/dictionaries");
    service.failNext("GET /api/v1/dictionaries", 500);
    const { result, rerender } = signedIn();
    rerender({ isAuthenticated: false });
    await act(async () => release());
    expect(result.current.error).toBeNull();
    rerender({ isAuthenticated: true });
    await waitFor(() => expect(result.current.selectedDictionary?.name).toBe("Work"));
  });
});
