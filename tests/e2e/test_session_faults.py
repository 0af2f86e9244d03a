"""Faults at the edges of a session and a dictation, in the real window against the cloud stand-in:
a refused session check followed by another account, a session check answered with the wrong
shape or not at all, a history row that cannot be read, a history database of an earlier version,
and dictations on a full disk (small tmpfs disks in place of the recordings folder, the entries'
audio folder or the whole data folder)."""

import glob
import json
import os
import sqlite3
import subprocess
import time

from harness import E2ETestCase, Session, present, wait_until
from test_dictation import DIGITS, FLOW_LOG_SCRIPT, Cloud, Road, road_session

EMPTY_HISTORY = "No transcript history yet."


def signed_in(s):
    return present(s, "[data-testid=signed-in-view]")


def auth_me(s, mode, body=None):
    Cloud(s.api_port).call("POST", "/__test/auth-me", {"mode": mode, **({"body": body} if body is not None else {})})


def reload_main(s):
    """Reloads the main page, as a restart does, and listens to the flow and the events again."""
    s.eval("main", "window.__beforeReload = true; location.reload(); return true")
    wait_until(lambda: s.eval("main", "return !window.__beforeReload && document.readyState === 'complete'"
                                      " && !!window.__VUMO_IPC__"), 20, 0.1, message="the main page after the reload")
    s.eval("main", FLOW_LOG_SCRIPT)
    s.record_events("main", ["transcription-notification-show", "audio-level"])


def dictate_into_entry(road, times):
    """One dictation; the entry then holds the digits `times` times over."""
    before = road.dictate()
    wait_until(lambda: road.entry_text() == DIGITS * times, 30, 0.1, message=f"{DIGITS} x{times} in the entry")
    road.wait_idle(before)


def show_history(s):
    """Opens the history view and returns its entries' texts once it has loaded."""
    s.eval("main", "document.querySelector('[data-side-nav-item][data-view=history]').click(); return true")

    def loaded():
        state = s.eval("main", "const h = document.querySelector('[data-history]');"
                               "if (!h) return null;"
                               "const empty = h.querySelector('.empty');"
                               "return {empty: empty ? empty.textContent : null,"
                               " texts: [...h.querySelectorAll('.hist-text')].map((p) => p.textContent)};")
        if not state or (state["empty"] and state["empty"] != EMPTY_HISTORY):
            return None
        return state
    return wait_until(loaded, 15, 0.1, message="the history view")["texts"]


def stored_session(s):
    """The session as the page's store holds it (the file is written a moment later)."""
    answer = s.invoke("main", "plugin:store|get", {"path": "auth-store.json", "key": "auth-session"})
    return answer["value"] if answer and answer.get("exists") else None


def history_rows(s):
    with sqlite3.connect(os.path.join(s.data_dir, "vumo-history.db")) as db:
        return db.execute("SELECT id, text, user_id FROM transcription_history ORDER BY created_at").fetchall()


def sign_in_as(road, email):
    road.cloud.account(email, "realtime")
    road.email = email
    road._sign_in()


class SessionFaultTest(E2ETestCase):
    def test_the_next_account_after_a_refused_token_sees_nothing_of_the_previous_history(self):
        with road_session() as s:
            road = Road(self, s, "first.account@vumo.local", "realtime")
            dictate_into_entry(road, 1)
            first_id = stored_session(s)["user"]["id"]
            rows = wait_until(lambda: history_rows(s), 10, 0.2, message="the first account's entry")
            self.assertEqual([(text, owner) for _, text, owner in rows], [(DIGITS, str(first_id))])
            self.assertEqual(show_history(s), [DIGITS])

            # The service refuses the token at the next start: the session ends without a sign-out.
            auth_me(s, "unauthorized")
            reload_main(s)
            wait_until(lambda: present(s, "input[type=email]"), 20, message="the sign-in form")
            self.assertIsNone(stored_session(s))
            auth_me(s, "normal")

            sign_in_as(road, "second.account@vumo.local")
            self.assertEqual(show_history(s), [])
            self.assertNotIn(DIGITS, s.eval("main", "return document.body.innerText"))

            # The first account's entry was kept for it, not destroyed: it is back when it returns.
            auth_me(s, "unauthorized")
            reload_main(s)
            wait_until(lambda: present(s, "input[type=email]"), 20, message="the sign-in form again")
            auth_me(s, "normal")
            sign_in_as(road, "first.account@vumo.local")
            self.assertEqual(show_history(s), [DIGITS])

    def test_a_mistyped_or_hanging_session_check_keeps_the_session_and_the_dictation(self):
        with road_session() as s:
            road = Road(self, s, "checked@vumo.local", "realtime")
            session = stored_session(s)
            for body in ({"user": {"id": "u1", "email": 12345}}, {"user": None}):
                auth_me(s, "body", body)
                reload_main(s)
                wait_until(lambda: signed_in(s), 20, message=f"signed in after the answer {body}")
                self.assertIn("checked@vumo.local", s.eval("main", "return document.body.innerText"))
                self.assertEqual(stored_session(s), session, "the stored session is kept as it was")
            dictate_into_entry(road, 1)

            # A check that never answers: the loading screen gives way once its time limit passes.
            auth_me(s, "hang")
            try:
                reload_main(s)
                # The page draws after its script has run, a little after the document is complete.
                wait_until(lambda: present(s, "[data-testid=loading-screen]"), 5, 0.05,
                           message="the loading screen while the check runs")
                wait_until(lambda: signed_in(s), 20, 0.2, message="signed in while the check hangs")
                self.assertEqual(stored_session(s), session)
                dictate_into_entry(road, 2)
            finally:
                auth_me(s, "normal")

    def test_a_history_row_that_cannot_be_read_is_skipped(self):
        with road_session() as s:
            road = Road(self, s, "rows@vumo.local", "realtime")
            dictate_into_entry(road, 1)
            owner = wait_until(lambda: history_rows(s), 10, 0.2, message="the entry")[0][2]
            with sqlite3.connect(os.path.join(s.data_dir, "vumo-history.db")) as db:
                for i, created in enumerate(("garbage", "", "2026-13-45T99:99:99Z")):
                    db.execute("INSERT INTO transcription_history (id, text, created_at, user_id) VALUES (?, ?, ?, ?)",
                               (f"bad-{i}", f"bad row {i}", created, owner))
            self.assertEqual(show_history(s), [DIGITS])
            self.assertTrue(present(s, "[data-side-nav-item][data-view=overview]"), "the window lives")
            dictate_into_entry(road, 2)

    def write_old_history(self, s, *texts):
        """The history database as an earlier version left it: five columns, no owner."""
        path = os.path.join(s.data_dir, "vumo-history.db")
        for suffix in ("", "-wal", "-shm"):
            if os.path.exists(path + suffix):
                os.unlink(path + suffix)
        os.makedirs(s.data_dir, exist_ok=True)
        created = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime(time.time() - 60))
        with sqlite3.connect(path) as db:
            db.execute("CREATE TABLE transcription_history (id TEXT PRIMARY KEY NOT NULL, text TEXT NOT NULL, "
                       "created_at TEXT NOT NULL, feedback TEXT, feedback_updated_at TEXT)")
            for i, text in enumerate(texts):
                db.execute("INSERT INTO transcription_history VALUES (?, ?, ?, NULL, NULL)", (f"legacy-{i}", text, created))

    def test_an_earlier_versions_history_goes_to_the_account_of_the_stored_session(self):
        with Session(devcloud=True) as s:
            road = Road.__new__(Road)
            road.s, road.cloud = s, Cloud(s.api_port)
            sign_in_as(road, "upgraded@vumo.local")
            owner = str(stored_session(s)["user"]["id"])
            s.stop_app()

            # The update finds the old table and a stored session whose token the service no longer
            # takes: the rows are the stored session's account's all the same.
            self.write_old_history(s, "from before the update")
            auth_me(s, "unauthorized")
            s.start_app()
            wait_until(lambda: present(s, "input[type=email]"), 20, message="the sign-in form")
            auth_me(s, "normal")
            sign_in_as(road, "next.account@vumo.local")
            self.assertEqual(show_history(s), [])
            self.assertEqual(history_rows(s), [("legacy-0", "from before the update", owner)])

            auth_me(s, "unauthorized")
            reload_main(s)
            wait_until(lambda: present(s, "input[type=email]"), 20, message="the sign-in form again")
            auth_me(s, "normal")
            sign_in_as(road, "upgraded@vumo.local")
            self.assertEqual(show_history(s), ["from before the update"])

    def test_an_earlier_versions_history_without_a_stored_session_stays_hidden(self):
        with Session(devcloud=True, app=False) as s:
            self.write_old_history(s, "nobody's")
            s.start_app()
            road = Road.__new__(Road)
            road.s, road.cloud = s, Cloud(s.api_port)
            sign_in_as(road, "first.after.update@vumo.local")
            self.assertEqual(show_history(s), [])
            self.assertEqual(history_rows(s), [("legacy-0", "nobody's", None)])

    def test_words_that_arrive_after_their_account_signed_out_are_kept_for_nobody(self):
        for mode in ("batch", "realtime"):
            with self.subTest(mode=mode), road_session() as s:
                road = Road(self, s, f"speaker.{mode}@vumo.local", mode)
                cloud = road.cloud
                cloud.call("POST", "/__test/hold-answers", {"hold": True})
                before = road.dictate()
                wait_until(lambda: cloud.call("GET", "/__test/hold-answers")["held"] >= 1, 30, 0.1,
                           message="the service holding the words")
                dictations = len(cloud.call("GET", "/__test/dictations")["dictations"])

                # The speaker signs out; the next account signs in; then the words come.
                s.eval("main", "document.querySelector('.account-menu-trigger').click(); return true")
                wait_until(lambda: s.eval("main", "const b = [...document.querySelectorAll('.account-menu button')]"
                                                  ".find((el) => el.textContent.trim() === 'Sign out');"
                                                  " if (!b) return false; b.click(); return true"),
                           10, 0.1, message="the sign-out item")
                sign_in_as(road, f"listener.{mode}@vumo.local")
                cloud.call("POST", "/__test/hold-answers", {"hold": False})
                wait_until(lambda: len(cloud.call("GET", "/__test/dictations")["dictations"]) > dictations, 30, 0.1,
                           message="the service to answer")

                self.assertIn("toggle-transcription-withdrawn", road.flow_types()[before:])
                self.assertNotIn("toggle-transcription-complete", road.flow_types()[before:])
                self.assertEqual(history_rows(s), [])
                self.assertEqual(show_history(s), [])
                self.assertEqual(road.entry_text(), "", "nothing is pasted")
                audio = os.path.join(s.data_dir, "dictation-audio")
                self.assertEqual(os.listdir(audio) if os.path.isdir(audio) else [], [])
                self.assertEqual(glob.glob(os.path.join(s.data_dir, "recordings", "*.wav")), [])
                uploads = [r for r in cloud.requests() if r["path"] == "/api/v1/transcriptions"]
                self.assertEqual(len(uploads), 1 if mode == "batch" else 0, "no upload takes over from the relay")


class FullDiskTest(E2ETestCase):
    """Folders of the data folder on tmpfs disks of their own, filled to the brim or nearly so."""

    SIZE = 1024 * 1024

    def mount_small_disk(self, folder, size=SIZE):
        os.makedirs(folder, exist_ok=True)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size},mode=0700", "tmpfs", folder],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            # scripts/e2e.sh runs every file in a mount namespace of its own, where any user may.
            self.skipTest(f"the small disk needs a tmpfs mount, which this user may not make outside a mount "
                          f"namespace of its own (scripts/e2e.sh makes one): {mounted.stderr.strip()}")
        self.addCleanup(subprocess.run, ["umount", "-l", folder], capture_output=True)
        return folder

    def fill(self, folder, leave):
        """Leaves `leave` bytes free on the tmpfs."""
        filler = os.path.join(folder, "filler")
        if os.path.exists(filler):
            os.unlink(filler)
        stat = os.statvfs(folder)
        free = stat.f_bavail * stat.f_frsize
        with open(filler, "wb", buffering=0) as f:
            try:
                f.write(b"\0" * max(0, free - leave))
                while leave == 0:
                    f.write(b"\0" * 4096)
            except OSError:
                pass

    def test_a_full_disk_is_told_and_a_disk_that_fills_keeps_the_streamed_words(self):
        with road_session() as s:
            road = Road(self, s, "fulldisk@vumo.local", "realtime")
            folder = self.mount_small_disk(os.path.join(s.data_dir, "recordings"))

            # No room at all: the recording cannot start, and the user is told why.
            self.fill(folder, 0)
            shown = len(s.events("main", "transcription-notification-show"))
            before = len(road.flow())
            road.focus_target()
            s.key("ctrl+shift+space")
            failed = wait_until(lambda: [e for e in road.flow()[before:] if e["type"] == "recording-start-failed"], 15,
                                0.1, message="the failed start")
            error = failed[0]["details"]["error"]
            notice = json.dumps(s.wait_events("main", "transcription-notification-show", shown + 1, 10)[shown]["payload"])
            self.assertIn("Recording failed", notice)
            self.assertIn(json.dumps(error)[1:-1], notice)
            self.assertIn("No space left on device", error)
            self.assertEqual(road.entry_text(), "")

            # Room for a moment of audio only: the files fail mid-way, the relay still gets every
            # frame, and the words are pasted.
            self.fill(folder, 48 * 1024)
            dictate_into_entry(road, 1)
            self.assertIn("Failed to write raw WAV", s.app_log())
            sessions = road.cloud.relay_sessions()
            self.assertEqual(len(sessions), 1, sessions)
            uploads = [r for r in road.cloud.requests() if r["path"] == "/api/v1/transcriptions"]
            self.assertEqual(uploads, [], "the streamed words needed no upload")
            self.assertEqual(sorted(os.listdir(folder)), ["filler"], "no cut recording is left behind")

    def test_words_whose_audio_or_entry_the_disk_cannot_hold_still_reach_the_user_and_are_told(self):
        # The whole data folder on a small disk, the recordings and the entries' audio on two more;
        # the recordings keep their room throughout.
        with Session(pulse=True, devcloud=True, app=False) as s:
            data = self.mount_small_disk(s.data_dir, 32 * self.SIZE)
            self.mount_small_disk(os.path.join(s.data_dir, "recordings"))
            audio = self.mount_small_disk(os.path.join(s.data_dir, "dictation-audio"))
            s.start_app()
            road = Road(self, s, "nospace@vumo.local", "realtime")

            # No room for the entry's audio: the entry keeps the words, and the log names the audio lost.
            self.fill(audio, 0)
            dictate_into_entry(road, 1)
            rows = wait_until(lambda: history_rows(s), 10, 0.1, message="the entry")
            self.assertEqual([row[1] for row in rows], [DIGITS])
            self.assertEqual(os.listdir(audio), ["filler"])
            lost = f'The audio of history entry "{rows[0][0]}" was not kept: Failed to persist dictation audio: ' \
                   "No space left on device"
            wait_until(lambda: lost in s.app_log(), 10, 0.1, message="the lost audio in the log")

            # No room for the entry itself: the words are pasted all the same, then offered for copying
            # under a title that says they were not kept.
            self.fill(data, 0)
            shown = len(s.events("main", "transcription-notification-show"))
            dictate_into_entry(road, 2)
            notes = s.wait_events("main", "transcription-notification-show", shown + 1, 10)[shown:]
            self.assertEqual([(n["payload"]["text"], n["payload"]["title"], n["payload"]["copyable"]) for n in notes],
                             [(DIGITS, "Not saved in History", True)])
            self.assertEqual([row[1] for row in history_rows(s)], [DIGITS])
            self.assertIn("A statement on vumo-history.db failed: database or disk is full", s.app_log())
