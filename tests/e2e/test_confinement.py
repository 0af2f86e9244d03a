"""Nothing outside the data directory: links planted for its folders and files, and SQL statements
that name other files, leave an outside folder exactly as it was; after a real dictation everything
the program made under its data, log and cache folders is the user's alone."""

import hashlib
import os
import shutil
import sqlite3
import stat
import unittest

from harness import CommandError, E2ETestCase, Session, wait_until
from test_dictation import DIGITS, Road

ENTRY = "3f2504e0-4f89-41d3-9a0c-0305e82c3301"
LINK_REFUSED = "Too many levels of symbolic links"


def listing(root):
    """Every entry below `root`, and `root` itself, with its mode, size, times and content, links
    not followed: a file created, removed, written or touched there changes it."""
    out = {}
    for folder, dirs, files in os.walk(root):
        for name in [""] + dirs + files:
            path = os.path.join(folder, name) if name else folder
            st = os.lstat(path)
            what = (stat.filemode(st.st_mode), st.st_size, st.st_mtime_ns, st.st_ctime_ns)
            if stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    what += (hashlib.sha256(f.read()).hexdigest(),)
            elif stat.S_ISLNK(st.st_mode):
                what += (os.readlink(path),)
            out[os.path.relpath(path, root)] = what
    return out


class ConfinementTest(E2ETestCase):
    def make_outside(self, s):
        """A folder beside the data directory with a recording-like file, an entry-like file, a
        store-like file and another program's SQLite database."""
        outside = os.path.join(s.home, "outside")
        os.makedirs(outside)
        for name in ("recording-1.wav", ENTRY + ".wav", "store.json"):
            with open(os.path.join(outside, name), "w") as f:
                f.write('{"k": "theirs"}' if name == "store.json" else "theirs")
        with sqlite3.connect(os.path.join(outside, "other.db")) as db:
            db.execute("CREATE TABLE secrets (value TEXT)")
            db.execute("INSERT INTO secrets VALUES ('theirs')")
        return outside

    def refused(self, s, cmd, args, text):
        with self.assertRaises(CommandError, msg=cmd) as caught:
            s.invoke("main", cmd, args)
        self.assertEqual(caught.exception.text, text, cmd)

    def replace_with_link(self, path, target):
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        elif os.path.lexists(path):
            os.unlink(path)
        os.symlink(target, path)

    def test_planted_links_and_sql_attach_leave_an_outside_folder_untouched(self):
        with Session() as s:
            outside = self.make_outside(s)
            data = s.data_dir
            recording = os.path.join(data, "recordings", "recording-1.wav")
            before = listing(outside)

            # The two folders replaced by links to the outside folder.
            self.replace_with_link(os.path.join(data, "recordings"), outside)
            self.replace_with_link(os.path.join(data, "dictation-audio"), outside)
            self.refused(s, "read_recording_file", {"filePath": recording},
                         "Failed to read recording file: not a recording file")
            self.refused(s, "delete_recording_file", {"filePath": recording},
                         "Failed to delete recording file: not a recording file")
            folder = "The dictation audio folder is not a folder of the data directory"
            self.refused(s, "write_dictation_audio", {"entryId": ENTRY, "audioBytes": [1, 2, 3]}, folder)
            self.refused(s, "read_dictation_audio", {"entryId": ENTRY}, folder)
            self.refused(s, "delete_dictation_audio", {"entryId": ENTRY}, folder)
            self.refused(s, "get_dictation_audio_path", {"entryId": ENTRY}, folder)
            self.refused(s, "persist_dictation_audio", {"entryId": ENTRY, "sourceFilePath": recording}, folder)
            # A recording does not start writing its WAV files into the linked folder.
            self.refused(s, "start_recording", {"streamPcm": False}, LINK_REFUSED)

            # Real folders whose files link outside.
            for name in ("recordings", "dictation-audio"):
                os.unlink(os.path.join(data, name))
                os.mkdir(os.path.join(data, name), 0o700)
            os.symlink(os.path.join(outside, "recording-1.wav"), recording)
            entry = os.path.join(data, "dictation-audio", ENTRY + ".wav")
            os.symlink(os.path.join(outside, ENTRY + ".wav"), entry)
            self.refused(s, "read_recording_file", {"filePath": recording},
                         "Failed to read recording file: not a recording file")
            self.refused(s, "delete_recording_file", {"filePath": recording},
                         "Failed to delete recording file: not a recording file")
            self.refused(s, "persist_dictation_audio", {"entryId": "other", "sourceFilePath": recording},
                         "Failed to persist dictation audio: not a recording file")
            self.refused(s, "read_dictation_audio", {"entryId": ENTRY}, "Failed to read dictation audio: " + LINK_REFUSED)
            self.assertIsNone(s.invoke("main", "get_dictation_audio_path", {"entryId": ENTRY}))
            # A write replaces the link with the program's own file; a delete removes that file.
            self.assertEqual(s.invoke("main", "write_dictation_audio", {"entryId": ENTRY, "audioBytes": [7]}), entry)
            self.assertFalse(os.path.islink(entry))
            self.assertEqual(s.invoke("main", "read_dictation_audio", {"entryId": ENTRY}), [7])
            self.assertIsNone(s.invoke("main", "delete_dictation_audio", {"entryId": ENTRY}))

            # A store name linked outside.
            os.symlink(os.path.join(outside, "store.json"), os.path.join(data, "linked-store.json"))
            self.refused(s, "plugin:store|load", {"path": "linked-store.json"},
                         "failed to read the store file linked-store.json: " + LINK_REFUSED)

            # SQL reaches no file but its own: no attach (the other program's database, or a new
            # file), no copy out, and no database name linked outside.
            db = "sqlite:vumo-history.db"
            self.assertEqual(s.invoke("main", "plugin:sql|load", {"db": db}), db)
            other = os.path.join(outside, "other.db")
            statements = [
                f"ATTACH DATABASE '{other}' AS theirs",
                f"ATTACH DATABASE '{os.path.join(outside, 'new.db')}' AS fresh",
                f"VACUUM INTO '{os.path.join(outside, 'copy.db')}'",
                "SELECT load_extension('/usr/lib/x86_64-linux-gnu/libsqlite3.so.0')",
            ]
            for query in statements:
                with self.subTest(query=query), self.assertRaises(CommandError):
                    s.invoke("main", "plugin:sql|execute", {"db": db, "query": query, "values": []})
            os.symlink(other, os.path.join(data, "linked.db"))
            self.refused(s, "plugin:sql|load", {"db": "sqlite:linked.db"},
                         "Failed to open database linked.db: " + LINK_REFUSED)
            # The history's own statements still work.
            s.invoke("main", "plugin:sql|execute",
                     {"db": db, "query": "CREATE TABLE IF NOT EXISTS confinement_check (n INTEGER)", "values": []})
            s.invoke("main", "plugin:sql|execute",
                     {"db": db, "query": "INSERT INTO confinement_check VALUES (?)", "values": [5]})
            rows = s.invoke("main", "plugin:sql|select",
                            {"db": db, "query": "SELECT n FROM confinement_check", "values": []})
            self.assertEqual(rows, [{"n": 5}])

            self.assertEqual(listing(outside), before)

    def test_after_a_dictation_every_entry_is_the_users_alone(self):
        # The harness writes the onboarding flags before the first start; they are written private
        # here, so what the check finds is what the program made. The program itself starts with
        # the usual 022 mask and must narrow it on its own.
        s = Session(pulse=True, devcloud=True, app=False)
        with s:
            mask = os.umask(0o077)
            try:
                s._prepare_onboarding()
            finally:
                os.umask(0o022)
            try:
                s.start_app()
            finally:
                os.umask(mask)
            road = Road(self, s, "modes@vumo.local", "realtime")
            before = road.dictate()
            wait_until(lambda: road.entry_text() == DIGITS, 20, 0.1, message=f"{DIGITS} in the entry")
            road.wait_idle(before)
            rows = wait_until(lambda: [r for r in road.history() if r[1] == DIGITS], 10, 0.2, message="history entry")
            wait_until(lambda: os.path.exists(road.audio_path(rows[-1][0])), 10, 0.2, message="the entry's audio")

            folders = {
                "data": s.data_dir,
                "logs": os.path.join(s.home, ".local", "state", "com.vumo.voice"),
                "cache": os.path.join(s.home, ".cache", "com.vumo.voice"),
            }
            seen = set()
            wrong = []
            for kind, root in folders.items():
                self.assertTrue(os.path.isdir(root), f"the {kind} folder exists")
                for path, what in listing(root).items():
                    mode = what[0]
                    seen.add(os.path.join(kind, path))
                    if mode.startswith("d") and mode != "drwx------":
                        wrong.append(f"{kind}/{path}: {mode}")
                    elif mode.startswith("-") and mode != "-rw-------":
                        wrong.append(f"{kind}/{path}: {mode}")
            self.assertEqual(wrong, [])
            # The check saw what a dictation leaves: the history, the entry's audio, the session
            # store, the web engine's storage and the log.
            for expected in ("data/vumo-history.db", f"data/dictation-audio/{rows[-1][0]}.wav", "data/auth-store.json",
                             "data/webkit", "logs/logs"):
                self.assertIn(expected, seen)


if __name__ == "__main__":
    unittest.main()
