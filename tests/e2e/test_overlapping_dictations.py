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


def first_dictation(road, key):
    """Dictates the digits once; returns the entry's text, the History's length and the count of
    paste lines before it, the flow log's length before it and the time of its release."""
    text_before, history_before = road.entry_text(), len(road.history())
    pastes_before = road.s.app_log().count("Paste into ")
    first = road.dictate(key=key)
    return text_before, history_before, pastes_before, first, time.monotonic()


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
        text_before, history_before, pastes_before, first, released = first_dictation(road, key)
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


# Each press goes out on the clock, this long after the first dictation's release, whatever the flow
# has reached by then; each offset comes round more than once, between single dictations, in one run
# of the program.
QUICK_OFFSETS_S = (0.15, 0.3, 0.6)
QUICK_ROUNDS = 2
STARTS = ("toggle-start-recording", "toggle-ignored-in-flight", "toggle-ignored-transcribing")


class QuickSecondDictationTest(E2ETestCase):
    """A second press soon after the first release, timed by the clock rather than by the flow's
    events: the press may come while the first toggle still runs (ignored), before the first paste
    begins (the first text stays in the History alone), or once it has begun; then both texts land
    once, in order. Whenever it starts a recording, that recording stops at its key's release."""

    def dictate_quickly_again(self, trigger, key):
        with road_session() as s:
            road = Road(self, s, f"quick-{trigger}@vumo.local", "realtime", trigger=trigger)
            second = make_dtmf_wav(os.path.join(s.home, "second.wav"), SECOND)
            cases = []
            for _ in range(QUICK_ROUNDS):
                for offset in QUICK_OFFSETS_S:
                    self.single(road, key)
                    cases.append(self.quick_second(road, key, second, offset))
            print(f"[quick] {trigger}: " + "; ".join(cases), flush=True)

    def single(self, road, key):
        text_before = road.entry_text()
        before = road.dictate(key=key)
        road.wait_idle(before)
        wait_until(lambda: road.entry_text() == text_before + DIGITS, 20, 0.1, message=f"{DIGITS} pasted")
        wait_until(lambda: "toggle-paste-succeeded" in road.flow_types()[before:], 20, 0.05,
                   message="the single dictation's paste to end")

    def quick_second(self, road, key, second, offset):
        s = road.s
        text_before, history_before, pastes_before, first, released = first_dictation(road, key)
        time.sleep(max(0.0, released + offset - time.monotonic()))
        levels = len(s.events("main", "audio-level"))
        s.keydown(key)
        pressed_after = time.monotonic() - released

        # The first dictation's press and its release's stop are its two toggles; the third is this press's.
        def press_toggle():
            flow = road.flow()
            toggles = [i for i in range(first, len(flow)) if flow[i]["type"] == "toggle-requested"]
            if len(toggles) < 3:
                return None
            outcome = next((flow[i]["type"] for i in range(toggles[2] + 1, len(flow)) if flow[i]["type"] in STARTS), None)
            return (toggles[2], outcome) if outcome else None
        press, outcome = wait_until(press_toggle, 20, 0.02, message="the second press's toggle")
        began = road.flow_types()[first:press]
        when = (f"{key} pressed {pressed_after:.2f} s after the first release, "
                + ("once the first paste had begun" if "toggle-paste-started" in began
                   else "while the first toggle still ran" if outcome != "toggle-start-recording"
                   else "before the first paste began"))

        if outcome != "toggle-start-recording":
            s.keyup(key)
            road.wait_idle(first)
            wait_until(lambda: road.entry_text() == text_before + DIGITS, 20, 0.1, message=f"the first text ({when})")
            self.assertNotIn("recording-started", road.flow_types()[press:], f"the ignored press started nothing ({when})")
            return when

        wait_until(lambda: "recording-started" in road.flow_types()[press:], 10, message=f"recording started ({when})")
        wait_until(lambda: len(s.events("main", "audio-level")) > levels, 10, 0.02, message=f"audio flowing ({when})")
        road.speak(second)
        let_go_at = time.time()
        # Still recording, though the key has been down long past a tap: nothing but its release ends it.
        self.assertNotIn("toggle-stop-recording", road.flow_types()[press:], f"stopped before its release ({when})")
        s.keyup(key)
        stopped = wait_until(lambda: [e for e in road.flow()[press:] if e["type"] == "toggle-stop-recording"], 10, 0.05,
                             message=f"the second recording to end at its key's release ({when})")
        self.assertGreaterEqual(stopped[0]["timestamp"], int(let_go_at * 1000), f"stopped at its release ({when})")
        road.wait_idle(press)

        stop = next(i for i in range(press, len(road.flow())) if road.flow()[i]["type"] == "toggle-stop-recording")
        first_pasted = "toggle-paste-started" in road.flow_types()[first:stop]
        expected = text_before + (DIGITS if first_pasted else "") + SECOND
        wait_until(lambda: s.app_log().count("Paste into ") >= pastes_before + 1 + first_pasted, 20, 0.1,
                   message=f"the pastes to finish ({when})")
        wait_until(lambda: road.entry_text() == expected, 20, 0.1,
                   message=f"{'both texts' if first_pasted else 'the second text'} once, in order ({when}); "
                           f"the entry: {road.entry_text()!r}")
        self.assertEqual([text for _, text in road.history()[history_before:]], [DIGITS, SECOND], when)
        if "toggle-paste-started" in began:
            self.assertTrue(first_pasted, when)
        return when

    def test_a_second_shortcut_press_on_the_clock(self):
        self.dictate_quickly_again("shortcut", HOTKEY)

    def test_a_second_right_ctrl_press_on_the_clock(self):
        self.dictate_quickly_again("right_control", "Control_R")
