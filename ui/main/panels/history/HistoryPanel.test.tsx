import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { I18nextProvider } from "react-i18next";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBridge, FakeHistoryBackend } from "../../../dictation/testSupport";
import { jsonResponse } from "../../../shell/api/fakeNetwork";
import { resetRuntimeInfoForTests } from "../../../shell/runtimeInfo";
import { createTestI18n } from "../../../test/pageI18n";
import { VumoConfirmProvider } from "../../../design";
import { HISTORY_RETENTION_KEY, resetHistoryStoreForTests } from "../../history";
import { HistoryPanel } from "./HistoryPanel";

let bridge: FakeBridge;
let db: FakeHistoryBackend;
let sent: Array<{ body: unknown; contentType: string | null }>;
let answerFeedback: () => Promise<Response>;

const now = Date.now();
const iso = (minutesAgo: number) => new Date(now - minutesAgo * 60_000).toISOString();
const row = (id: string, text: string, minutesAgo: number, feedback: string | null = null) => ({
  id,
  text,
  created_at: iso(minutesAgo),
  feedback,
  feedback_updated_at: null,
});

beforeEach(() => {
  window.localStorage.clear();
  resetHistoryStoreForTests();
  resetRuntimeInfoForTests();
  bridge = new FakeBridge();
  db = new FakeHistoryBackend().install(bridge);
  bridge.on("get_desktop_runtime_info", () => ({ version: "1.3.3", target: "linux", arch: "x86_64" }));
  bridge.on("plugin:store|load", () => 1);
  bridge.on("plugin:store|get", () => ({ exists: true, value: { user: { id: 1, email: "a@b.co" }, token: { type: "bearer", value: "t" } } }));
  sent = [];
  answerFeedback = async () => jsonResponse(201, { received: true });
  vi.stubGlobal("fetch", async (_url: string, init: RequestInit = {}) => {
    sent.push({ body: init.body, contentType: new Headers(init.headers).get("content-type") });
    return answerFeedback();
  });
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
  bridge.dispose();
});

function renderPanel() {
  return render(
    <I18nextProvider i18n={createTestI18n("en")}>
      <VumoConfirmProvider>
        <HistoryPanel />
      </VumoConfirmProvider>
    </I18nextProvider>,
  );
}

const confirmDialog = () => document.querySelector<HTMLElement>("[data-vumo-confirm]")!;
const answer = async (button: string) => {
  fireEvent.click(within(confirmDialog()).getByRole("button", { name: button }));
  await act(async () => {});
};
const rows = () => [...document.querySelectorAll(".hist-text")].map((p) => p.textContent);

// Generous ceilings: the first render of a file also loads its modules, slow on a busy machine.
describe("HistoryPanel", { timeout: 20_000 }, () => {
  it("lists by day newest first, and searches case-sensitively", async () => {
    db.rows = [row("a", "Meet Figma at noon", 5), row("b", "figma notes", 2)];
    renderPanel();
    await waitFor(() => expect(rows()).toEqual(["figma notes", "Meet Figma at noon"]));
    expect(document.querySelectorAll(".hist-day")).toHaveLength(new Date(iso(5)).getDate() === new Date(iso(2)).getDate() ? 1 : 2);
    const search = screen.getByRole("searchbox", { name: "Search history" });
    fireEvent.change(search, { target: { value: "Figma" } });
    expect(rows()).toEqual(["Meet Figma at noon"]);
    fireEvent.change(search, { target: { value: "FIGMA" } });
    expect(screen.getByText("No matching records.")).toBeTruthy();
    fireEvent.change(search, { target: { value: "   " } });
    expect(rows()).toHaveLength(2);
  });

  it("copies at once with the mark for 1400 ms, and shows a failed copy in the error line", async () => {
    db.rows = [row("a", "hello", 1)];
    bridge.on("copy_to_clipboard", () => {
      throw "clipboard is busy";
    });
    renderPanel();
    await waitFor(() => expect(rows()).toEqual(["hello"]));
    vi.useFakeTimers();
    const copy = screen.getByRole("button", { name: "Copy" });
    fireEvent.click(copy);
    expect(copy.hasAttribute("data-copied")).toBe(true);
    await act(async () => {});
    expect(screen.getByRole("alert").textContent).toBe("clipboard is busy");
    expect(bridge.callsOf("copy_to_clipboard")).toEqual([{ text: "hello" }]);
    act(() => void vi.advanceTimersByTime(1400));
    expect(copy.hasAttribute("data-copied")).toBe(false);
  });

  it("deletes only after the question, with its audio; a failed audio delete reloads the list", async () => {
    db.rows = [row("a", "first", 3), row("b", "second", 2)];
    db.audio.set("a", [1]).set("b", [2]);
    renderPanel();
    await waitFor(() => expect(rows()).toHaveLength(2));
    fireEvent.click(screen.getAllByRole("button", { name: "Delete" })[0]);
    await act(async () => {});
    expect(within(confirmDialog()).getByRole("heading").textContent).toBe("Delete this record?");
    expect(document.activeElement?.textContent).toBe("Cancel");
    await answer("Cancel");
    expect(rows()).toEqual(["second", "first"]);

    fireEvent.click(screen.getAllByRole("button", { name: "Delete" })[0]);
    await act(async () => {});
    await answer("Delete record");
    await waitFor(() => expect(rows()).toEqual(["first"]));
    expect(db.audio.has("b")).toBe(false);

    bridge.on("delete_dictation_audio", () => {
      throw "cannot remove the audio file";
    });
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await act(async () => {});
    await answer("Delete record");
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("cannot remove the audio file"));
    // The row is gone from the store, and the reloaded list says so.
    await waitFor(() => expect(screen.getByText("No transcript history yet.")).toBeTruthy());
  });

  it("asks before a shorter retention deletes entries; cancelling keeps the retention and every entry", async () => {
    window.localStorage.setItem(HISTORY_RETENTION_KEY, "720");
    db.rows = [row("new", "today", 10), row("old", "three days ago", 3 * 24 * 60)];
    db.audio.set("old", [1]);
    renderPanel();
    await waitFor(() => expect(rows()).toHaveLength(2));
    const select = screen.getByRole("combobox") as HTMLSelectElement;

    fireEvent.change(select, { target: { value: "24" } });
    await act(async () => {});
    expect(within(confirmDialog()).getByText("1 record and its audio will be deleted from this device and can't be recovered.")).toBeTruthy();
    await answer("Cancel");
    expect(select.value).toBe("720");
    expect(window.localStorage.getItem(HISTORY_RETENTION_KEY)).toBe("720");
    expect(db.rows).toHaveLength(2);

    // A longer retention deletes nothing and asks nothing.
    fireEvent.change(select, { target: { value: "168" } });
    await act(async () => {});
    expect(confirmDialog().hasAttribute("open")).toBe(false);
    await waitFor(() => expect(window.localStorage.getItem(HISTORY_RETENTION_KEY)).toBe("168"));
    expect(db.rows).toHaveLength(2);

    fireEvent.change(select, { target: { value: "0" } });
    await act(async () => {});
    expect(within(confirmDialog()).getByRole("heading").textContent).toBe("Turn off history?");
    await answer("Delete records");
    await waitFor(() => expect(screen.getByText("No transcript history yet.")).toBeTruthy());
    expect(select.value).toBe("0");
    expect(db.rows).toEqual([]);
    expect(db.audio.size).toBe(0);
  });

  it("feedback: saved locally, sent as JSON without audio and multipart with it; a second click sends nothing more", async () => {
    db.rows = [row("plain", "no audio here", 3, "earlier note"), row("clip", "with audio", 2)];
    db.audio.set("clip", [82, 73, 70, 70]);
    renderPanel();
    await waitFor(() => expect(rows()).toHaveLength(2));

    fireEvent.click(screen.getAllByRole("button", { name: "Feedback" })[1]);
    const message = await screen.findByLabelText("Feedback message");
    expect((message as HTMLTextAreaElement).value).toBe("earlier note");
    fireEvent.change(message, { target: { value: "  wrong word  " } });
    fireEvent.click(screen.getByRole("button", { name: "Save feedback" }));
    await waitFor(() => expect(screen.queryByLabelText("Feedback message")).toBeNull());
    expect(db.rows.find((r) => r.id === "plain")?.feedback).toBe("wrong word");
    expect(sent[0].contentType).toBe("application/json");
    expect(JSON.parse(sent[0].body as string)).toMatchObject({
      message: "wrong word",
      transcriptText: "no audio here",
      appVersion: "1.3.3",
      uiLocale: "en",
    });

    let release!: () => void;
    answerFeedback = () => new Promise((resolve) => (release = () => resolve(jsonResponse(201, {}))));
    fireEvent.click(screen.getAllByRole("button", { name: "Feedback" })[0]);
    fireEvent.change(await screen.findByLabelText("Feedback message"), { target: { value: "cut off" } });
    const save = screen.getByRole("button", { name: "Save feedback" });
    fireEvent.click(save);
    await waitFor(() => expect(sent).toHaveLength(2));
    fireEvent.click(save);
    expect(save.hasAttribute("disabled")).toBe(true);
    await act(async () => release());
    await waitFor(() => expect(screen.queryByLabelText("Feedback message")).toBeNull());
    expect(sent).toHaveLength(2);
    const form = sent[1].body as FormData;
    expect([...form.keys()][0]).toBe("audio");
    expect((form.get("audio") as File).name).toBe("vumo-dictation-clip.wav");
  });

  it("a failed or timed-out send keeps the dialog with its error, and the feedback stays saved", async () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    db.rows = [row("a", "text", 1)];
    answerFeedback = async () => jsonResponse(500, {}, "Server Error");
    renderPanel();
    await waitFor(() => expect(rows()).toHaveLength(1));
    fireEvent.click(screen.getByRole("button", { name: "Feedback" }));
    fireEvent.change(await screen.findByLabelText("Feedback message"), { target: { value: "please fix" } });
    fireEvent.click(screen.getByRole("button", { name: "Save feedback" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Failed to send feedback");
    expect(db.rows[0].feedback).toBe("please fix");

    vi.useFakeTimers({ shouldAdvanceTime: true });
    answerFeedback = () => new Promise(() => undefined);
    fireEvent.click(screen.getByRole("button", { name: "Save feedback" }));
    await waitFor(() => expect(sent).toHaveLength(2));
    await act(async () => void (await vi.advanceTimersByTimeAsync(30_000)));
    await waitFor(() => expect(screen.getByRole("alert").textContent).toMatch(/timed out/i));
    expect(screen.getByLabelText("Feedback message")).toBeTruthy();

    // Closing and reopening shows the saved text.
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    fireEvent.click(screen.getByRole("button", { name: "Feedback" }));
    expect(((await screen.findByLabelText("Feedback message")) as HTMLTextAreaElement).value).toBe("please fix");
  });

  it("deleting the entry whose feedback dialog is open closes the dialog", async () => {
    db.rows = [row("a", "text", 1)];
    renderPanel();
    await waitFor(() => expect(rows()).toHaveLength(1));
    fireEvent.click(screen.getByRole("button", { name: "Feedback" }));
    await screen.findByLabelText("Feedback message");
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await act(async () => {});
    await answer("Delete record");
    await waitFor(() => expect(screen.queryByLabelText("Feedback message")).toBeNull());
  });

  // The engine draws a title tooltip as a window above the page, over the dialog's backdrop; the
  // icons' tooltips are the page's own, and the one of the icon that opens a dialog closes then.
  it.each([
    ["Feedback", () => screen.findByLabelText("Feedback message")],
    ["Delete", async () => confirmDialog()],
  ])("the %s icon's tooltip is the page's own and closes as its dialog opens", async (name, dialog) => {
    db.rows = [row("a", "text", 1)];
    renderPanel();
    await waitFor(() => expect(rows()).toHaveLength(1));
    const icon = screen.getByRole("button", { name });
    expect(icon.hasAttribute("title")).toBe(false);
    fireEvent.mouseEnter(icon);
    expect(icon.querySelector(".vumo-tooltip")?.textContent).toBe(name);
    fireEvent.mouseDown(icon);
    fireEvent.click(icon);
    await act(async () => {});
    expect(await dialog()).toBeTruthy();
    expect(document.querySelector(".vumo-tooltip")).toBeNull();
  });
});
