"""The dictation road end to end on one machine: the real app under Xvfb, a PulseAudio virtual
microphone fed with DTMF digits made by sox, the local cloud stand-in recognising them, the real
hotkey grab driven from the display's own keyboard device, and a GTK window with a text entry as
the target application."""

import glob
import json
import os
import sqlite3
import subprocess
import time
import unittest
import urllib.request

from harness import BUILD_DIR, E2ETestCase, Session, sign_in, wait_until

# A target application: a window whose text entry has the focus ("entry"), one whose focus is on a
# button ("button"), or one whose entry has the focus but ignores the paste keys and so never reads
# the clipboard ("deaf"); the entry's text is kept in its report file.
TARGET = os.path.join(BUILD_DIR, "e2e_entry_window")

HERE = os.path.dirname(os.path.abspath(__file__))
DIGITS = "4172"
DTMF = {"1": (697, 1209), "2": (697, 1336), "3": (697, 1477), "4": (770, 1209), "5": (770, 1336),
        "6": (770, 1477), "7": (852, 1209), "8": (852, 1336), "9": (852, 1477), "0": (941, 1336)}
HOTKEY = "ctrl+shift+space"
CLIPBOARD_BEFORE = "kept on the clipboard"
TAIL_HOLD_S = 0.3

FLOW_LOG_SCRIPT = """
window.__flow = window.__flow || [];
if (!window.__flowListening) {
  window.__flowListening = true;
  window.addEventListener('vumo-recording-flow-event', (e) => window.__flow.push(e.detail));
}
return true;
"""


def make_dtmf_wav(path, digits, tone_s=0.25, gap_s=0.15, lead_s=0.4):
    """Digits as DTMF tones with silence around them, 16 kHz mono 16-bit."""
    work = os.path.dirname(path)
    parts = []
    lead = os.path.join(work, "lead.wav")
    subprocess.run(["sox", "-n", "-r", "16000", "-c", "1", "-b", "16", lead, "trim", "0", str(lead_s)], check=True)
    parts.append(lead)
    for i, digit in enumerate(digits):
        low, high = DTMF[digit]
        tone = os.path.join(work, f"tone{i}.wav")
        subprocess.run(["sox", "-n", "-r", "16000", "-c", "1", "-b", "16", tone, "synth", str(tone_s), "sine", str(low),
                        "synth", str(tone_s), "sine", "mix", str(high), "gain", "-3"], check=True)
        gap = os.path.join(work, f"gap{i}.wav")
        subprocess.run(["sox", "-n", "-r", "16000", "-c", "1", "-b", "16", gap, "trim", "0", str(gap_s)], check=True)
        parts += [tone, gap]
    subprocess.run(["sox", *parts, path], check=True)
    return path


class Cloud:
    """The stand-in's REST API and its test endpoints."""

    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"

    def call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as response:
            text = response.read().decode()
            return json.loads(text) if text else None

    def account(self, email, stt_mode):
        return self.call("POST", "/__test/accounts", {"email": email, "sttMode": stt_mode})

    def otp(self, email):
        return self.call("GET", "/__test/otp?email=" + urllib.request.quote(email))["code"]

    def relay_mode(self, mode):
        self.call("POST", "/__test/relay-mode", {"mode": mode})

    def requests(self):
        return self.call("GET", "/__test/requests")["requests"]

    def relay_sessions(self):
        return self.call("GET", "/__test/relay-sessions")["sessions"]


def use_settings(s, settings):
    """Stores a settings record in the main page and reloads it, so the page starts from it."""
    s.eval("main", "localStorage.setItem('vumo-voice.settings', %s); window.__beforeReload = true;"
                   " location.reload(); return true" % json.dumps(json.dumps(settings)))
    wait_until(lambda: s.eval("main", "return !window.__beforeReload && document.readyState === 'complete'"
                                      " && !!window.__VUMO_IPC__"), 20, 0.1, message="the main page after the reload")


class Road:
    """One signed-in application with a target window, driven as a user would."""

    def __init__(self, test, session, email, stt_mode, target="entry", trigger="shortcut"):
        self.test = test
        self.s = session
        self.cloud = Cloud(session.api_port)
        self.email = email
        self.cloud.account(email, stt_mode)
        self.audio = make_dtmf_wav(os.path.join(session.home, "digits.wav"), DIGITS)
        self.out = os.path.join(session.home, "entry.txt")
        if trigger is not None:
            self._use_trigger(trigger)
        self._sign_in()
        self.watch()
        self._start_target(target)

    # ---- set-up ----
    def watch(self):
        """Starts the flow log and the event records in the main page; again after a restart."""
        self.s.eval("main", FLOW_LOG_SCRIPT)
        self.s.record_events("main", ["transcription-notification-show", "audio-level"])

    def _use_trigger(self, trigger):
        # "shortcut": a fixed, grabbed shortcut; a modifier trigger's name ("right_control"): the
        # fresh installation's kind of trigger, whatever the onboarding state chose; None: nothing
        # stored, the profile dictates with what it was given.
        settings = {"recordingTrigger": "shortcut", "hotkey": "CommandOrControl+Shift+Space"} \
            if trigger == "shortcut" else {"recordingTrigger": trigger}
        use_settings(self.s, settings)

    def _sign_in(self):
        sign_in(self.s, self.email)
        time.sleep(1.0)  # the settings load registers the shortcut

    def _start_target(self, target):
        if not os.path.exists(TARGET):
            raise unittest.SkipTest(f"{TARGET} is not built")
        extra = {"button": ["--button-only"], "deaf": ["--ignore-paste"]}.get(target, [])
        self.target = self.s._spawn([TARGET, "--title", "Dictation Target", "--report", self.out, *extra])
        wait_until(lambda: self.s.run(["xdotool", "search", "--name", "^Dictation Target$"]).stdout.strip(), 10,
                   message="target window")
        self.focus_target()

    def focus_target(self):
        self.s.activate("^Dictation Target$")
        time.sleep(0.3)

    # ---- observations ----
    def set_clipboard(self, text):
        subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=text.encode(), env=self.s.env, check=True)
        wait_until(lambda: self.clipboard() == text, 10, 0.05, message="the clipboard set")

    def clipboard(self):
        return self.s.run(["xclip", "-selection", "clipboard", "-o"]).stdout

    def entry_text(self):
        try:
            with open(self.out) as f:
                return f.read()
        except OSError:
            return ""

    def flow(self):
        return self.s.eval("main", "return window.__flow || []")

    def flow_types(self):
        return [e["type"] for e in self.flow()]

    def history(self):
        path = os.path.join(self.s.data_dir, "vumo-history.db")
        if not os.path.exists(path):
            return []
        with sqlite3.connect(path) as db:
            return db.execute("SELECT id, text FROM transcription_history ORDER BY created_at").fetchall()

    def audio_path(self, entry_id):
        return os.path.join(self.s.data_dir, "dictation-audio", entry_id + ".wav")

    # ---- the dictation ----
    def dictate(self, speak=True, key=HOTKEY):
        """Holds the hotkey, plays the digits into the microphone once the capture delivers audio,
        releases; returns the flow log length before the dictation."""
        self.focus_target()
        before = self.hold(key)
        self.speak(self.audio if speak else None)
        self.s.keyup(key)
        return before

    def hold(self, key=HOTKEY):
        """Presses the hotkey and keeps it down until its recording has started and audio flows;
        returns the flow log length before the press."""
        before = len(self.flow())
        levels = len(self.s.events("main", "audio-level"))
        self.s.keydown(key)
        wait_until(lambda: "recording-started" in [e["type"] for e in self.flow()[before:]], 10,
                   message="recording started")
        wait_until(lambda: len(self.s.events("main", "audio-level")) > levels, 10, 0.02, message="audio flowing")
        return before

    def speak(self, audio):
        """Plays the sound file into the microphone (two seconds of silence for None); returns once
        the capture has delivered its end and a little more."""
        if audio:
            # paplay returns when the sound has been played, and the capture goes on until it has
            # delivered more buffers, so the end of the sound is recorded.
            self.s.run(["paplay", "-d", "vsink", audio], check=True)
            played = len(self.s.events("main", "audio-level"))
            wait_until(lambda: len(self.s.events("main", "audio-level")) >= played + 10, 10, 0.02,
                       message="the end of the digits captured")
        else:
            held = len(self.s.events("main", "audio-level"))
            wait_until(lambda: len(self.s.events("main", "audio-level")) >= held + 20, 20, 0.05,
                       message="two seconds of silence captured")
        time.sleep(TAIL_HOLD_S)

    def wait_idle(self, before, timeout=30):
        done = {"toggle-transcription-complete", "toggle-local-silence-skipped", "toggle-backend-noise-skipped",
                "toggle-transcription-failed"}
        return wait_until(lambda: [e for e in self.flow()[before:] if e["type"] in done], timeout, 0.1,
                          message="the dictation to finish")


def road_session():
    return Session(pulse=True, devcloud=True)


class DictationRoadTest(E2ETestCase):
    def assert_in_history_with_audio(self, road, text):
        rows = wait_until(lambda: [r for r in road.history() if r[1] == text], 10, 0.2, message="history entry")
        self.assertTrue(os.path.exists(road.audio_path(rows[-1][0])), "the entry keeps its audio")
        recordings = glob.glob(os.path.join(road.s.data_dir, "recordings", "*.wav"))
        wait_until(lambda: not glob.glob(os.path.join(road.s.data_dir, "recordings", "*.wav")), 10, 0.2,
                   message=f"recording files removed (left: {recordings})")

    def test_streaming_dictation_pastes_into_the_focused_entry(self):
        with road_session() as s:
            road = Road(self, s, "stream@vumo.local", "realtime")
            road.set_clipboard(CLIPBOARD_BEFORE)
            before = road.dictate()
            wait_until(lambda: road.entry_text() == DIGITS, 20, 0.1, message=f"{DIGITS} in the entry")
            road.wait_idle(before)
            self.assert_in_history_with_audio(road, DIGITS)
            wait_until(lambda: road.clipboard() == CLIPBOARD_BEFORE, 10, 0.2, message="clipboard restored")
            sessions = road.cloud.relay_sessions()
            self.assertEqual(len(sessions), 1, sessions)
            uploads = [r for r in road.cloud.requests() if r["path"] == "/api/v1/transcriptions"]
            self.assertEqual(uploads, [], "a streamed dictation is not uploaded")
            types = road.flow_types()[before:]
            self.assertIn("toggle-paste-succeeded", types)

    def test_upload_account_uploads_the_recording(self):
        with road_session() as s:
            road = Road(self, s, "upload@vumo.local", "batch")
            road.set_clipboard(CLIPBOARD_BEFORE)
            before = road.dictate()
            wait_until(lambda: road.entry_text() == DIGITS, 30, 0.1, message=f"{DIGITS} in the entry")
            road.wait_idle(before)
            self.assert_in_history_with_audio(road, DIGITS)
            self.assertEqual(road.cloud.relay_sessions(), [])
            uploads = [r for r in road.cloud.requests() if r["path"] == "/api/v1/transcriptions"]
            self.assertEqual(len(uploads), 1)
            self.assertEqual(uploads[0]["fallbackReason"], "")
            self.assertTrue(uploads[0]["hasBearer"])
            wait_until(lambda: road.clipboard() == CLIPBOARD_BEFORE, 10, 0.2, message="clipboard restored")

    def test_failing_relay_falls_back_to_the_upload(self):
        with road_session() as s:
            road = Road(self, s, "relayfail@vumo.local", "realtime")
            road.cloud.relay_mode("close_before_final")
            before = road.dictate()
            wait_until(lambda: road.entry_text() == DIGITS, 30, 0.1, message=f"{DIGITS} in the entry")
            road.wait_idle(before)
            uploads = [r for r in road.cloud.requests() if r["path"] == "/api/v1/transcriptions"]
            self.assertEqual(len(uploads), 1)
            self.assertEqual(uploads[0]["fallbackReason"], "closed_before_final")
            self.assertIn("streaming-fallback-to-batch", road.flow_types()[before:])
            self.assert_in_history_with_audio(road, DIGITS)

    def test_without_a_focused_field_the_text_is_copied_and_shown(self):
        with road_session() as s:
            road = Road(self, s, "copy@vumo.local", "realtime", target="button")
            road.set_clipboard(CLIPBOARD_BEFORE)
            before = road.dictate()
            road.wait_idle(before)
            wait_until(lambda: road.clipboard() == DIGITS, 10, 0.2, message="the text on the clipboard")
            shown = s.wait_events("main", "transcription-notification-show", 1, 10)
            self.assertIn(DIGITS, json.dumps(shown[-1]["payload"]))
            types = road.flow_types()[before:]
            self.assertIn("toggle-copy-succeeded", types)
            self.assertNotIn("toggle-paste-started", types)

    def test_a_paste_the_target_never_reads_is_copied_and_shown(self):
        with road_session() as s:
            road = Road(self, s, "deaf@vumo.local", "realtime", target="deaf")
            road.set_clipboard(CLIPBOARD_BEFORE)
            before = road.dictate()
            # Not polled on the clipboard meanwhile: a read by xclip would be a read of the paste.
            wait_until(lambda: "toggle-copy-succeeded" in road.flow_types()[before:], 20, 0.2,
                       message="the copy after the paste that did not land")
            types = road.flow_types()[before:]
            self.assertIn("toggle-paste-started", types)
            self.assertNotIn("toggle-paste-succeeded", types)
            self.assertEqual(road.clipboard(), DIGITS)
            shown = s.wait_events("main", "transcription-notification-show", 1, 10)
            self.assertIn(DIGITS, json.dumps(shown[-1]["payload"]))
            self.assertEqual(road.entry_text(), "")

    def test_silent_recording_is_dropped_with_its_notice(self):
        with road_session() as s:
            road = Road(self, s, "silent@vumo.local", "realtime")
            before = road.dictate(speak=False)
            road.wait_idle(before)
            types = road.flow_types()[before:]
            self.assertIn("toggle-local-silence-skipped", types)
            notice = wait_until(lambda: [e for e in road.flow()[before:] if e["type"] == "toggle-local-silence-notice"],
                                20, 0.1, message="the silent-recording notice")
            self.assertEqual(notice[0]["details"]["noticeKind"], "no-signal")
            wait_until(lambda: [e for e in road.flow()[before:] if e["type"] == "toggle-notification-shown"
                                and e["details"].get("mode") == "passive"], 20, 0.1, message="the notice shown")
            s.wait_events("main", "transcription-notification-show", 1, 10)
            time.sleep(1.0)
            self.assertEqual(road.entry_text(), "")
            self.assertEqual(road.history(), [])
            self.assertNotIn("toggle-paste-started", road.flow_types()[before:])


if __name__ == "__main__":
    unittest.main()
