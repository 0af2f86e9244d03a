"""The local cloud stand-in on its own, as the program meets it on the wire: sign-in codes, bearer
tokens, organisation contexts, the forced-update answer, CORS preflights, the transcription upload
and the voice relay WebSocket. Audio is made here: DTMF digits the stand-in's decoder hears."""

import base64
import io
import json
import math
import os
import shutil
import socket
import sqlite3
import struct
import subprocess
import tempfile
import time
import unittest
import urllib.error
import urllib.request
import wave


from harness import DEVCLOUD, free_port, wait_until

CLIENT_INFO = "desktop/linux-x86_64/1.3.3"
DTMF = {"1": (697, 1209), "2": (697, 1336), "3": (697, 1477), "4": (770, 1209), "5": (770, 1336),
        "6": (770, 1477), "7": (852, 1209), "8": (852, 1336), "9": (852, 1477), "*": (941, 1209),
        "0": (941, 1336), "#": (941, 1477)}


def dtmf_pcm(digits, rate=16000, tone=0.12, gap=0.08):
    """16-bit little-endian mono PCM of the digits, with silence around each tone."""
    samples = [0] * int(rate * gap)
    for d in digits:
        low, high = DTMF[d]
        samples += [int(9000 * (math.sin(2 * math.pi * low * i / rate) + math.sin(2 * math.pi * high * i / rate)))
                    for i in range(int(rate * tone))]
        samples += [0] * int(rate * gap)
    return struct.pack("<%dh" % len(samples), *samples)


def wav_bytes(pcm, rate=16000):
    out = io.BytesIO()
    with wave.open(out, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(pcm)
    return out.getvalue()


OPEN_SOCKETS = []


def close_open_sockets():
    while OPEN_SOCKETS:
        OPEN_SOCKETS.pop().close()


class WebSocket:
    """A minimal client (RFC 6455) for the relay: masked frames out, text/binary/close in."""

    def __init__(self, port, path="/?client_session_id=abc"):
        self.sock = socket.create_connection(("127.0.0.1", port), 5)
        OPEN_SOCKETS.append(self.sock)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += self.sock.recv(1)
        assert head.startswith(b"HTTP/1.1 101"), head

    def _send(self, opcode, payload):
        mask = os.urandom(4)
        n = len(payload)
        header = bytes([0x80 | opcode])
        header += bytes([0x80 | n]) if n < 126 else (bytes([0x80 | 126]) + struct.pack(">H", n) if n < 65536
                                                      else bytes([0x80 | 127]) + struct.pack(">Q", n))
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload)))

    def send_json(self, message):
        self._send(1, json.dumps(message).encode())

    def send_binary(self, data):
        self._send(2, data)

    def close(self, code=1000, reason=b"completed"):
        """The closing handshake as a browser does it: send close, await the echo, end the TCP stream."""
        try:
            self._send(8, struct.pack(">H", code) + reason)
            while self.receive()[0] != "close":
                pass
        except (OSError, ConnectionError):
            pass
        self.sock.close()

    def _read(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise ConnectionError("closed")
            data += chunk
        return data

    def receive(self, timeout=5):
        """("text", dict) | ("binary", bytes) | ("close", code)."""
        self.sock.settimeout(timeout)
        b0, b1 = self._read(2)
        n = b1 & 0x7F
        if n == 126:
            n = struct.unpack(">H", self._read(2))[0]
        elif n == 127:
            n = struct.unpack(">Q", self._read(8))[0]
        payload = self._read(n)
        opcode = b0 & 0x0F
        if opcode == 1:
            return "text", json.loads(payload)
        if opcode == 8:
            return "close", struct.unpack(">H", payload[:2])[0] if len(payload) >= 2 else None
        return "binary", payload


class StandIn:
    def __init__(self, *args):
        self.home = tempfile.mkdtemp(prefix="vumo-devcloud-")
        self.api_port, self.relay_port = free_port(), free_port()
        self.state = os.path.join(self.home, "state.db")
        self.log = open(os.path.join(self.home, "devcloud.log"), "wb")
        self.args = args
        self._start()

    def _start(self):
        self.proc = subprocess.Popen([DEVCLOUD, "--api-port", str(self.api_port), "--relay-port",
                                      str(self.relay_port), "--state", self.state, "--test-endpoints", *self.args],
                                     stdout=self.log, stderr=subprocess.STDOUT)
        wait_until(lambda: socket.create_connection(("127.0.0.1", self.api_port), 0.2).close() or True, 10,
                   message="the stand-in")

    def restart(self, edit_state=None):
        """A new stand-in process on the same state file, after `edit_state` (a sqlite3 connection) has
        changed the file while none ran."""
        self.proc.terminate()
        self.proc.wait(5)
        if edit_state:
            with sqlite3.connect(self.state) as db:
                edit_state(db)
            db.close()
        self._start()

    def stop(self):
        self.proc.terminate()
        self.proc.wait(5)
        self.log.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def call(self, method, path, body=None, headers=None, raw=None):
        data = raw if raw is not None else (None if body is None else json.dumps(body).encode())
        all_headers = {"Content-Type": "application/json", "Client-Info": CLIENT_INFO}
        all_headers.update(headers or {})
        request = urllib.request.Request(f"http://localhost:{self.api_port}{path}", data=data, method=method,
                                         headers={k: v for k, v in all_headers.items() if v is not None})
        try:
            with urllib.request.urlopen(request, timeout=15) as answer:
                text = answer.read().decode()
                return answer.status, (json.loads(text) if text else None), dict(answer.headers)
        except urllib.error.HTTPError as e:
            text = e.read().decode()
            return e.code, (json.loads(text) if text else None), dict(e.headers)

    def sign_in(self, email="user@example.com"):
        self.call("POST", "/api/v1/auth/otp/request", {"email": email, "purpose": "login"})
        code = self.call("GET", f"/__test/otp?email={email}")[1]["code"]
        status, session, _ = self.call("POST", "/api/v1/auth/otp/verify", {"email": email, "code": code,
                                                                            "purpose": "login"})
        assert status == 200, session
        return session["token"]["value"]

    def bearer(self, token, **extra):
        return dict({"Authorization": f"Bearer {token}"}, **extra)


@unittest.skipUnless(os.path.exists(DEVCLOUD), f"{DEVCLOUD} is not built")
class StandInRestTest(unittest.TestCase):
    def setUp(self):
        self.cloud = StandIn("--seed", "--minimum-version", "1.3.0")
        self.addCleanup(self.cloud.stop)

    def test_one_time_codes(self):
        c = self.cloud
        status, body, _ = c.call("POST", "/api/v1/auth/otp/request", {"email": "a@b.co", "purpose": "login"})
        self.assertEqual((status, body["sent"]), (200, True))
        code = c.call("GET", "/__test/otp?email=a@b.co")[1]["code"]
        self.assertRegex(code, r"^\d{6}$")
        with open(os.path.join(c.home, "devcloud.log")) as f:
            self.assertIn(f"sign-in code for a@b.co: {code}", f.read())
        wrong = "000000" if code != "000000" else "111111"
        cases = [
            ({"email": "not-an-address", "purpose": "login"}, "/api/v1/auth/otp/request", 400, "Enter a valid email address."),
            ({"email": "a@b.co", "purpose": "other"}, "/api/v1/auth/otp/request", 400, "unsupported purpose"),
            ({"email": "x@b.co", "code": code, "purpose": "login"}, "/api/v1/auth/otp/verify", 400,
             "This code has expired. Please request a new code."),
        ] + [({"email": "a@b.co", "code": wrong, "purpose": "login"}, "/api/v1/auth/otp/verify", 400,
              "Invalid code. Please check it and try again.")] * 4 + [
            ({"email": "a@b.co", "code": wrong, "purpose": "login"}, "/api/v1/auth/otp/verify", 429,
             "Too many attempts. Please request a new code."),
            # After too many attempts even the right code is gone.
            ({"email": "a@b.co", "code": code, "purpose": "login"}, "/api/v1/auth/otp/verify", 400,
             "This code has expired. Please request a new code."),
        ]
        for body, path, status, error in cases:
            got = c.call("POST", path, body)
            self.assertEqual((got[0], got[1]), (status, {"error": error}), body)

    def test_tokens_contexts_and_refusals(self):
        c = self.cloud
        token = c.sign_in("member@example.com")
        c.call("POST", "/__test/accounts", {"email": "member@example.com",
                                            "organization": {"key": "org-1", "name": "One", "isDefault": True}})
        status, me, _ = c.call("GET", "/api/v1/auth/me", headers=c.bearer(token))
        self.assertEqual((status, me["user"]["email"]), (200, "member@example.com"))
        contexts = c.call("GET", "/api/v1/organizations/contexts", headers=c.bearer(token))[1]["contexts"]
        self.assertEqual([(x["key"], x["mode"], x["isDefault"]) for x in contexts],
                         [("personal", "personal", False), ("org-1", "team", True)])
        refusals = [
            ({}, 401, {"error": "unauthorized"}),
            ({"Authorization": "Bearer vdc_unknown"}, 401, {"error": "unauthorized"}),
            (c.bearer(token, **{"X-Active-Context": "org-demo"}), 403, {"error": "active_context_forbidden"}),
            (c.bearer(token, **{"Client-Info": "desktop/linux-x86_64/1.2.9"}), 426, None),
            # Not a build's Client-Info (versions have three parts): the gate, as the policy, lets it be.
            (c.bearer(token, **{"Client-Info": "desktop/linux-x86_64/1.2.9.1"}), 200, None),
        ]
        for headers, status, body in refusals:
            got = c.call("GET", "/api/v1/voice-usage/me", headers=headers)
            self.assertEqual(got[0], status, headers)
            if body:
                self.assertEqual(got[1], body)
        update = c.call("GET", "/api/v1/voice-usage/me", headers=c.bearer(token, **{"Client-Info": "desktop/linux-x86_64/1.2.9"}))[1]
        self.assertEqual(update["code"], "desktop_update_required")
        for key in ("minimumSupportedVersion", "title", "message"):
            self.assertIsInstance(update[key], str)

        usage = c.call("GET", "/api/v1/voice-usage/me", headers=c.bearer(token, **{"X-Active-Context": "org-1"}))[1]
        self.assertEqual((usage["sttMode"], usage["context"]), ("realtime", "org-1"))
        c.call("POST", "/__test/accounts", {"email": "member@example.com", "sttMode": "batch"})
        self.assertEqual(c.call("GET", "/api/v1/voice-usage/me", headers=c.bearer(token))[1]["sttMode"], "batch")

        prefs = c.call("PUT", "/api/v1/auth/preferences", {"allowUsageLogging": False}, headers=c.bearer(token))
        self.assertEqual((prefs[0], prefs[1]["user"]["allowUsageLogging"]), (200, False))

        c.call("POST", "/__test/accounts", {"email": "member@example.com", "deactivated": True})
        self.assertEqual(c.call("GET", "/api/v1/auth/me", headers=c.bearer(token))[:2],
                         (403, {"error": "Account deactivated"}))
        c.call("POST", "/__test/accounts", {"email": "member@example.com", "deactivated": False})
        self.assertEqual(c.call("DELETE", "/api/v1/auth/logout", headers=c.bearer(token))[0], 204)
        self.assertEqual(c.call("GET", "/api/v1/auth/me", headers=c.bearer(token))[0], 401)

        # Only hashes of tokens are kept.
        with sqlite3.connect(c.state) as db:
            dump = "\n".join(db.iterdump())
        self.assertNotIn(token, dump)

    def test_version_policy(self):
        c = self.cloud
        cases = [("desktop/linux-x86_64/1.3.3", "allow"), ("desktop/linux-x86_64/1.2.9", "block"),
                 ("desktop/linux-x86_64/1.2.9.1", "allow"), ("desktop/linux-x86_64/1.2", "allow")]
        for client_info, decision in cases:
            status, policy, _ = c.call("GET", "/api/v1/desktop/version-policy", headers={"Client-Info": client_info})
            self.assertEqual((status, policy["decision"], policy["minimumSupportedVersion"]), (200, decision, "1.3.0"))
            self.assertIsInstance(policy["title"], str)
            self.assertIsInstance(policy["message"], str)

    def test_power_profiles_per_context_and_detected_apps(self):
        c = self.cloud
        token = c.sign_in("rules@example.com")
        c.call("POST", "/__test/accounts", {"email": "rules@example.com", "organization": {"key": "org-r"}})
        dictionary = c.call("POST", "/api/v1/dictionaries", {"name": "Code words"}, headers=c.bearer(token))[1]
        rule = {"name": "Code", "sortOrder": 2, "description": None, "isEnabled": True, "isDefault": False,
                "appTriggers": [{"appName": "Editor", "bundleId": "org.editor", "sortOrder": 0}],
                "websiteDomains": ["github.com"], "dictionaryIds": [dictionary["id"]],
                "overrides": {"language": "en", "pasteAfterTranscription": None}}
        status, created, _ = c.call("POST", "/api/v1/power-profiles", rule, headers=c.bearer(token))
        self.assertEqual((status, created["name"], created["sortOrder"]), (201, "Code", 2))
        pid = created["id"]
        listed = c.call("GET", "/api/v1/power-profiles", headers=c.bearer(token))[1]
        self.assertEqual(listed, [dict(rule, id=pid)])
        self.assertEqual(c.call("GET", "/api/v1/power-profiles", headers=c.bearer(token, **{"X-Active-Context": "org-r"}))[1], [])
        updated = c.call("PUT", f"/api/v1/power-profiles/{pid}", dict(rule, name="Code 2", sortOrder=9), headers=c.bearer(token))[1]
        self.assertEqual((updated["name"], updated["sortOrder"]), ("Code 2", 2))
        invalid = [({**rule, "name": ""}, "name is required"),
                   ({**rule, "dictionaryIds": [0]}, "dictionaryIds must be integers > 0"),
                   ({**rule, "overrides": {"language": "en"}}, "overrides.pasteAfterTranscription must be a boolean or null")]
        for body, error in invalid:
            self.assertEqual(c.call("POST", "/api/v1/power-profiles", body, headers=c.bearer(token))[:2], (400, {"error": error}))
        self.assertEqual(c.call("DELETE", f"/api/v1/power-profiles/{pid}", headers=c.bearer(token))[0], 204)
        self.assertEqual(c.call("DELETE", f"/api/v1/power-profiles/{pid}", headers=c.bearer(token))[0], 404)

        body, content_type = multipart([("language", "en"), ("appName", "Editor"), ("bundleId", "org.editor")],
                                       wav_bytes(dtmf_pcm("1")))
        c.call("POST", "/api/v1/transcriptions", raw=body, headers=c.bearer(token, **{"Content-Type": content_type}))
        self.assertEqual(c.call("GET", "/api/v1/detected-apps", headers=c.bearer(token))[1],
                         [{"appName": "Editor", "bundleId": "org.editor"}])

    def test_cors_preflight_grants_the_client_headers(self):
        c = self.cloud
        status, _, headers = c.call("OPTIONS", "/api/v1/auth/me", headers={
            "Origin": "vumo://localhost", "Access-Control-Request-Method": "GET",
            "Access-Control-Request-Headers": "authorization,client-info,x-active-context,content-type,x-other",
            "Content-Type": None, "Client-Info": None})
        self.assertEqual(status, 204)
        self.assertEqual(headers["Access-Control-Allow-Origin"], "vumo://localhost")
        self.assertEqual(headers["Access-Control-Allow-Headers"],
                         "authorization, client-info, x-active-context, content-type")

    def test_test_endpoints_are_off_without_the_flag(self):
        plain = StandIn()
        self.addCleanup(plain.stop)
        self.assertEqual(plain.call("GET", "/__test/otp?email=a@b.co")[0], 404)


def multipart(fields, audio):
    boundary = "vumoBoundary7"
    out = b""
    for name, value in fields:
        out += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{name}\"\r\n\r\n{value}\r\n").encode()
    out += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"audio\"; filename=\"recording-1.wav\"\r\n"
            "Content-Type: audio/wav\r\n\r\n").encode() + audio + f"\r\n--{boundary}--\r\n".encode()
    return out, f"multipart/form-data; boundary={boundary}"


@unittest.skipUnless(os.path.exists(DEVCLOUD), f"{DEVCLOUD} is not built")
class StandInRecognitionTest(unittest.TestCase):
    def setUp(self):
        self.cloud = StandIn()
        self.addCleanup(self.cloud.stop)
        self.addCleanup(close_open_sockets)
        self.token = self.cloud.sign_in()

    def upload(self, audio, fields=(("language", "zh"),), headers=None):
        body, content_type = multipart(list(fields), audio)
        return self.cloud.call("POST", "/api/v1/transcriptions", raw=body,
                               headers=self.cloud.bearer(self.token, **{"Content-Type": content_type}, **(headers or {})))

    def test_upload_hears_digits_or_the_scripted_text(self):
        c = self.cloud
        cases = [
            ("digits", wav_bytes(dtmf_pcm("159#")), None, (200, {"status": "ok", "text": "159#"})),
            ("silence", wav_bytes(b"\0\0" * 16000), None, (200, {"status": "noise", "text": ""})),
            ("digits at 48 kHz", wav_bytes(dtmf_pcm("42", 48000), 48000), None, (200, {"status": "ok", "text": "42"})),
            ("scripted", wav_bytes(dtmf_pcm("1")), "hello world", (200, {"status": "ok", "text": "hello world"})),
            ("not a wav", b"RIFFjunk", None, (400, {"error": "audio must be 16-bit PCM WAV"})),
        ]
        for name, audio, script, expected in cases:
            if script:
                c.call("POST", "/__test/transcripts", {"text": script})
            self.assertEqual(self.upload(audio)[:2], expected, name)
        self.upload(wav_bytes(dtmf_pcm("7")), fields=[("language", "en"), ("dictionaryIds", "3"), ("dictionaryIds", "5")],
                    headers={"X-Vumo-Streaming-Fallback-Reason": "closed_before_final"})
        last = c.call("GET", "/__test/requests")[1]["requests"][-1]
        self.assertEqual(last["fallbackReason"], "closed_before_final")
        self.assertEqual([f.get("value") for f in last["form"] if f["name"] == "dictionaryIds"], ["3", "5"])

    def test_upload_of_speech_with_pocketsphinx(self):
        if not shutil.which("espeak-ng") or not shutil.which("sox"):
            self.skipTest("espeak-ng or sox missing")
        spoken = os.path.join(self.cloud.home, "spoken.wav")
        speech = os.path.join(self.cloud.home, "speech.wav")
        subprocess.run(["espeak-ng", "-v", "en-us", "-s", "140", "-w", spoken, "hello world"], check=True)
        subprocess.run(["sox", spoken, "-r", "16000", "-b", "16", "-c", "1", speech], check=True)
        # A noise heard first (no tones in it, so the speech recognizer hears it) must not change how
        # the speech after it is heard: the decoder once carried what it learnt from one to the next.
        noise = os.path.join(self.cloud.home, "noise.wav")
        subprocess.run(["sox", "-n", "-r", "16000", "-b", "16", "-c", "1", noise, "synth", "2", "whitenoise",
                        "vol", "0.8"], check=True)
        with open(noise, "rb") as f:
            self.upload(f.read(), fields=[("language", "en")])
        with open(speech, "rb") as f:
            status, answer, _ = self.upload(f.read(), fields=[("language", "en")])
        with open(os.path.join(self.cloud.home, "devcloud.log")) as f:
            if "speech recognition: pocketsphinx, models" not in f.read():
                self.skipTest("the stand-in was built without pocketsphinx or its English models")
        self.assertEqual((status, answer["status"]), (200, "ok"))
        self.assertIn("hello", answer["text"])

    def start(self, ws, token=None, rate=16000):
        ws.send_json({"type": "start", "clientSessionId": "abc", "capabilities": ["stop_ack_v1"], "sampleRate": rate,
                      "language": "zh", "token": token or self.token})

    def test_relay_streams_and_answers_stop_with_ack_and_final(self):
        ws = WebSocket(self.cloud.relay_port)
        self.start(ws)
        self.assertEqual(ws.receive(), ("text", {"type": "ready", "capabilities": ["stop_ack_v1"]}))
        pcm = dtmf_pcm("25") + b"\0\0" * 16000 + dtmf_pcm("80")
        for i in range(0, len(pcm), 3200):
            ws.send_binary(pcm[i:i + 3200])
        # A partial after the first whole second, and no final before stop.
        self.assertEqual(ws.receive(), ("text", {"type": "partial", "text": "25"}))
        with self.assertRaises(socket.timeout):
            ws.receive(timeout=0.3)
        ws.send_json({"type": "stop", "language": "zh"})
        self.assertEqual(ws.receive(), ("text", {"type": "stop_ack"}))
        self.assertEqual(ws.receive(), ("text", {"type": "final", "text": "2580"}))
        ws.close()
        session = wait_until(lambda: (lambda s: s if "closeCode" in s[-1] else None)(
            self.cloud.call("GET", "/__test/relay-sessions")[1]["sessions"]), 5, message="the session record")[-1]
        self.assertEqual((session["clientSessionIdInUrl"], session["bytes"], session["closeCode"]),
                         ("abc", len(pcm), 1000))
        self.assertFalse("token" in session["start"])

    def test_relay_refuses_what_breaks_the_protocol(self):
        c = self.cloud
        cases = [
            ("unknown token", lambda ws: self.start(ws, token="vdc_nope"), "unauthorized"),
            ("another session id", lambda ws: ws.send_json({"type": "start", "clientSessionId": "xyz", "sampleRate": 16000,
                                                            "token": self.token}),
             "clientSessionId does not match the connection"),
            ("audio before start", lambda ws: ws.send_binary(b"\0\0"), "audio before ready"),
            ("odd frame", lambda ws: (self.start(ws), ws.receive(), ws.send_binary(b"\0\0\0")),
             "invalid audio frame: 16-bit PCM needs an even byte count"),
            ("stop before ready", lambda ws: ws.send_json({"type": "stop"}), "stop before ready"),
            ("not JSON", lambda ws: ws._send(1, b"{nope"), "invalid message"),
        ]
        for name, act, message in cases:
            ws = WebSocket(c.relay_port)
            act(ws)
            self.assertEqual(ws.receive(), ("text", {"type": "error", "message": message}), name)
            self.assertEqual(ws.receive()[0], "close", name)

    def test_relay_failure_switches(self):
        c = self.cloud
        pcm = dtmf_pcm("9")

        def run(mode):
            c.call("POST", "/__test/relay-mode", {"mode": mode, "slowFinalMs": 400})
            ws = WebSocket(c.relay_port)
            self.start(ws)
            if mode == "no_ready":
                with self.assertRaises(socket.timeout):
                    ws.receive(timeout=0.5)
                return
            self.assertEqual(ws.receive()[1]["type"], "ready")
            ws.send_binary(pcm)
            ws.send_json({"type": "stop"})
            self.assertEqual(ws.receive(), ("text", {"type": "stop_ack"}))
            return ws.receive()

        self.assertIsNone(run("no_ready"))
        self.assertEqual(run("error"), ("text", {"type": "error", "message": "recognition failed"}))
        self.assertEqual(run("close_before_final"), ("close", 1011))
        self.assertEqual(run("slow_final"), ("text", {"type": "final", "text": "9"}))
        self.assertEqual(run("normal"), ("text", {"type": "final", "text": "9"}))


if __name__ == "__main__":
    unittest.main()
