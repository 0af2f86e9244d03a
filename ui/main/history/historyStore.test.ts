import { FakeBridge, FakeHistoryBackend } from "../../dictation/testSupport";
import {
  HISTORY_RETENTION_KEY,
  addHistoryEntry,
  clearHistory,
  deleteHistoryEntry,
  historyRetentionHours,
  listHistoryEntries,
  readHistoryAudio,
  resetHistoryStoreForTests,
  saveHistoryFeedback,
  subscribeHistory,
} from "./historyStore";

let bridge: FakeBridge;
let db: FakeHistoryBackend;

beforeEach(() => {
  window.localStorage.clear();
  resetHistoryStoreForTests();
  bridge = new FakeBridge();
  db = new FakeHistoryBackend().install(bridge);
});
afterEach(() => bridge.dispose());

const row = (id: string, created_at: string) => ({ id, text: id, created_at, feedback: null, feedback_updated_at: null });

describe("retention setting", () => {
  it.each([
    [null, 24],
    ["abc", 24],
    ["12", 24],
    ["-24", 24],
    ["", 24],
    ["0", 0],
    ["168", 168],
    ["720", 720],
  ])("stored %j reads as %s", (stored, hours) => {
    if (stored !== null) window.localStorage.setItem(HISTORY_RETENTION_KEY, stored);
    expect(historyRetentionHours()).toBe(hours);
  });
});

describe("history store", () => {
  it("adds a trimmed entry with a copy of the raw recording, newest first", async () => {
    const heard: number[] = [];
    subscribeHistory(() => heard.push(1));
    const entry = await addHistoryEntry("  hello  ", {
      audioSourcePath: "/rec/a-raw.wav",
      audioBytes: [9],
      createdAt: "2026-12-16T06:00:00.000Z",
    });
    expect(entry).toMatchObject({ text: "hello", createdAt: "2026-12-16T06:00:00.000Z", hasAudio: true });
    expect(entry!.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(bridge.callsOf("persist_dictation_audio")).toEqual([{ entryId: entry!.id, sourceFilePath: "/rec/a-raw.wav" }]);
    expect(bridge.callsOf("write_dictation_audio")).toEqual([]);
    await addHistoryEntry("second", { audioBytes: Uint8Array.of(7, 8), createdAt: "2026-12-16T06:01:00.000Z" });
    const list = await listHistoryEntries(24, "2026-12-16T07:00:00.000Z");
    expect(list.map((e) => [e.text, e.hasAudio])).toEqual([
      ["second", true],
      ["hello", true],
    ]);
    expect(db.audio.get(list[0].id)).toEqual([7, 8]);
    expect(heard).toHaveLength(2);
  });

  it("keeps an entry exactly at the cutoff and removes an older one with its audio", async () => {
    db.rows = [row("edge", "2026-12-15T06:00:00.000Z"), row("old", "2026-12-15T05:59:59.999Z")];
    db.audio.set("old", [1]).set("edge", [2]);
    const list = await listHistoryEntries(24, "2026-12-16T06:00:00.000Z");
    expect(list.map((e) => e.id)).toEqual(["edge"]);
    expect([...db.audio.keys()]).toEqual(["edge"]);
  });

  it("with history off, stores nothing and empties the store with its audio", async () => {
    window.localStorage.setItem(HISTORY_RETENTION_KEY, "0");
    db.rows = [row("a", "2026-12-16T05:00:00.000Z")];
    db.audio.set("a", [1]);
    expect(await addHistoryEntry("new text")).toBeNull();
    expect(db.rows).toEqual([]);
    expect(db.audio.size).toBe(0);
    expect(await listHistoryEntries()).toEqual([]);
  });

  it("prunes but stores nothing for a blank text", async () => {
    db.rows = [row("old", "2000-01-01T00:00:00.000Z")];
    expect(await addHistoryEntry("   ")).toBeNull();
    expect(db.rows).toEqual([]);
  });

  it("removes the audio of rows that a clear deletes, and leaves rows inserted meanwhile whole", async () => {
    db.rows = [row("a", "2026-12-16T05:00:00.000Z")];
    db.audio.set("a", [1]);
    db.afterAnswer = (query) => {
      // Another add lands between the clear's select and its delete.
      if (query === "SELECT id FROM transcription_history") {
        db.afterAnswer = null;
        db.rows.push(row("late", "2026-12-16T05:30:00.000Z"));
        db.audio.set("late", [2]);
      }
    };
    await clearHistory();
    expect(db.rows.map((r) => r.id)).toEqual(["late"]);
    expect([...db.audio.keys()]).toEqual(["late"]);
  });

  it.each<[string, string, { audioSourcePath?: string; audioBytes?: number[] }]>([
    ["a copy of the recording", "persist_dictation_audio", { audioSourcePath: "/rec/raw.wav" }],
    ["the streamed bytes", "write_dictation_audio", { audioBytes: [1, 2] }],
  ])("keeps the words of an entry whose audio (%s) could not be written", async (_name, command, audio) => {
    const heard: number[] = [];
    subscribeHistory(() => heard.push(1));
    bridge.on(command, () => {
      throw "Failed to write dictation audio: No space left on device";
    });
    expect(await addHistoryEntry("words", audio)).toMatchObject({ text: "words", hasAudio: false });
    expect((await listHistoryEntries()).map((e) => [e.text, e.hasAudio])).toEqual([["words", false]]);
    expect(heard).toHaveLength(1);
  });

  it("removes the audio of an entry whose row was cleared while its audio was written", async () => {
    db.beforeAnswer = async (query) => {
      if (query === "persist_dictation_audio") {
        db.beforeAnswer = null;
        await clearHistory();
      }
    };
    expect(await addHistoryEntry("text", { audioSourcePath: "/rec/raw.wav" })).toBeNull();
    expect(db.rows).toEqual([]);
    expect(db.audio.size).toBe(0);
  });

  it("stores feedback trimmed, ignores blank feedback, and deletes one entry with its audio", async () => {
    const entry = (await addHistoryEntry("x", { audioBytes: [1] }))!;
    const heard: number[] = [];
    subscribeHistory(() => heard.push(1));
    await saveHistoryFeedback(entry.id, "   ");
    await saveHistoryFeedback(entry.id, "  wrong word ", "2026-12-16T06:00:00.000Z");
    await saveHistoryFeedback("missing-id", "notifies anyway");
    expect(db.rows[0]).toMatchObject({ feedback: "wrong word", feedback_updated_at: "2026-12-16T06:00:00.000Z" });
    expect(heard).toHaveLength(2);
    await deleteHistoryEntry(entry.id);
    expect(db.rows).toEqual([]);
    expect(db.audio.size).toBe(0);
  });

  it("calls a listener added twice once, and not after it is removed", async () => {
    const listener = vi.fn();
    subscribeHistory(listener);
    const remove = subscribeHistory(listener);
    await addHistoryEntry("one");
    remove();
    await addHistoryEntry("two");
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it("reports a database that cannot be opened instead of showing an empty history", async () => {
    db.failLoad = "unable to open database file";
    await expect(listHistoryEntries()).rejects.toThrow("History storage is unavailable: unable to open database file");
    await expect(addHistoryEntry("text")).rejects.toThrow("History storage is unavailable");
    await expect(clearHistory()).rejects.toThrow("History storage is unavailable");
    expect(bridge.callsOf("plugin:sql|load")).toHaveLength(1);
  });

  it("rejects a creation time that is not a date before inserting anything", async () => {
    await expect(addHistoryEntry("text", { createdAt: "not a date" })).rejects.toThrow();
    expect(db.rows).toEqual([]);
  });

  it("sends every value as a bound parameter", async () => {
    await addHistoryEntry("it's'); DROP TABLE transcription_history; --");
    expect(db.statements.every((q) => !q.includes("DROP"))).toBe(true);
    expect(db.rows[0].text).toBe("it's'); DROP TABLE transcription_history; --");
  });
});

describe("entries bound to their account", () => {
  const NOW = "2026-12-16T07:00:00.000Z";
  const owned = (id: string, user_id: string | null) => ({ ...row(id, "2026-12-16T06:00:00.000Z"), user_id });

  it("lists, serves, annotates and deletes only the signed-in account's entries", async () => {
    db.rows = [owned("mine", "1"), owned("theirs", "2")];
    db.audio.set("mine", [1]).set("theirs", [2]);
    expect((await listHistoryEntries(24, NOW)).map((e) => e.id)).toEqual(["mine"]);
    expect(await readHistoryAudio("theirs")).toBeNull();
    expect(await readHistoryAudio("mine")).toEqual(Uint8Array.of(1));
    await saveHistoryFeedback("theirs", "not yours");
    await deleteHistoryEntry("theirs");
    expect(db.rows.find((r) => r.id === "theirs")).toMatchObject({ feedback: null });
    expect(db.audio.get("theirs")).toEqual([2]);
    db.account = "2";
    expect((await listHistoryEntries(24, NOW)).map((e) => e.id)).toEqual(["theirs"]);
  });

  it("stores and shows nothing while nobody is signed in, and keeps the entries for their account", async () => {
    await addHistoryEntry("from account 1", { createdAt: "2026-12-16T06:00:00.000Z" });
    db.account = null;
    expect(await addHistoryEntry("from nobody", { createdAt: "2026-12-16T06:01:00.000Z" })).toBeNull();
    expect(await listHistoryEntries(24, NOW)).toEqual([]);
    db.account = "2";
    expect(await listHistoryEntries(24, NOW)).toEqual([]);
    db.account = "1";
    expect((await listHistoryEntries(24, NOW)).map((e) => e.text)).toEqual(["from account 1"]);
  });

  it("stores nothing for a dictation whose account is gone, at the insert or while its audio is written", async () => {
    db.account = "2";
    expect(await addHistoryEntry("account 1's words", { accountId: "1", audioSourcePath: "/rec/raw.wav" })).toBeNull();
    expect(db.rows).toEqual([]);
    expect(bridge.callsOf("persist_dictation_audio")).toEqual([]);

    db.account = "1";
    db.beforeAnswer = async (query) => {
      if (query === "persist_dictation_audio") {
        db.beforeAnswer = null;
        db.account = null; // signed out; the sign-out's clear has not reached the store yet
      }
    };
    expect(await addHistoryEntry("account 1's words", { accountId: "1", audioSourcePath: "/rec/raw.wav" })).toBeNull();
    expect(db.rows).toEqual([]);
    expect(db.audio.size).toBe(0);

    expect(await addHistoryEntry("kept", { accountId: "1", audioBytes: [1] })).toBeNull(); // nobody signed in
    db.account = "1";
    expect(await addHistoryEntry("kept", { accountId: "1", audioBytes: [1] })).toMatchObject({ hasAudio: true });
    expect(db.rows.map((r) => [r.text, r.user_id])).toEqual([["kept", "1"]]);
  });

  it.each([
    ["signed in", "1", ["old"]],
    ["signed out", null, []],
  ])("gives an earlier version's entries to the account %s when the owner column is added", async (_what, account, listed) => {
    db.legacy = true;
    db.account = account;
    db.rows = [owned("old", null)];
    expect((await listHistoryEntries(24, NOW)).map((e) => e.id)).toEqual(listed);
    expect(db.statements).toContain("ALTER TABLE transcription_history ADD COLUMN user_id TEXT");
    db.account = "1";
    expect((await listHistoryEntries(24, NOW)).map((e) => e.id)).toEqual(listed);
  });

  it("empties the store of every account on sign-out", async () => {
    db.rows = [owned("mine", "1"), owned("theirs", "2")];
    db.audio.set("theirs", [2]);
    await clearHistory();
    expect(db.rows).toEqual([]);
    expect(db.audio.size).toBe(0);
  });
});

describe("rows that cannot be read", () => {
  // An empty time sorts before every cutoff, so the retention removes that row before the read.
  it.each([
    ["garbage", { created_at: "garbage" }, 1],
    ["an empty time", { created_at: "" }, 0],
    ["an impossible date", { created_at: "2026-13-45T99:99:99Z" }, 1],
    ["a day past the month's end", { created_at: "2026-12-32T06:00:00.000Z" }, 1],
    ["a number for a time", { created_at: 1765864800000 }, 1],
    ["no text", { text: null }, 1],
  ])("skips a row with %s, logs it once and lists the others", async (_what, bad, logged) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    db.rows = [row("good", "2026-12-16T06:00:00.000Z"), { ...row("bad", "2026-12-16T06:30:00.000Z"), ...bad } as never];
    for (let i = 0; i < 2; i += 1) {
      expect((await listHistoryEntries(24, "2026-12-16T07:00:00.000Z")).map((e) => e.id)).toEqual(["good"]);
    }
    expect(warn.mock.calls.filter(([text]) => String(text).includes("history entry bad"))).toHaveLength(logged);
    warn.mockRestore();
  });
});
