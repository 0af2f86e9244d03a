"""No microphone, a microphone unplugged mid-dictation, and a sound server that stops and comes
back: the real app under Xvfb with the PulseAudio virtual microphone, which the test unloads as a
user would pull the plug, and the session's own PulseAudio, which it ends and starts again."""

import glob
import os
import unittest

from harness import CommandError, E2ETestCase, Session, focus_main, present, wait_until
from test_dictation import DIGITS, HOTKEY, Road
from test_main_window import window_geometry

DISCONNECTED_TITLE = "Microphone disconnected"


def unplug_virtual_microphone(s):
    module = next(line.split()[0] for line in s.run(["pactl", "list", "short", "modules"]).stdout.splitlines()
                  if "module-virtual-source" in line)
    s.run(["pactl", "unload-module", module], check=True)


def recording_files(s):
    return glob.glob(os.path.join(s.data_dir, "recordings", "*.wav"))


def main_view(s):
    return s.eval("main", "const at = (q) => !!document.querySelector(q);"
                          "return at('[data-testid=onboarding-wizard]') ? 'wizard'"
                          " : at('[data-testid=signed-in-view]') ? 'signed in' : null")


def refused_dictation(s, road):
    """Taps the hotkey in the target window; returns the flow log's length before the tap and the
    error of the start the flow reports refused."""
    before = len(road.flow())
    road.focus_target()
    s.key(HOTKEY)
    failed = wait_until(lambda: [e for e in road.flow()[before:] if e["type"] == "recording-start-failed"],
                        10, 0.1, message="the refused start")
    return before, failed[0]["details"]["error"]


def snapshot_logged(s, since, microphone):
    """The program's record of a permission reading that differs from the one before, after the
    log's first `since` characters."""
    return f"permission snapshot: microphone={microphone}," in s.app_log()[since:]


class MicrophoneGone(E2ETestCase):
    def test_without_a_microphone_a_dictation_refuses_to_start(self):
        with Session(pulse=True, devcloud=True) as s:
            road = Road(self, s, "nomic@vumo.local", "realtime")
            unplug_virtual_microphone(s)
            # Only the speaker's monitor is left, and a monitor is no microphone.
            wait_until(lambda: s.invoke("main", "list_input_devices") == [], 10, 0.1, message="no input device")
            with self.assertRaises(CommandError) as refused:
                s.invoke("main", "start_recording", {})
            self.assertEqual(refused.exception.text, "No input device available")

            before, error = refused_dictation(s, road)
            self.assertEqual(error, "No input device available")
            wait_until(lambda: "No input device available" in s.eval("main", "return document.body.innerText"),
                       10, 0.1, message="the error in the main window")
            self.assertNotIn("recording-started", road.flow_types()[before:])
            self.assertFalse(s.invoke("main", "is_recording_active"))
            self.assertEqual(recording_files(s), [])
            self.assertEqual(road.entry_text(), "")

    def test_unplugging_mid_dictation_ends_it_with_the_notice_and_pastes_the_captured_speech(self):
        with Session(pulse=True, devcloud=True) as s:
            road = Road(self, s, "unplug@vumo.local", "realtime")
            before = len(road.flow())
            levels = len(s.events("main", "audio-level"))
            road.focus_target()
            # A tap: the recording runs hands-free until something stops it.
            s.key(HOTKEY)
            wait_until(lambda: "recording-started" in road.flow_types()[before:], 10, message="recording started")
            wait_until(lambda: len(s.events("main", "audio-level")) > levels, 10, 0.02, message="audio flowing")
            s.run(["paplay", "-d", "vsink", road.audio], check=True)
            played = len(s.events("main", "audio-level"))
            wait_until(lambda: len(s.events("main", "audio-level")) >= played + 10, 10, 0.02,
                       message="the end of the digits captured")
            self.assertTrue(s.invoke("main", "is_recording_active"))

            unplug_virtual_microphone(s)
            wait_until(lambda: "recording-device-disconnected" in road.flow_types()[before:], 10, 0.1,
                       message="the disconnect reaching the flow")
            shown = wait_until(lambda: [e for e in s.events("main", "transcription-notification-show")
                                        if e["payload"].get("title") == DISCONNECTED_TITLE], 10, 0.1,
                               message="the disconnect notice")
            message = shown[0]["payload"]["text"]
            self.assertIn("mic was disconnected", message)
            wait_until(lambda: message in s.eval("transcription-notification", "return document.body.innerText"),
                       10, 0.1, message="the notice in the notification window")
            if os.environ.get("VUMO_E2E_SCREENSHOTS"):
                s.screenshot(os.path.join(os.environ["VUMO_E2E_SCREENSHOTS"], "microphone-disconnected.png"))

            wait_until(lambda: road.entry_text() == DIGITS, 30, 0.1, message=f"{DIGITS} in the entry")
            road.wait_idle(before)
            self.assertFalse(s.invoke("main", "is_recording_active"))
            # The text lands before the paste step ends: it waits for the target's reads to settle.
            types = wait_until(lambda: (t := road.flow_types()[before:]) and "toggle-paste-succeeded" in t and t,
                               10, 0.1, message="the paste step's end")
            self.assertEqual(types.count("toggle-stop-recording"), 1, types)
            wait_until(lambda: [r for r in road.history() if r[1] == DIGITS], 10, 0.2, message="history entry")
            wait_until(lambda: not recording_files(s), 10, 0.2, message="recording files removed")
            self.assertIn("Audio input error: ", s.app_log())
            with self.assertRaises(CommandError) as idle:
                s.invoke("main", "stop_recording")
            self.assertEqual(idle.exception.text, "Not recording")

    def test_a_sound_server_that_stops_and_comes_back_keeps_the_signed_in_view_and_the_next_dictation_lands(self):
        with Session(pulse=True, devcloud=True) as s:
            road = Road(self, s, "comeback@vumo.local", "realtime")
            self.assertEqual(main_view(s), "signed in")
            wid = s.find_window("^VUMO Razuv$")
            self.assertEqual(window_geometry(s, wid)[2:4], (950, 700))

            # The test reads no statuses itself: each change the program records is the page's
            # reading, first as its window comes to the front, then its own once a second.
            mark = len(s.app_log())
            s.stop_pulse()
            focus_main(s)
            wait_until(lambda: snapshot_logged(s, mark, "Denied"), 20, 0.1, message="the page reading no sound server")
            gone = len(s.app_log())
            # A dictation while it is away is refused, and leaves nothing that holds up the next.
            self.assertEqual(refused_dictation(s, road)[1], "No input device available")
            self.assertFalse(s.invoke("main", "is_recording_active"))
            s.start_pulse()
            wait_until(lambda: snapshot_logged(s, gone, "Authorized"), 20, 0.1,
                       message="the page reading the sound server back")

            # The returning server is no new permission: no set-up guide, no restart asked for.
            wait_until(lambda: main_view(s) == "signed in", 10, 0.1, message="the signed-in view")
            self.assertEqual(window_geometry(s, wid)[2:4], (950, 700))
            self.assertFalse(present(s, "[data-testid=onboarding-wizard]"))
            self.assertFalse(s.windows().get("permission-restart-notification"))

            before = road.dictate()
            wait_until(lambda: road.entry_text() == DIGITS, 30, 0.1, message=f"{DIGITS} in the entry")
            road.wait_idle(before)
            self.assertEqual(main_view(s), "signed in")


if __name__ == "__main__":
    unittest.main()
