"""A layout switch while the user holds a shortcut and speaks: `setxkbmap us -variant dvorak` half a
second into a held Ctrl+Shift+F moves F to another key, but the key the user holds is still the
shortcut's until they let go of it. The recording goes on, the words land once, nothing of the held
key reaches the focused window, and the next dictation on the new layout pastes."""

import time

from harness import E2ETestCase, wait_until
from test_dictation import DIGITS, HOTKEY, Road, road_session

FORMATTED = "ctrl+shift+f"
SWITCH_AFTER_S = 0.5


class LayoutSwitchDuringAHoldTest(E2ETestCase):
    def keyboard_back_after(self, s, release):
        """Lets go with `release`, then returns how long another program waited to take the keyboard."""
        release()
        started = time.monotonic()
        wait_until(s.keyboard.can_grab_keyboard, 10, 0.001, message="the keyboard free for another program")
        return time.monotonic() - started

    def test_dvorak_half_a_second_into_a_held_formatted_shortcut(self):
        with road_session() as s:
            road = Road(self, s, "dvorak@vumo.local", "realtime")
            road.focus_target()

            pressed = time.monotonic()
            before = road.hold(FORMATTED)
            time.sleep(max(0.0, pressed + SWITCH_AFTER_S - time.monotonic()))
            s.run(["setxkbmap", "us", "-variant", "dvorak"], check=True)
            road.speak(road.audio)
            self.assertTrue(s.invoke("main", "is_recording_active"), "the recording goes on across the switch")
            self.assertNotIn("recording-stopped", road.flow_types()[before:])
            switched = self.keyboard_back_after(s, lambda: s.keyup(FORMATTED))
            road.wait_idle(before)
            self.assertIn("toggle-transcription-complete", road.flow_types()[before:], "the words were heard")
            words = wait_until(lambda: road.history(), 10, 0.1, message="the dictation kept")[-1][1]
            wait_until(lambda: road.entry_text() == words, 20, 0.05, message="the words pasted")

            # The next dictation, on the new layout, pastes after them; a hold with no switch is the
            # measure of the keyboard's way back.
            second = road.hold(HOTKEY)
            road.speak(road.audio)
            plain = self.keyboard_back_after(s, lambda: s.keyup(HOTKEY))
            road.wait_idle(second)
            wait_until(lambda: road.entry_text() == words + DIGITS, 20, 0.05, message=f"{DIGITS} pasted after them")
            self.assertEqual([text for _, text in road.history()], [words, DIGITS])
            print(f"[layout] the keyboard free {switched * 1000:.1f} ms after the release of a hold across the "
                  f"switch, {plain * 1000:.1f} ms after one without", flush=True)


if __name__ == "__main__":
    import unittest

    unittest.main()
