"""Escape during a dictation begun on the user's keyboard, into the GTK target window: the first
press shows the note, the second cancels the recording, and nothing is pasted or kept. One begins
after a paste and one hears another program's synthetic key first; both came from the XTest device,
so the keyboard's source device has switched before the user's Escape comes, as on a desktop."""

from harness import E2ETestCase, wait_until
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

    def cancel_with_escape(self, road, case, other_key):
        s = road.s
        firsts, cancels = len(s.events("main", FIRST_ESCAPE)), len(s.events("main", CANCEL))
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
