"""A second dictation started while the first one's text is being pasted: its key pressed on the
user's keyboard soon after the first one's release and held, with the grabbed shortcut and with
Right Ctrl, into the GTK target window. The paste types through the XTest device, so the keyboard's
source device switches under the held key, as on a desktop. Both texts land once, in order, nothing
else is typed (not the held key's repeats), and the second records for as long as its key is held."""

import os
import time

from harness import E2ETestCase, wait_until
from test_dictation import DIGITS, HOTKEY, Road, make_dtmf_wav, road_session

SECOND = "9035"
# After the first release; the paste's keys go out about 0.3 s after the paste begins.
OFFSETS_S = (0.15, 0.3, 0.6)


class OverlappingDictationTest(E2ETestCase):
    def dictate_twice(self, trigger, key):
        with road_session() as s:
            road = Road(self, s, f"overlap-{trigger}@vumo.local", "realtime", trigger=trigger)
            second = make_dtmf_wav(os.path.join(s.home, "second.wav"), SECOND)
            for offset in OFFSETS_S:
                with self.subTest(key=key, offset=offset):
                    self.overlap(road, key, second, offset)

    def overlap(self, road, key, second, offset):
        s = road.s
        text_before, history_before = road.entry_text(), len(road.history())
        pastes_before = s.app_log().count("Paste into ")
        first = road.dictate(key=key)
        released = time.monotonic()
        # Never before the first paste begins: until its text is done a press is ignored, and a dictation
        # started while its focus checks run stops the first text before its paste, on purpose.
        wait_until(lambda: "toggle-paste-started" in road.flow_types()[first:], 20, 0.005,
                   message="the first paste to begin")
        time.sleep(max(0.0, released + offset - time.monotonic()))
        pressed_after = time.monotonic() - released

        # The flow's times are the page's Date.now(), on the same clock as time.time().
        pressed_at = time.time()
        before = road.hold(key)
        road.speak(second)
        flow = road.flow()
        # How the press met the first paste (whose keys go out about 0.3 s after it starts), on the page's clock.
        paste = next(e["timestamp"] for e in flow[first:] if e["type"] == "toggle-paste-started")
        press = next(e["timestamp"] for e in flow[before:] if e["type"] == "toggle-requested")
        when = (f"{key}, pressed {pressed_after:.2f} s after the first release, {(press - paste) / 1000:+.2f} s after "
                f"the first paste began")
        self.assertGreaterEqual(press, int(pressed_at * 1000), f"the second dictation began at its press ({when})")
        let_go_at = time.time()
        s.keyup(key)
        stopped = wait_until(lambda: [e for e in road.flow()[before:] if e["type"] == "toggle-stop-recording"], 10, 0.05,
                             message=f"the second recording to end at its key's release ({when})")
        self.assertGreaterEqual(stopped[0]["timestamp"], int(let_go_at * 1000),
                                f"the second recording stopped before its key was released ({when})")
        road.wait_idle(before)

        # Each paste writes its line once the target has read the text and the clipboard is back.
        wait_until(lambda: s.app_log().count("Paste into ") >= pastes_before + 2, 20, 0.1,
                   message="both pastes finished")
        pastes = [line for line in s.app_log().splitlines() if "Paste into " in line][pastes_before:]
        self.assertEqual(road.entry_text(), text_before + DIGITS + SECOND,
                         f"both texts once, in order, and nothing else ({when}); the pastes: {pastes}")
        self.assertEqual([text for _, text in road.history()[history_before:]], [DIGITS, SECOND])
        print(f"[overlap] {when}: both texts pasted", flush=True)

    def test_a_second_shortcut_hold_during_the_first_paste(self):
        self.dictate_twice("shortcut", HOTKEY)

    def test_a_second_right_ctrl_hold_during_the_first_paste(self):
        self.dictate_twice("right_control", "Control_R")
