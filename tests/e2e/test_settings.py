"""The settings view in the real window: the hotkey recorder takes new keys pressed on the keyboard
(a shortcut and a single modifier) and the new key then dictates while the old one no longer
does; the microphone dialog lists the virtual microphone by its description with a live meter,
and the choice is used by the next recording; the interface language switches after the save.
Screenshots of the view in both languages are kept in a temporary folder named in the output."""

import json
import os
import subprocess
import tempfile
import time
import unittest

from harness import E2ETestCase, Session, choose_ui_language, wait_until
from test_dictation import FLOW_LOG_SCRIPT, make_dtmf_wav
from test_main_window import element_center, sign_in, window_geometry

EMAIL = "settings@example.com"
PRESS = "recording-toggle-requested"
CAPTURE = "recording-modifier-capture"
HOTKEY_BUTTON = "[data-setting=hotkey] button.hotkey"
MIC_BUTTON = "[data-setting=microphone] button.mic-picker-button"


def text_of(s, selector):
    return s.eval("main", "const el = document.querySelector(%s); return el ? el.innerText.trim() : null"
                  % json.dumps(selector))


def stored_settings(s):
    return s.eval("main", "return JSON.parse(localStorage.getItem('vumo-voice.settings') || '{}')")


def flow_types(s):
    return [e["type"] for e in s.eval("main", "return window.__flow || []")]


class SettingsViewTest(E2ETestCase):
    def click(self, s, selector):
        x, y = window_geometry(s, self.wid)[:2]
        cx, cy = element_center(s, selector)
        s.xdotool("mousemove", "--sync", str(x + cx), str(y + cy))
        s.xdotool("click", "1")

    def open_settings(self, s):
        # The trigger of a fresh installation, whatever the onboarding state says.
        s.eval("main", "localStorage.setItem('vumo-voice.settings', JSON.stringify({recordingTrigger: 'right_control'}));"
                       " window.__beforeReload = true; location.reload(); return true")
        wait_until(lambda: s.eval("main", "return !window.__beforeReload && document.readyState === 'complete'"
                                          " && !!window.__VUMO_IPC__"), 20, 0.1, message="the page after the reload")
        self.wid = s.activate("^VUMO Razuv$")
        sign_in(s, EMAIL)
        self.click(s, "[data-side-nav-item][data-view=settings]")
        wait_until(lambda: text_of(s, HOTKEY_BUTTON), 15, message="the settings view")
        s.eval("main", FLOW_LOG_SCRIPT)
        s.record_events("main", [PRESS, CAPTURE])

    def record(self, s, *keys, shown=None):
        """Clicks the faithful hotkey control and presses the keys while it captures, until the
        control shows `shown`: a press made before the page has the keyboard focus is repeated."""
        def attempt():
            if not s.eval("main", "return document.querySelector(%s).classList.contains('recording')"
                          % json.dumps(HOTKEY_BUTTON)):
                s.activate("^VUMO Razuv$")
                self.click(s, HOTKEY_BUTTON)
                wait_until(lambda: s.eval("main", "return document.querySelector(%s).classList.contains('recording')"
                                          % json.dumps(HOTKEY_BUTTON)), 10, message="the capture to start")
            s.key(*keys)
            if shown is None:
                return True
            try:
                return wait_until(lambda: text_of(s, HOTKEY_BUTTON) == shown, 3, message=shown)
            except TimeoutError:
                return False
        wait_until(attempt, 30, 0.2, message=f"the control to show {shown}")

    def captured_release(self, s, code, after):
        """Waits for the modifier listener to report the key's release: it reports a key only after
        it has handled it, so every dictation event of that press has arrived by then."""
        wait_until(lambda: any(e["payload"] == {"code": code, "active": False}
                               for e in s.events("main", CAPTURE)[after:]), 10, message=f"{code} released")

    def test_recording_a_shortcut_and_a_single_modifier(self):
        with Session(pulse=True, devcloud=True) as s:
            self.open_settings(s)
            self.assertEqual(text_of(s, HOTKEY_BUTTON), "Right Ctrl")

            self.record(s, "ctrl+alt+k", shown="Left Ctrl + Left Alt + K")
            wait_until(lambda: stored_settings(s).get("hotkey") == "Left Control+Left Option+K", 10,
                       message="the shortcut saved")
            self.assertEqual(stored_settings(s)["recordingTrigger"], "shortcut")

            # The old trigger no longer dictates: its press and release pass without a press event.
            presses, captures = len(s.events("main", PRESS)), len(s.events("main", CAPTURE))
            s.key("Control_R")
            self.captured_release(s, "ControlRight", captures)
            self.assertEqual(len(s.events("main", PRESS)), presses)

            # The new shortcut starts a dictation, and its release after a hold stops it.
            s.keydown("Control_L", "Alt_L", "k")
            s.wait_events("main", PRESS, presses + 1)
            wait_until(lambda: "recording-started" in flow_types(s), 15, message="a dictation to start")
            # Held as push-to-talk (a shorter press would be a tap, leaving a hands-free recording
            # running), then released; the next capture starts once that dictation has ended.
            time.sleep(0.5)
            s.keyup("k", "Alt_L", "Control_L")
            done = {"toggle-transcription-complete", "toggle-local-silence-skipped", "toggle-backend-noise-skipped",
                    "toggle-transcription-failed"}
            wait_until(lambda: done & set(flow_types(s)), 30, 0.1, message="the dictation to end")

            self.record(s, "Alt_R", shown="Right Alt")
            wait_until(lambda: stored_settings(s).get("recordingTrigger") == "right_option", 10,
                       message="the modifier trigger saved")
            wait_until(lambda: not s.eval("main", "return document.querySelector(%s).classList.contains('recording')"
                                          % json.dumps(HOTKEY_BUTTON)), 10, message="the capture to end")
            presses = len(s.events("main", PRESS))
            captures = len(s.events("main", CAPTURE))
            s.keydown("Alt_R")
            s.wait_events("main", PRESS, presses + 1)
            s.keyup("Alt_R")
            self.captured_release(s, "AltRight", captures)

    def test_microphone_dialog_meter_and_choice(self):
        with Session(pulse=True, devcloud=True) as s:
            self.open_settings(s)
            self.click(s, MIC_BUTTON)
            rows = wait_until(lambda: (lambda r: r if len(r) >= 2 else None)(s.eval(
                "main", "return [...document.querySelectorAll('[data-mic-option]')]"
                        ".map(b => [b.dataset.micOption, b.innerText.trim()])")), 15, message="the device rows")
            self.assertEqual(rows[0][0], "", "the automatic row comes first")
            self.assertIn("Virtual_Microphone", rows[0][1])
            self.assertIn(["Virtual_Microphone", "Virtual_Microphone"], [[r[0], r[1].split("\n")[0]] for r in rows])

            self.click(s, "[data-mic-option='Virtual_Microphone']")
            wait_until(lambda: stored_settings(s).get("microphoneDeviceLabel") == "Virtual_Microphone", 10,
                       message="the choice saved")
            wait_until(lambda: text_of(s, MIC_BUTTON) == "Virtual_Microphone", 10, message="the button names it")

            # Reopened, the chosen row's meter follows what plays into the virtual microphone.
            self.click(s, MIC_BUTTON)
            bars = "[data-mic-option='Virtual_Microphone'] .mic-level-bar"
            wait_until(lambda: s.eval("main", "return document.querySelectorAll(%s).length" % json.dumps(bars)) == 6,
                       10, message="the meter")
            tone = os.path.join(s.home, "tone.wav")
            make_dtmf_wav(tone, "1234567890")
            player = subprocess.Popen(["paplay", "-d", "vsink", tone], env=s.env)
            try:
                wait_until(lambda: max(s.eval("main", "return [...document.querySelectorAll(%s)]"
                                                      ".map(b => parseFloat(b.style.height))" % json.dumps(bars))) > 3,
                           15, 0.02, message="the meter to move")
            finally:
                player.wait(30)
            s.key("Escape")
            wait_until(lambda: not s.eval("main", "return !!document.querySelector('[data-mic-option]')"), 10,
                       message="the dialog to close")

            # The next recording, started with the default trigger, asks for the chosen microphone.
            before = len(s.eval("main", "return window.__flow"))
            s.keydown("Control_R")
            started = wait_until(lambda: [e for e in s.eval("main", "return window.__flow")[before:]
                                          if e["type"] == "recording-started"], 15, message="the recording")
            s.keyup("Control_R")
            self.assertEqual(started[0]["details"]["requestedDevice"], "Virtual_Microphone")
            self.assertEqual(started[0]["details"]["selectedDevice"], "Virtual_Microphone")

    def test_interface_language_switches_after_the_save(self):
        shots = tempfile.mkdtemp(prefix="vumo-settings-shots-")
        print(f"\nsettings screenshots in {shots}")
        with Session(pulse=True, devcloud=True) as s:
            self.open_settings(s)
            title = "[data-page-header] .vumo-page-header-title"
            self.assertEqual(text_of(s, title), "Settings")
            s.screenshot(os.path.join(shots, "settings-en.png"))
            choose_ui_language(s, "zh-TW")
            wait_until(lambda: text_of(s, title) == "設定", 10, message="the Traditional Chinese texts")
            self.assertEqual(stored_settings(s)["uiLocale"], "zh-TW")
            self.assertEqual(s.eval("main", "return localStorage.getItem('vumo-voice-ui-locale')"), "zh-TW")
            self.assertEqual(text_of(s, HOTKEY_BUTTON), "Right Ctrl")
            s.eval("main", "return new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))")
            s.screenshot(os.path.join(shots, "settings-zh-TW.png"))


if __name__ == "__main__":
    unittest.main()
