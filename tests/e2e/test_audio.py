"""Recording from a real PulseAudio server: a null sink with a virtual source as the microphone,
fed with a 1 kHz sine and speech, recorded through the real bridge into the two WAV files."""

import base64
import math
import os
import struct
import subprocess
import time
import unittest
import wave

from harness import CommandError, E2ETestCase, Session


def read_wav(path):
    with wave.open(path, "rb") as w:
        frames = w.readframes(w.getnframes())
        return w.getframerate(), w.getnchannels(), w.getsampwidth(), list(struct.unpack("<%dh" % (len(frames) // 2), frames))


def zero_crossing_frequency(samples, rate):
    ups = sum(1 for a, b in zip(samples, samples[1:]) if a < 0 <= b)
    return ups * rate / len(samples)


class AudioCapture(E2ETestCase):
    def test_records_the_virtual_microphone(self):
        with Session(pulse=True) as s:
            sine = os.path.join(s.home, "sine.wav")
            speech = os.path.join(s.home, "speech.wav")
            subprocess.run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "16", sine, "synth", "2", "sine", "1000",
                            "vol", "0.5"], check=True)
            subprocess.run(["espeak-ng", "-w", speech, "this recording goes into two files"], check=True)
            played_secs = 2.0
            with wave.open(speech) as w:
                played_secs += w.getnframes() / w.getframerate()

            devices = s.invoke("main", "list_input_devices")
            self.assertIn({"name": "Virtual_Microphone", "is_default": True}, devices)
            self.assertNotIn("Monitor of Virtual_Speaker", [d["name"] for d in devices])
            source_rate = int(next(field[:-2] for line in s.run(["pactl", "list", "short", "sources"]).stdout.splitlines()
                                   if line.split()[1] == "vmic" for field in line.split() if field.endswith("Hz")))

            s.record_events("main", ["audio-level", "audio-pcm-frame"])
            opened = time.monotonic()
            started = s.invoke("main", "start_recording", {"streamPcm": True, "deviceName": " virtual_microphone "})
            self.assertEqual(started, {"sample_rate": 16000, "requested_device": "virtual_microphone",
                                       "selected_device": "Virtual_Microphone", "used_fallback": False})
            with self.assertRaises(CommandError) as again:
                s.invoke("main", "start_recording", {})
            self.assertEqual(again.exception.text, "Already recording")
            self.assertTrue(s.invoke("main", "is_recording_active"))
            # The virtual source takes a moment to deliver after the stream opens; a user likewise
            # speaks once the level moves.
            s.wait_events("main", "audio-level")

            s.run(["paplay", "-d", "vsink", sine], check=True)
            s.run(["paplay", "-d", "vsink", speech], check=True)
            # The end of the speech is captured once 300 ms more have come.
            played = len(s.events("main", "audio-level"))
            s.wait_events("main", "audio-level", played + 3)
            result = s.invoke("main", "stop_recording")
            open_secs = time.monotonic() - opened
            self.assertFalse(s.invoke("main", "is_recording_active"))

            raw_rate, raw_channels, raw_width, raw = read_wav(result["raw_file_path"])
            rate, channels, width, processed = read_wav(result["file_path"])
            self.assertEqual((raw_rate, raw_channels, raw_width), (source_rate, 1, 2))
            self.assertEqual((rate, channels, width), (16000, 1, 2))
            self.assertEqual(result["sample_rate"], 16000)
            duration = len(raw) / raw_rate
            self.assertAlmostEqual(result["duration_secs"], duration, places=3)
            self.assertGreaterEqual(duration, played_secs)
            self.assertLessEqual(duration, open_secs, "no more audio than the recording was open for")
            self.assertLess(abs(len(processed) / 16000 - duration), 0.01)

            # The sine arrives first; a second of it, past its onset, in the processed file.
            onset = next(i for i, v in enumerate(processed) if abs(v) > 3000)
            window = processed[onset + 3200: onset + 3200 + 16000]
            self.assertLess(abs(zero_crossing_frequency(window, 16000) - 1000), 5)
            rms = math.sqrt(sum(v * v for v in window) / len(window)) / 32767
            self.assertAlmostEqual(rms, 0.5 / math.sqrt(2), delta=0.05)

            # One level per 100 ms of captured audio.
            levels = s.events("main", "audio-level")
            self.assertLessEqual(abs(len(levels) - duration * 10), 2)
            self.assertTrue(any(e["payload"]["rms"] > 0.2 for e in levels))

            frames = s.events("main", "audio-pcm-frame")
            sequences = [e["payload"]["sequence"] for e in frames]
            self.assertEqual(sequences, list(range(len(frames))))
            self.assertEqual(result["final_pcm_frame_sequence"], len(frames))
            self.assertEqual(result["last_pcm_sequence"], len(frames))
            pcm = b"".join(base64.b64decode(e["payload"]["data"]) for e in frames)
            pcm += base64.b64decode(result["final_pcm_frame"])
            self.assertEqual(list(struct.unpack("<%dh" % (len(pcm) // 2), pcm)), processed)

            # The virtual source sits on no bus, so it is not the built-in microphone.
            lid = s.invoke("main", "get_lid_mic_state")
            self.assertEqual(set(lid), {"clamshellClosed", "defaultInputIsBuiltIn"})
            self.assertIs(lid["defaultInputIsBuiltIn"], False)
            self.assertIn(lid["clamshellClosed"], (None, True, False))
            self.assertIsNone(s.invoke("main", "log_recording_diagnostics",
                                       {"reason": "no-signal\nforged", "durationSecs": 1.234, "isSilent": True}))
            self.assertIsNone(s.invoke("main", "log_voice_relay_diagnostics", {"event": {
                "eventType": "final_received", "occurredAtMs": 1, "clientSessionId": "3f2504e0-4f89-41d3-9a0c-0305e82c3301",
                "elapsedMs": 2, "connectAttempt": 1, "framesSent": 0, "bytesSent": 0, "bufferedAmount": 0,
                "maxBufferedAmount": 0, "pendingFrames": 0}}))
            with self.assertRaises(CommandError) as refused:
                s.invoke("main", "log_voice_relay_diagnostics", {"event": {
                    "eventType": "partial", "occurredAtMs": 1, "clientSessionId": "x", "elapsedMs": 2,
                    "connectAttempt": 1, "framesSent": 0, "bytesSent": 0, "bufferedAmount": 0,
                    "maxBufferedAmount": 0, "pendingFrames": 0}})
            self.assertEqual(refused.exception.text, "unsupported voice relay diagnostic event")
            log = s.app_log()
            self.assertIn("recording_diagnostics: DROPPED as silent — reason=no-signal\\nforged duration_secs=1.23 "
                          "peak_db=None", log)
            self.assertIn("voice_relay_diagnostics: event=final_received "
                          "client_session_id=3f2504e0-4f89-41d3-9a0c-0305e82c3301 connect_attempt=1 ", log)

            # The web UI reads and deletes the files; nothing outside the recordings is reachable.
            data = s.invoke("main", "read_recording_file", {"filePath": result["file_path"]})
            self.assertEqual(len(data), os.path.getsize(result["file_path"]))
            with self.assertRaises(CommandError) as outside:
                s.invoke("main", "read_recording_file", {"filePath": "/etc/passwd"})
            self.assertEqual(outside.exception.text, "Failed to read recording file: not a recording file")
            for path in (result["file_path"], result["raw_file_path"]):
                self.assertIsNone(s.invoke("main", "delete_recording_file", {"filePath": path}))
                self.assertFalse(os.path.exists(path))

    def test_cancel_and_an_unplugged_microphone(self):
        with Session(pulse=True) as s:
            s.record_events("main", ["audio-level"])
            s.invoke("main", "start_recording", {})
            s.wait_events("main", "audio-level")
            self.assertIsNone(s.invoke("main", "cancel_recording"))
            self.assertEqual(os.listdir(os.path.join(s.data_dir, "recordings")), [])

            missing = s.invoke("main", "start_recording", {"deviceName": "Nobody's Headset"})
            self.assertEqual(missing["used_fallback"], True)
            self.assertEqual(missing["selected_device"], "Virtual_Microphone")
            s.wait_events("main", "audio-level", count=len(s.events("main", "audio-level")) + 5)
            # Unloading the virtual source unplugs the microphone the stream was opened on.
            module = next(line.split()[0] for line in s.run(["pactl", "list", "short", "modules"]).stdout.splitlines()
                          if "module-virtual-source" in line)
            s.record_events("main", ["recording-device-disconnected"])
            s.run(["pactl", "unload-module", module], check=True)
            # The recording ends by itself; the next stop answers what was captured.
            s.wait_events("main", "recording-device-disconnected")
            self.assertFalse(s.invoke("main", "is_recording_active"))
            result = s.invoke("main", "stop_recording")
            self.assertGreaterEqual(result["duration_secs"], 0.5)
            self.assertTrue(os.path.exists(result["raw_file_path"]))
            self.assertIn("Audio input error: ", s.app_log())

            with self.assertRaises(CommandError) as idle:
                s.invoke("main", "stop_recording")
            self.assertEqual(idle.exception.text, "Not recording")


if __name__ == "__main__":
    unittest.main()
