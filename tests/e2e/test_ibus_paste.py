"""A dictation on a desktop that runs IBus with the Chewing input method: the session's own
ibus-daemon with its X input method server, a GTK window typing through it, Chewing as the global
engine. The paste switches to the US engine for its keys and back; the text lands once, the user's
clipboard comes back, no copy note is shown, and Chewing is the engine again afterwards."""

import os
import shutil
import unittest

from harness import E2ETestCase, Session, wait_until
from test_dictation import CLIPBOARD_BEFORE, DIGITS, Road

# GTK programs of this desktop, the program's own included, type through IBus.
IBUS_DESKTOP = {"GTK_IM_MODULE": "xim", "XMODIFIERS": "@im=ibus"}
# The delivery's last word: pasted (in time or after the page stopped waiting), or shown in a note.
DELIVERED = {"toggle-paste-succeeded", "toggle-paste-landed-late", "toggle-notification-shown",
             "toggle-notification-timeout"}


def ibus(s, *args):
    return s.run(["ibus", *args], capture_output=True, text=True, timeout=30)


def global_engine(s):
    out = ibus(s, "engine")
    return out.stdout.strip() if out.returncode == 0 else None


def start_ibus(s):
    """Starts the session's ibus-daemon with its X input method server, on the US engine."""
    s._spawn(["ibus-daemon", "--xim", "--panel=disable"])
    wait_until(lambda: "@server=ibus" in s._xprop_root("XIM_SERVERS"), 60, 0.1,
               message="IBus's X input method server")
    use_engine(s, "xkb:us::eng")


def use_engine(s, name):
    wait_until(lambda: ibus(s, "engine", name).returncode == 0 and global_engine(s) == name, 60, 0.2,
               message=f"{name} as the engine")


class IbusPasteTest(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        missing = [p for p in ("ibus-daemon", "ibus") if not shutil.which(p)]
        if missing or not os.path.exists("/usr/libexec/ibus-engine-chewing"):
            raise unittest.SkipTest("IBus with Chewing is not installed")

    def chewing_road(self, s, email):
        start_ibus(s)
        s.start_app()
        # Signed in on the US engine: Chewing would compose the typed address.
        road = Road(self, s, email, "realtime")
        use_engine(s, "chewing")
        return road

    def deliver(self, s, road):
        """Dictates into the target: the text lands once, without a note, and Chewing is back."""
        shown_before = len(s.events("main", "transcription-notification-show"))
        before = road.dictate()
        road.wait_idle(before)
        wait_until(lambda: DELIVERED & set(road.flow_types()[before:]), 30, 0.1, message="the text delivered")
        # The paste's line is written once the clipboard is back and the engine with it.
        wait_until(lambda: "Paste into " in s.app_log(), 20, 0.1, message="the paste finished")
        paste = [line for line in s.app_log().splitlines() if "Paste into " in line][-1]
        flow = road.flow()[before:]
        started = next(e["timestamp"] for e in flow if e["type"] == "toggle-paste-started")
        ended = next(e for e in flow if e["type"] in DELIVERED)
        print(f"[ibus] the page saw {ended['type']} {ended['timestamp'] - started} ms after the paste began; {paste}",
              flush=True)

        wait_until(lambda: road.entry_text() == DIGITS, 10, 0.1, message=f"{DIGITS} in the entry: {paste}")
        types = [e["type"] for e in flow]
        self.assertNotIn("toggle-notification-shown", types)
        self.assertNotIn("toggle-copy-succeeded", types)
        self.assertEqual(len(s.events("main", "transcription-notification-show")), shown_before)
        self.assertEqual(global_engine(s), "chewing")
        self.assertIn("clipboard restored", paste)
        self.assertEqual(road.entry_text(), DIGITS, f"the text lands once: {paste}")

    def test_a_dictation_under_chewing_lands_once_and_chewing_stays_the_engine(self):
        with Session(pulse=True, devcloud=True, app=False, env=IBUS_DESKTOP) as s:
            road = self.chewing_road(s, "chewing@vumo.local")
            road.set_clipboard(CLIPBOARD_BEFORE)
            self.deliver(s, road)
            self.assertEqual(road.clipboard(), CLIPBOARD_BEFORE)
