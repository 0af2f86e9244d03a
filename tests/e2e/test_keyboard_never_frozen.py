"""Several grabbed keys at once during a dictation, on the user's keyboard, into the GTK target
window: a second shortcut tapped while the first is held, and a recording's Escape tapped while the
shortcut's key is still down after its modifiers were let go first. While a shortcut is held the
program takes the whole keyboard one event at a time; once every key is up, the next key the user
types must reach the focused window, as it does after a plain hold."""

import time

from harness import E2ETestCase, wait_until
from test_dictation import HOTKEY, Road, road_session

PERSONS_HOLD_S = 1.0
# From letting go of the modifiers to Escape: the held key repeats meanwhile.
REACH_S = 0.3


class KeyboardNeverFrozenTest(E2ETestCase):
    def start(self, s, trigger):
        return Road(self, s, f"frozen-{trigger}@vumo.local", "realtime", trigger=trigger)

    def held_a_while(self, road, key):
        """Holds `key` a second, as a person holds a chord before the next key: its recording has
        begun and taken Escape by then, and the key is repeating. Returns the flow log length before
        the press."""
        pressed = time.monotonic()
        before = road.hold(key)
        # The page asks for Escape as it hears that the recording began; that command is answered at
        # once, in order, so a command sent after it is answered after it.
        wait_until(lambda: [e for e in road.flow()[before:] if e["type"] == "recording-state-changed"
                            and e["details"].get("state") == "recording"], 10, 0.05, message="the page told")
        self.assertTrue(road.s.invoke("main", "is_recording_active"))
        time.sleep(max(0.0, pressed + PERSONS_HOLD_S - time.monotonic()))
        return before

    def types_afterwards(self, road, case):
        """The user's next key reaches the focused window once the dictation is over."""
        wait_until(lambda: not road.s.invoke("main", "is_recording_active"), 20, 0.05,
                   message=f"the recording to end ({case})")
        text = road.entry_text()
        started = time.monotonic()
        road.s.key("q")
        wait_until(lambda: road.entry_text() == text + "q", 20, 0.05,
                   message=f"the next key to reach the focused window ({case})")
        print(f"[keyboard] {case}: the next key typed after {time.monotonic() - started:.2f} s", flush=True)

    def test_the_formatted_shortcut_tapped_during_a_hold(self):
        with road_session() as s:
            road = self.start(s, "shortcut")
            road.focus_target()
            before = self.held_a_while(road, HOTKEY)
            s.key("f")  # Ctrl+Shift+F, the formatted dictation's shortcut, with Ctrl and Shift down
            s.keyup(HOTKEY)
            road.wait_idle(before)
            self.types_afterwards(road, "Ctrl+Shift+Space held, F tapped")

    def escape_once_the_modifiers_are_up(self, trigger, chord, key):
        """Holds the chord, lets go of its modifiers, taps Escape, then lets go of its key."""
        with road_session() as s:
            road = self.start(s, trigger)
            road.focus_target()
            before = self.held_a_while(road, chord)
            s.keyup("ctrl", "shift")
            time.sleep(REACH_S)
            s.key("Escape")
            s.keyup(key)
            road.wait_idle(before)
            self.types_afterwards(road, f"{chord} held, Ctrl and Shift let go, Escape tapped")

    def test_escape_tapped_once_the_shortcuts_modifiers_are_up(self):
        self.escape_once_the_modifiers_are_up("shortcut", HOTKEY, "space")

    def test_escape_during_a_formatted_dictation_held_on_its_key(self):
        # With the default modifier trigger, Ctrl+Shift+F is the formatted dictation's shortcut.
        self.escape_once_the_modifiers_are_up("right_control", "ctrl+shift+f", "f")


if __name__ == "__main__":
    import unittest

    unittest.main()
