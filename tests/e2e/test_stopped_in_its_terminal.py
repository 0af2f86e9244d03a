"""The program started from a terminal, as `make run` starts it, and stopped there with Ctrl+Z while
the user's shortcut is registered: whatever the user then types, the shortcut out of habit too,
reaches the focused window at once, and another program can take the keyboard. After `fg` the
shortcut is the program's again and a dictation lands."""

import re

from harness import E2ETestCase, Session, process_state, wait_until
from test_dictation import DIGITS, HOTKEY, Road

FORMATTED = "ctrl+shift+f"


class StoppedInItsTerminalTest(E2ETestCase):
    def test_ctrl_z_gives_the_keyboard_back_and_fg_takes_the_shortcut_again(self):
        with Session(pulse=True, devcloud=True, terminal=True) as s:
            road = Road(self, s, "stopped@vumo.local", "realtime")
            job = s.app_proc
            before = len(road.flow())
            road.focus_target()

            job.stop()
            s.key(HOTKEY, FORMATTED)
            self.assertTrue(s.keyboard.can_grab_keyboard(), "another program can take the keyboard")
            s.key("q")
            wait_until(lambda: road.entry_text() == "q", 10, 0.02, message="q typed into the focused window")
            self.assertEqual(process_state(job.pid), "T", "the q came while the program was stopped")
            self.assertRegex(s.app_log(), r"Stopping on signal \d+: the keyboard is given back first")

            job.fg()
            wait_until(lambda: "Continued: the keyboard is taken back" in s.app_log(), 10, 0.02,
                       message="the program's note that it takes the keyboard back")
            dictation = road.dictate()
            road.wait_idle(dictation)
            wait_until(lambda: road.entry_text() == "q" + DIGITS, 20, 0.1, message=f"{DIGITS} pasted after the q")
            self.assertEqual(road.flow_types()[before:].count("recording-started"), 1,
                             "the shortcuts tapped while it was stopped started nothing")
            self.assertEqual([text for _, text in road.history()], [DIGITS])


if __name__ == "__main__":
    import unittest

    unittest.main()
