"""The stand-in's endpoints behind the main window's panels, on the wire: the overview computed from
the dictations it recognised, referral records, the caller's organisation with owner-only member
management, dictionaries with their limits, and dictation feedback as JSON and as multipart."""

import base64
import os
import unittest

from harness import DEVCLOUD, wait_until
from test_devcloud import StandIn, WebSocket, close_open_sockets, dtmf_pcm, multipart, wav_bytes


def form(fields, files=()):
    """multipart/form-data of text fields and (name, filename, content type, bytes) files, files first."""
    boundary = "panelsBoundary3"
    out = b""
    for name, filename, content_type, data in files:
        out += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{name}\"; filename=\"{filename}\"\r\n"
                f"Content-Type: {content_type}\r\n\r\n").encode() + data + b"\r\n"
    for name, value in fields:
        out += f"--{boundary}\r\nContent-Disposition: form-data; name=\"{name}\"\r\n\r\n{value}\r\n".encode()
    return out + f"--{boundary}--\r\n".encode(), f"multipart/form-data; boundary={boundary}"


FEEDBACK = {"message": "It heard 15 instead of 159", "transcriptText": "15", "entryCreatedAt": "2026-12-16T09:00:00.000Z",
            "appVersion": "1.3.3", "osVersion": "Mozilla/5.0 (X11; Linux x86_64)", "uiLocale": "en"}


@unittest.skipUnless(os.path.exists(DEVCLOUD), f"{DEVCLOUD} is not built")
class StandInPanelsTest(unittest.TestCase):
    def setUp(self):
        self.cloud = StandIn("--seed")
        self.addCleanup(self.cloud.stop)
        self.addCleanup(close_open_sockets)

    def as_user(self, email, **headers):
        token = self.cloud.sign_in(email)
        return lambda method, path, body=None, raw=None, **extra: self.cloud.call(
            method, path, body, raw=raw, headers=self.cloud.bearer(token, **headers, **extra))

    def upload(self, call, digits, dictionary_ids=()):
        body, content_type = multipart([("language", "en")] + [("dictionaryIds", str(i)) for i in dictionary_ids],
                                       wav_bytes(dtmf_pcm(digits)))
        return call("POST", "/api/v1/transcriptions", raw=body, **{"Content-Type": content_type})

    def test_overview_counts_the_recognised_dictations_and_their_dictionaries(self):
        c = self.cloud
        user = self.as_user("talker@example.com")
        self.assertEqual(self.upload(user, "159#", [3, 5])[1]["text"], "159#")
        self.assertEqual(self.upload(user, "42")[1]["text"], "42")
        self.assertEqual(self.upload(user, "")[1]["status"], "noise")  # silence: no dictation
        self.assertEqual(self.upload(user, "1", ["x"])[:2], (400, {"error": "dictionaryIds must be integers > 0"}))

        # One dictation over the relay, its stop carrying a dictionary.
        token = c.sign_in("talker@example.com")
        ws = WebSocket(c.relay_port)
        ws.send_json({"type": "start", "clientSessionId": "abc", "sampleRate": 16000, "token": token})
        self.assertEqual(ws.receive()[1]["type"], "ready")
        ws.send_binary(dtmf_pcm("7"))
        ws.send_json({"type": "stop", "dictionaryIds": [9]})
        self.assertEqual(ws.receive(), ("text", {"type": "stop_ack"}))
        self.assertEqual(ws.receive(), ("text", {"type": "final", "text": "7"}))
        ws.close()

        dictations = wait_until(lambda: (lambda d: d if len(d) == 4 else None)(
            c.call("GET", "/__test/dictations")[1]["dictations"]), 5, message="the relay dictation")
        self.assertEqual([(d["via"], d["chars"], d["dictionaryIds"]) for d in dictations],
                         [("upload", 4, [3, 5]), ("upload", 2, []), ("upload", 0, []), ("relay", 1, [9])])

        status, stats, _ = user("GET", "/api/v1/overview?period=all")
        self.assertEqual(status, 200)
        seconds = sum(d["seconds"] for d in dictations if d["chars"] > 0)
        self.assertEqual((stats["sessions"], stats["totalChars"], stats["avgCharsPerSession"]), (3, 7, 2))
        self.assertEqual(stats["avgCharsPerMin"], round(7 / (seconds / 60)))
        self.assertEqual(len(stats["dailyMinutes"]), 14)
        self.assertAlmostEqual(stats["dailyMinutes"][-1], seconds / 60, places=2)
        self.assertEqual(stats["dailyMinutes"][:-1], [0] * 13)
        self.assertEqual(stats["streak"], {"current": 1, "best": 1})
        self.assertEqual(stats["savedMinutes"], round(max(0, 7 / 40 - seconds / 60), 1))
        milestones = {m["id"]: (m["state"], m["current"], m["target"]) for m in stats["milestones"]}
        self.assertEqual(milestones["first-dictation"], ("earned", 3, 1))
        self.assertEqual(milestones["streak-14"], ("progress", 1, 14))
        self.assertEqual(milestones["chars-50k"], ("progress", 7, 50000))
        for period in ("week", "month"):
            self.assertEqual(user("GET", f"/api/v1/overview?period={period}")[1]["sessions"], 3, period)
        self.assertEqual(user("GET", "/api/v1/overview?period=year")[:2],
                         (400, {"error": "period must be week, month or all"}))

        # Another account, and another context of the same account, start from nothing.
        quiet = self.as_user("quiet@example.com")("GET", "/api/v1/overview")[1]
        self.assertEqual((quiet["sessions"], quiet["totalChars"], quiet["streak"]), (0, 0, {"current": 0, "best": 0}))
        self.assertEqual({m["state"] for m in quiet["milestones"]}, {"locked"})
        c.call("POST", "/__test/accounts", {"email": "talker@example.com", "organization": {"key": "org-t"}})
        self.assertEqual(user("GET", "/api/v1/overview", **{"X-Active-Context": "org-t"})[1]["sessions"], 0)
        self.assertEqual(c.call("GET", "/api/v1/overview")[0], 401)

    def test_referral_record_of_the_caller(self):
        c = self.cloud
        user = self.as_user("friend@example.com")
        status, first, _ = user("GET", "/api/v1/referral")
        self.assertEqual(status, 200)
        self.assertRegex(first["code"], r"^[A-Z2-9]{8}$")
        self.assertEqual(first["shareUrl"], f"http://localhost:5426/?ref={first['code']}")
        self.assertEqual((first["enabled"], first["referredCount"], first["qualifiedCount"], first["totalEarnedTwd"]),
                         (True, 0, 0, 0))
        self.assertEqual(user("GET", "/api/v1/referral")[1]["code"], first["code"])
        self.assertNotEqual(self.as_user("else@example.com")("GET", "/api/v1/referral")[1]["code"], first["code"])
        c.call("POST", "/__test/referral", {"email": "friend@example.com", "referredCount": 1500, "qualifiedCount": 3,
                                            "totalEarnedTwd": 300, "enabled": False})
        later = user("GET", "/api/v1/referral")[1]
        self.assertEqual((later["enabled"], later["referredCount"], later["qualifiedCount"], later["totalEarnedTwd"]),
                         (False, 1500, 3, 300))

    def test_organization_views_and_owner_only_member_management(self):
        c = self.cloud
        owner = self.as_user("demo@vumo.local", **{"X-Active-Context": "org-demo"})
        c.call("POST", "/__test/accounts", {"email": "mate@example.com", "organization": {"key": "org-demo"}})
        mate = self.as_user("mate@example.com", **{"X-Active-Context": "org-demo"})
        loner = self.as_user("loner@example.com")

        self.assertEqual(loner("GET", "/api/v1/organizations/me")[:2], (200, {"organization": None}))
        member_view = mate("GET", "/api/v1/organizations/me")[1]
        self.assertEqual(member_view["organization"]["name"], "Demo Team")
        self.assertEqual(member_view["membership"]["status"], "active")
        self.assertNotIn("seatUsage", member_view)

        view = owner("GET", "/api/v1/organizations/me")[1]
        self.assertEqual(view["organization"]["id"], "org-demo")
        self.assertIn("seatUsage", view)
        self.assertEqual([(m["email"], m["role"], m["status"]) for m in view["members"]],
                         [("demo@vumo.local", "owner", "active"), ("mate@example.com", "member", "active")])

        members = "/api/v1/organizations/org-demo/members"
        status, invited, _ = owner("POST", members, {"email": "  New@Example.com "})
        self.assertEqual((status, invited["member"]["email"], invited["member"]["status"]), (201, "new@example.com", "invited"))
        refusals = [
            (owner, "POST", members, {"email": "new@example.com"}, 409, "already invited"),
            (owner, "POST", members, {"email": "mate@example.com"}, 409, "already a member"),
            (owner, "POST", members, {"email": "nope"}, 400, "Enter a valid email address."),
            (owner, "POST", members, {"email": "a@b.co", "role": "owner"}, 400, "expected {\"email\": text}"),
            (mate, "POST", members, {"email": "sneak@example.com"}, 403, "only the organization's owner can manage members"),
            (loner, "POST", members, {"email": "sneak@example.com"}, 403, "only the organization's owner can manage members"),
            (mate, "DELETE", f"{members}/{invited['member']['id']}", None, 403,
             "only the organization's owner can manage members"),
            (owner, "DELETE", f"{members}/{view['members'][0]['id']}", None, 400, "the owner cannot be removed"),
            (owner, "DELETE", f"{members}/inv-999", None, 404, "not_found"),
        ]
        for who, method, path, body, status, error in refusals:
            self.assertEqual(who(method, path, body)[:2], (status, {"error": error}), (method, path, body))
        listed = owner("GET", "/api/v1/organizations/me")[1]["members"]
        self.assertEqual([(m["email"], m["status"]) for m in listed],
                         [("demo@vumo.local", "active"), ("mate@example.com", "active"), ("new@example.com", "invited")])

        self.assertEqual(owner("DELETE", f"{members}/{invited['member']['id']}")[0], 204)
        self.assertEqual(owner("DELETE", f"{members}/{listed[1]['id']}")[0], 204)
        self.assertEqual([m["email"] for m in owner("GET", "/api/v1/organizations/me")[1]["members"]], ["demo@vumo.local"])
        # The removed member's workspace is gone for them.
        self.assertEqual(mate("GET", "/api/v1/organizations/me")[:2], (403, {"error": "active_context_forbidden"}))

    def test_dictionaries_are_per_account_with_limits_enforced(self):
        alice, bob = self.as_user("alice@example.com"), self.as_user("bob@example.com")
        status, created, _ = alice("POST", "/api/v1/dictionaries", {"name": "  Design ", "description": " UI words "})
        self.assertEqual((status, created["name"], created["description"], created["entryCount"]), (201, "Design", "UI words", 0))
        did = created["id"]
        base = f"/api/v1/dictionaries/{did}"
        self.assertEqual(alice("POST", f"{base}/entries", {"term": " Figma "})[0], 201)
        self.assertEqual(alice("POST", f"{base}/entries", {"term": "figma"})[0], 201)
        refusals = [
            ("POST", f"{base}/entries", {"term": "Figma"}, 409, "This term is already in the dictionary."),
            ("POST", f"{base}/entries", {"term": "   "}, 400, "term is required"),
            ("POST", f"{base}/entries", {"term": "x" * 41}, 400, "term must be at most 40 characters"),
            ("POST", "/api/v1/dictionaries", {"name": " "}, 400, "name is required"),
            ("POST", "/api/v1/dictionaries", {"name": "字" * 31}, 400, "name must be at most 30 characters"),
            ("POST", "/api/v1/dictionaries", {"name": "ok", "description": "d" * 61}, 400,
             "description must be at most 60 characters"),
            ("PUT", base, {"name": "", "description": ""}, 400, "name is required"),
            ("GET", "/api/v1/dictionaries/abc", None, 404, "not_found"),
        ]
        for method, path, body, status, error in refusals:
            self.assertEqual(alice(method, path, body)[:2], (status, {"error": error}), (method, path, body))
        # Forty CJK characters are forty characters, not 120 bytes.
        self.assertEqual(alice("POST", f"{base}/entries", {"term": "詞" * 40})[0], 201)

        one = alice("GET", base)[1]
        self.assertEqual([e["term"] for e in one["entries"]], ["Figma", "figma", "詞" * 40])
        self.assertEqual(alice("GET", "/api/v1/dictionaries")[1][0]["entryCount"], 3)
        updated = alice("PUT", base, {"name": "Design 2", "description": ""})[1]
        self.assertEqual((updated["name"], updated["description"]), ("Design 2", ""))

        # Bob sees none of it and can change none of it.
        self.assertEqual(bob("GET", "/api/v1/dictionaries")[1], [])
        for method, path, body in [("GET", base, None), ("PUT", base, {"name": "mine"}), ("DELETE", base, None),
                                   ("POST", f"{base}/entries", {"term": "x"}),
                                   ("DELETE", f"{base}/entries/{one['entries'][0]['id']}", None)]:
            self.assertEqual(bob(method, path, body)[0], 404, (method, path))

        # The 201st term is refused whatever the client believes.
        for i in range(3, 200):
            self.assertEqual(alice("POST", f"{base}/entries", {"term": f"t{i}"})[0], 201)
        self.assertEqual(alice("POST", f"{base}/entries", {"term": "one too many"})[:2],
                         (409, {"error": "Dictionary term limit reached."}))
        self.assertEqual(alice("DELETE", f"{base}/entries/{one['entries'][0]['id']}")[0], 204)
        self.assertEqual(alice("POST", f"{base}/entries", {"term": "fits again"})[0], 201)

        self.assertEqual(alice("DELETE", base)[0], 204)
        self.assertEqual(alice("GET", base)[0], 404)
        self.assertEqual(alice("GET", "/api/v1/dictionaries")[1], [])

    def test_dictation_feedback_as_json_and_as_multipart_with_audio(self):
        c = self.cloud
        user = self.as_user("critic@example.com")
        self.assertEqual(user("POST", "/api/v1/dictation-feedback", FEEDBACK)[0], 201)
        wav = wav_bytes(dtmf_pcm("15"))
        body, content_type = form(list(FEEDBACK.items()), [("audio", "vumo-dictation-abc.wav", "audio/wav", wav)])
        self.assertEqual(user("POST", "/api/v1/dictation-feedback", raw=body, **{"Content-Type": content_type})[0], 201)

        bad_form, bad_type = form(list(FEEDBACK.items()), [("audio", "clip.wav", "audio/wav", b"not a wav")])
        refusals = [
            ({**FEEDBACK, "message": "  "}, None, "message is required"),
            ({k: v for k, v in FEEDBACK.items() if k != "uiLocale"}, None, "uiLocale is required"),
            ({**FEEDBACK, "appVersion": 3}, None, "appVersion must be a text"),
            ({**FEEDBACK, "extra": "x"}, None, "unexpected field extra"),
            (None, (bad_form, bad_type), "audio must be a WAV file"),
        ]
        for json_body, raw, error in refusals:
            got = (user("POST", "/api/v1/dictation-feedback", json_body) if raw is None else
                   user("POST", "/api/v1/dictation-feedback", raw=raw[0], **{"Content-Type": raw[1]}))
            self.assertEqual(got[:2], (400, {"error": error}), error)

        stored = c.call("GET", "/__test/feedback")[1]["feedback"]
        self.assertEqual([f["kind"] for f in stored], ["json", "multipart"])
        self.assertEqual(stored[0]["fields"], [list(pair) for pair in FEEDBACK.items()])
        self.assertIsNone(stored[0]["audio"])
        self.assertEqual([name for name, _ in stored[1]["fields"]], ["audio"] + list(FEEDBACK))
        audio = stored[1]["audio"]
        self.assertEqual((audio["filename"], audio["contentType"]), ("vumo-dictation-abc.wav", "audio/wav"))
        self.assertEqual(base64.b64decode(audio["base64"]), wav)
        self.assertEqual(stored[1]["email"], "critic@example.com")


if __name__ == "__main__":
    unittest.main()
