"""Escape during a dictation begun on the user's keyboard, into the GTK target window: the first
press shows the note, the second cancels the recording, and nothing is pasted or kept. One begins
after a paste and one hears another program's synthetic key first; both came from the XTest device,
so the keyboard's source device has switched before the user's Escape comes, as on a desktop."""

import json
import os
import signal
import time

from harness import E2ETestCase, process_state, wait_until
from test_dictation import DIGITS, HOTKEY, Road, road_session

FIRST_ESCAPE = "escape-cancel-first-press"
CANCEL = "recording-cancel-requested"
NOTE = "escape-cancel-notification"


class EscapeInARecordingTest(E2ETestCase):
    def test_escape_cancels_a_recording_begun_on_the_keyboard(self):
        with road_session() as s:
            road = Road(self, s, "escape@vumo.local", "realtime")
            s.record_events("main", [FIRST_ESCAPE, CANCEL])
            before = road.dictate()
            wait_until(lambda: road.entry_text() == DIGITS, 20, 0.1, message=f"{DIGITS} pasted")
            # Its line is written once its keys are sent and the clipboard is back.
            wait_until(lambda: "toggle-paste-succeeded" in road.flow_types()[before:] and "Paste into " in s.app_log(),
                       20, 0.05, message="the paste finished")

            # The program's own paste came last; then another program's Shift, in the middle of the recording.
            for case, other_key in (("after a paste", None), ("after another program's key", "shift")):
                with self.subTest(case):
                    self.cancel_with_escape(road, case, other_key)
            self.assertEqual(road.entry_text(), DIGITS, "nothing more pasted")
            self.assertEqual([text for _, text in road.history()], [DIGITS], "nothing more kept")

    def start_hands_free(self, road, case):
        """Taps the shortcut into the target window and returns, with the flow log's length before
        the tap, once the recording has begun and taken Escape."""
        s = road.s
        levels = len(s.events("main", "audio-level"))
        before = len(road.flow())
        road.focus_target()
        s.key(HOTKEY)  # a tap: the recording goes on hands-free
        wait_until(lambda: "recording-started" in road.flow_types()[before:], 10, message=f"recording started ({case})")
        wait_until(lambda: len(s.events("main", "audio-level")) > levels, 10, 0.02, message="audio flowing")
        # The page asks for Escape as it hears that the recording began; that command is answered at
        # once, in order, so a command sent after it is answered after it.
        wait_until(lambda: [e for e in road.flow()[before:] if e["type"] == "recording-state-changed"
                            and e["details"].get("state") == "recording"], 10, 0.05, message="the page told")
        self.assertTrue(s.invoke("main", "is_recording_active"))
        return before

    def cancel_with_escape(self, road, case, other_key):
        s = road.s
        firsts, cancels = len(s.events("main", FIRST_ESCAPE)), len(s.events("main", CANCEL))
        before = self.start_hands_free(road, case)
        if other_key:
            s.xdotool("key", other_key)

        s.key("Escape")
        s.wait_events("main", FIRST_ESCAPE, firsts + 1)
        wait_until(lambda: s.windows()[NOTE], 10, 0.05, message=f"the Escape note shown ({case})")
        self.assertTrue(s.invoke("main", "is_recording_active"), f"one Escape cancels nothing ({case})")
        s.key("Escape")
        s.wait_events("main", CANCEL, cancels + 1)
        wait_until(lambda: "recording-cancelled" in road.flow_types()[before:], 10, 0.05,
                   message=f"the recording cancelled ({case})")
        wait_until(lambda: not s.windows()[NOTE], 10, 0.05, message=f"the Escape note hidden ({case})")
        wait_until(lambda: not s.invoke("main", "is_recording_active"), 10, 0.05, message="no recording left")
        self.assertNotIn("toggle-paste-started", road.flow_types()[before:], f"nothing pasted ({case})")

    def test_escapes_read_late_count_from_the_users_presses(self):
        """On a machine busy enough that the program reads the first Escape 1.4 s after it came (here
        it is stopped meanwhile, its keyboard grab keeping the key for it), a second Escape 1.6 s
        after the first is a first press again, its note counts down from that press, and a third
        right after it cancels."""
        with road_session() as s:
            road = Road(self, s, "late-escape@vumo.local", "realtime")
            s.eval("main", "window.__escapeOrder = [];"
                           "for (const name of %s)"
                           "  await window.__VUMO_IPC__.listen(name, () => window.__escapeOrder.push(name));"
                           % json.dumps([FIRST_ESCAPE, CANCEL]))
            s.record_events(NOTE, [NOTE + "-show"])
            before = self.start_hands_free(road, "read late")
            pid = s.app_proc.pid
            os.kill(pid, signal.SIGSTOP)
            try:
                wait_until(lambda: process_state(pid) == "T", 10, 0.01, message="the program stopped")
                pressed = time.monotonic()
                first = time.time()
                s.key("Escape")
                first_sent = time.time()
                time.sleep(1.4)
            finally:
                os.kill(pid, signal.SIGCONT)
            time.sleep(max(0.0, pressed + 1.6 - time.monotonic()))
            second = time.time()
            s.key("Escape", "Escape")
            second_sent = time.time()
            wait_until(lambda: "recording-cancelled" in road.flow_types()[before:], 10, 0.05,
                       message="the recording cancelled")
            self.assertEqual(s.eval("main", "return window.__escapeOrder"), [FIRST_ESCAPE, FIRST_ESCAPE, CANCEL],
                             "presses 1.6 s apart are two first presses, and the one right after the second cancels")
            # Each note's countdown runs from its user's press, on the page's clock; on a machine so
            # busy that the program read a press only after its 1.5 s, that press showed no note.
            presses = [(first - 0.05, first_sent + 0.05), (second - 0.05, second_sent + 0.05)]
            shows = [e["payload"]["pressedAt"] / 1000 for e in s.events(NOTE, NOTE + "-show")]
            for at in shows:
                self.assertTrue(any(start <= at <= end for start, end in presses),
                                f"a note's press time {at} is one of the presses {presses}")
            self.assertEqual(len(shows) + s.app_log().count("its note is not shown"), 2)
