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


# Each clock press goes out this long after the first dictation's release, whatever the flow has
# reached by then; each offset comes round more than once, between single dictations, in one run of
# the program.
QUICK_OFFSETS_S = (0.15, 0.3, 0.6)
QUICK_ROUNDS = 2
STARTS = ("toggle-start-recording", "toggle-ignored-in-flight", "toggle-ignored-transcribing")

# How a second press met the first dictation, from the flow's events.
WHILE_THE_TOGGLE_RUNS = "while the first toggle still ran"
BEFORE_THE_PASTE = "before the first paste began"
ONCE_THE_PASTE_BEGAN = "once the first paste had begun"

# Holds the output decision's focus check of the next dictation that is transcribed until a later
# recording has started, so the time between the end of that dictation's toggle and the start of its
# paste lasts until the next press has started its recording. The check goes out on the page's own
# message channel; the hold only delays the request.
HOLD_DELIVERY_CHECK_SCRIPT = """
if (!window.__deliveryCheckHold) {
  const channel = window.webkit.messageHandlers.vumo;
  const post = channel.postMessage.bind(channel);
  const hold = {pending: false, armed: false, release: null};
  channel.postMessage = (text) => {
    if (!hold.armed || JSON.parse(text).cmd !== 'is_focused_on_input_field') return post(text);
    hold.armed = false;
    return new Promise((resolve) => { hold.release = () => resolve(post(text)); });
  };
  window.addEventListener('vumo-recording-flow-event', (e) => {
    // The stop's own focus check has been answered by the time the transcription starts.
    if (e.detail.type === 'toggle-transcribe-started' && hold.pending) {
      hold.pending = false;
      hold.armed = true;
    }
    // Let go from inside the event: the check's answer comes back in a later task, after the flow has
    // taken the new recording's number.
    if (e.detail.type === 'recording-started' && hold.release) {
      const release = hold.release;
      hold.release = null;
      release();
    }
  });
  window.__deliveryCheckHold = hold;
}
window.__deliveryCheckHold.pending = true;
return true;
"""


class Moment:
    """When the second press goes out after the first dictation's release, and what is held to bring
    that moment about; `expected` is how the press then meets the first dictation (None: wherever it falls)."""

    expected = None

    def prepare(self, road):
        """Before the first dictation."""

    def wait(self, road, first, released):
        """After the first release, until the moment to press."""

    def let_go(self, road):
        """Once the press has been handled; again on the way out."""


class OnTheClock(Moment):
    def __init__(self, offset):
        self.offset = offset

    def wait(self, road, first, released):
        time.sleep(max(0.0, released + self.offset - time.monotonic()))


class WhileTheWordsAreHeld(Moment):
    """The service holds the first dictation's words, so its stop's toggle still runs."""

    expected = WHILE_THE_TOGGLE_RUNS

    def prepare(self, road):
        self.held = road.cloud.call("GET", "/__test/hold-answers")["held"]
        road.cloud.call("POST", "/__test/hold-answers", {"hold": True})

    def wait(self, road, first, released):
        wait_until(lambda: road.cloud.call("GET", "/__test/hold-answers")["held"] > self.held, 20, 0.02,
                   message="the service holding the first dictation's words")

    def let_go(self, road):
        road.cloud.call("POST", "/__test/hold-answers", {"hold": False})


class DuringTheFirstChecks(Moment):
    """The first text's focus check is held: its toggle is over and its paste has not begun."""

    expected = BEFORE_THE_PASTE

    def prepare(self, road):
        road.s.eval("main", HOLD_DELIVERY_CHECK_SCRIPT)

    def wait(self, road, first, released):
        wait_until(lambda: road.s.eval("main", "return !!window.__deliveryCheckHold.release"), 20, 0.01,
                   message="the first text's focus check held")


class OnceThePasteBegan(Moment):
    expected = ONCE_THE_PASTE_BEGAN

    def wait(self, road, first, released):
        wait_until(lambda: "toggle-paste-started" in road.flow_types()[first:], 20, 0.005,
                   message="the first paste to begin")


class QuickSecondDictationTest(E2ETestCase):
    """A second press soon after the first release. It may come while the first toggle still runs
    (ignored), before the first paste begins (once the second recording has started, nothing of the
    first text is pasted or copied: it stays in the History alone), or once that paste has begun
    (both texts land once, in order). Whenever it starts a recording, that recording stops at its
    key's release. Each of the three is brought about by the flow's own events, then more presses go
    out on the clock and fall where they fall."""

    def dictate_quickly_again(self, trigger, key):
        with road_session() as s:
            road = Road(self, s, f"quick-{trigger}@vumo.local", "realtime", trigger=trigger)
            s.record_events("main", ["recording-released"])
            second = make_dtmf_wav(os.path.join(s.home, "second.wav"), SECOND)
            moments = [WhileTheWordsAreHeld(), DuringTheFirstChecks(), OnceThePasteBegan(),
                       *(OnTheClock(offset) for _ in range(QUICK_ROUNDS) for offset in QUICK_OFFSETS_S)]
            met = []
            for moment in moments:
                self.single(road, key)
                met.append(self.quick_second(road, key, second, moment))
            print(f"[quick] {trigger}: " + "; ".join(when for _, when in met), flush=True)
            self.assertEqual({how for how, _ in met}, {WHILE_THE_TOGGLE_RUNS, BEFORE_THE_PASTE, ONCE_THE_PASTE_BEGAN},
                             "every kind of second press came at least once")

    def single(self, road, key):
        text_before = road.entry_text()
        before = road.dictate(key=key)
        road.wait_idle(before)
        wait_until(lambda: road.entry_text() == text_before + DIGITS, 20, 0.1, message=f"{DIGITS} pasted")
        wait_until(lambda: "toggle-paste-succeeded" in road.flow_types()[before:], 20, 0.05,
                   message="the single dictation's paste to end")

    def quick_second(self, road, key, second, moment):
        """Returns how the press met the first dictation and a line that says when it came."""
        s = road.s
        moment.prepare(road)
        try:
            text_before, history_before, pastes_before, first, released = first_dictation(road, key)
            moment.wait(road, first, released)
            levels = len(s.events("main", "audio-level"))
            releases = len(s.events("main", "recording-released"))
            s.keydown(key)
            pressed_after = time.monotonic() - released

            # The first dictation's press and its release's stop are its two toggles; the third is this press's.
            def press_toggle():
                flow = road.flow()
                toggles = [i for i in range(first, len(flow)) if flow[i]["type"] == "toggle-requested"]
                if len(toggles) < 3:
                    return None
                outcome = next((flow[i]["type"] for i in range(toggles[2] + 1, len(flow)) if flow[i]["type"] in STARTS),
                               None)
                return (toggles[2], outcome) if outcome else None
            press, outcome = wait_until(press_toggle, 20, 0.02, message="the second press's toggle")
            how = (ONCE_THE_PASTE_BEGAN if "toggle-paste-started" in road.flow_types()[first:press]
                   else WHILE_THE_TOGGLE_RUNS if outcome != "toggle-start-recording" else BEFORE_THE_PASTE)
            when = f"{key} pressed {pressed_after:.2f} s after the first release, {how}"
            if moment.expected:
                self.assertEqual(how, moment.expected, f"the press came at its moment ({when})")

            if how == WHILE_THE_TOGGLE_RUNS:
                s.keyup(key)
                wait_until(lambda: len(s.events("main", "recording-released")) > releases, 10, 0.02,
                           message=f"the key's release ({when})")
                moment.let_go(road)
                road.wait_idle(first)
                wait_until(lambda: s.app_log().count("Paste into ") >= pastes_before + 1, 20, 0.1,
                           message=f"the first paste to finish ({when})")
                self.assertEqual(road.entry_text(), text_before + DIGITS, f"the first text alone, once ({when})")
                self.assertNotIn("recording-started", road.flow_types()[press:], f"the ignored press started nothing ({when})")
                self.assertEqual([text for _, text in road.history()[history_before:]], [DIGITS], when)
                return how, when
        finally:
            moment.let_go(road)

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

        flow = road.flow_types()
        started = flow.index("recording-started", press)
        stop = flow.index("toggle-stop-recording", press)
        # The page records events one task at a time: whatever the first text's delivery did after the
        # second recording took its number comes after that recording's start.
        self.assertEqual([t for t in flow[started:stop] if t in ("toggle-paste-started", "toggle-copy-started")], [],
                         f"nothing of the first text pasted or copied once the second recording had started ({when})")
        first_pasted = "toggle-paste-started" in flow[first:started]
        if how == ONCE_THE_PASTE_BEGAN:
            self.assertTrue(first_pasted, when)
        if moment.expected == BEFORE_THE_PASTE:
            events = road.flow()
            done = next(e["timestamp"] for e in events[first:] if e["type"] == "toggle-transcription-complete")
            # The flow's own checks give up after 3 s; the second recording starts well within them.
            when += f", its recording {(events[started]['timestamp'] - done) / 1000:.2f} s after the first text was done"
            self.assertFalse(first_pasted, f"the second recording started while the first text's check was held ({when})")
        expected = text_before + (DIGITS if first_pasted else "") + SECOND
        wait_until(lambda: s.app_log().count("Paste into ") >= pastes_before + 1 + first_pasted, 20, 0.1,
                   message=f"the pastes to finish ({when})")
        wait_until(lambda: road.entry_text() == expected, 20, 0.1,
                   message=f"{'both texts' if first_pasted else 'the second text'} once, in order ({when}); "
                           f"the entry: {road.entry_text()!r}")
        self.assertEqual([text for _, text in road.history()[history_before:]], [DIGITS, SECOND], when)
        self.assertNotIn("toggle-copy-started", road.flow_types()[first:], f"nothing copied in place of a paste ({when})")
        return how, when

    def test_a_second_shortcut_press_soon_after_the_first(self):
        self.dictate_quickly_again("shortcut", HOTKEY)

    def test_a_second_right_ctrl_press_soon_after_the_first(self):
        self.dictate_quickly_again("right_control", "Control_R")
