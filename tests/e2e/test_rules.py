"""Per-application rules: the stand-in's rule and detected-application endpoints on the wire, and the
rules applied to real dictations in the real window (an application rule that turns pasting off,
a rule that attaches a dictionary, the default rule)."""

import json
import os
import unittest

from harness import DEVCLOUD, wait_until
from test_devcloud import StandIn, WebSocket, close_open_sockets, dtmf_pcm, multipart, wav_bytes

RULE = {"name": "Mail", "description": None, "isEnabled": True, "isDefault": False,
        "appTriggers": [{"appName": "Mail", "bundleId": "org.gnome.Evolution", "sortOrder": 0}],
        "websiteDomains": ["mail.example.com"], "dictionaryIds": [3, 1],
        "overrides": {"language": None, "pasteAfterTranscription": False}}


@unittest.skipUnless(os.path.exists(DEVCLOUD), f"{DEVCLOUD} is not built")
class StandInRulesTest(unittest.TestCase):
    def setUp(self):
        self.cloud = StandIn()
        self.addCleanup(self.cloud.stop)
        self.addCleanup(close_open_sockets)
        self.token = self.cloud.sign_in("rules@example.com")
        self.cloud.call("POST", "/__test/accounts", {"email": "rules@example.com", "organization": {"key": "org-r"}})

    def call(self, method, path, body=None, context=None, token=None):
        extra = {"X-Active-Context": context} if context else {}
        return self.cloud.call(method, path, body, headers=self.cloud.bearer(token or self.token, **extra))[:2]

    def test_bodies_are_read_as_strictly_as_the_client_reads_a_rule(self):
        cases = [
            ([1, 2], "expected a JSON object"),
            ({k: v for k, v in RULE.items() if k != "description"}, "description must be a text or null"),
            (dict(RULE, sortOrder=-1), "sortOrder must be an integer >= 0"),
            (dict(RULE, isDefault="no"), "isDefault must be a boolean"),
            (dict(RULE, appTriggers=[{"appName": "Mail", "bundleId": "x"}]), "each app trigger needs appName, bundleId and sortOrder"),
            (dict(RULE, websiteDomains=[7]), "websiteDomains must be texts"),
            (dict(RULE, dictionaryIds=[2.5]), "dictionaryIds must be integers > 0"),
            (dict(RULE, overrides={"pasteAfterTranscription": None}), "overrides.language must be a text or null"),
            (dict(RULE, overrides={"language": None, "pasteAfterTranscription": None, "enhancementMode": "loud"}),
             "overrides.enhancementMode must be faithful, formatted or null"),
        ]
        for body, error in cases:
            with self.subTest(error=error):
                self.assertEqual(self.call("POST", "/api/v1/power-profiles", body), (400, {"error": error}))
        status, _, _ = self.cloud.call("POST", "/api/v1/power-profiles", raw=b"{not json",
                                       headers=self.cloud.bearer(self.token))
        self.assertEqual(status, 400)
        self.assertEqual(self.call("GET", "/api/v1/power-profiles"), (200, []))

    def test_rules_are_kept_per_account_and_context_with_their_own_keys_only(self):
        status, created = self.call("POST", "/api/v1/power-profiles", dict(RULE, sortOrder=3, extra="dropped",
                                    appTriggers=[dict(RULE["appTriggers"][0], icon="x")]))
        self.assertEqual(status, 201)
        rid = created["id"]
        self.assertEqual(created, dict(RULE, id=rid, sortOrder=3))
        self.assertEqual(self.call("GET", "/api/v1/power-profiles"), (200, [created]))
        self.assertEqual(self.call("GET", "/api/v1/power-profiles", context="org-r"), (200, []))
        # Another context and another account cannot change or remove it.
        self.assertEqual(self.call("PUT", f"/api/v1/power-profiles/{rid}", RULE, context="org-r")[0], 404)
        other = self.cloud.sign_in("other@example.com")
        self.assertEqual(self.call("DELETE", f"/api/v1/power-profiles/{rid}", token=other)[0], 404)

        # An update replaces the rule but never its order.
        status, updated = self.call("PUT", f"/api/v1/power-profiles/{rid}",
                                    dict(RULE, name="Mail 2", description="", sortOrder=0))
        self.assertEqual((status, updated), (200, dict(RULE, id=rid, name="Mail 2", description="", sortOrder=3)))

        # One default per context.
        default = dict(RULE, name="Default", isDefault=True, appTriggers=[], websiteDomains=[])
        self.assertEqual(self.call("POST", "/api/v1/power-profiles", default)[0], 201)
        self.assertEqual(self.call("POST", "/api/v1/power-profiles", default),
                         (409, {"error": "another profile is already the default"}))
        self.assertEqual(self.call("PUT", f"/api/v1/power-profiles/{rid}", dict(RULE, isDefault=True))[0], 409)
        self.assertEqual(self.call("POST", "/api/v1/power-profiles", default, context="org-r")[0], 201)

        self.assertEqual(self.call("DELETE", f"/api/v1/power-profiles/{rid}"), (204, None))
        self.assertEqual([r["name"] for r in self.call("GET", "/api/v1/power-profiles")[1]], ["Default"])

    def test_detected_apps_are_the_applications_seen_in_this_users_dictations(self):
        body, content_type = multipart([("appName", "Terminal"), ("bundleId", "org.gnome.Terminal")],
                                       wav_bytes(dtmf_pcm("1")))
        self.cloud.call("POST", "/api/v1/transcriptions", raw=body,
                        headers=self.cloud.bearer(self.token, **{"Content-Type": content_type}))
        # A streamed dictation in the team context names its application at start and at stop.
        ws = WebSocket(self.cloud.relay_port)
        ws.send_json({"type": "start", "clientSessionId": "abc", "sampleRate": 16000, "token": self.token,
                      "activeContext": "org-r", "bundleId": "org.mozilla.firefox"})
        self.assertEqual(ws.receive()[1]["type"], "ready")
        ws.send_binary(dtmf_pcm("2"))
        ws.send_json({"type": "stop", "appName": "Firefox"})
        while ws.receive()[1].get("type") != "final":
            pass
        ws.close()

        self.assertEqual(self.call("GET", "/api/v1/detected-apps"),
                         (200, [{"appName": "Terminal", "bundleId": "org.gnome.Terminal"}]))
        self.assertEqual(self.call("GET", "/api/v1/detected-apps", context="org-r"),
                         (200, [{"appName": "Firefox", "bundleId": "org.mozilla.firefox"}]))
        other = self.cloud.sign_in("other@example.com")
        self.assertEqual(self.call("GET", "/api/v1/detected-apps", token=other), (200, []))
        self.assertEqual(self.call("POST", "/api/v1/detected-apps", {})[0], 405)


if __name__ == "__main__":
    unittest.main()
