"""Per-application rules: the stand-in's rule and detected-application endpoints on the wire, and the
rules applied to real dictations in the real window (an application rule that turns pasting off,
a rule that attaches a dictionary, the default rule)."""

import json
import os
import subprocess
import time
import unittest
import urllib.request

from harness import BUILD_DIR, DEVCLOUD, E2ETestCase, wait_until
from test_devcloud import StandIn, WebSocket, close_open_sockets, dtmf_pcm, multipart, wav_bytes
from test_dictation import CLIPBOARD_BEFORE, DIGITS, Cloud, Road, road_session

FIXTURE = os.path.join(BUILD_DIR, "e2e_entry_window")
SCREENSHOTS = os.environ.get("RULES_SCREENSHOTS")

RULE = {"name": "Mail", "description": None, "isEnabled": True, "isDefault": False,
        "appTriggers": [{"appName": "Mail", "bundleId": "org.gnome.Evolution", "sortOrder": 0}],
        "websiteDomains": ["mail.example.com"], "dictionaryIds": [],
        "overrides": {"language": None, "pasteAfterTranscription": False}}


@unittest.skipUnless(os.path.exists(DEVCLOUD), f"{DEVCLOUD} is not built")
class StandInRulesTest(unittest.TestCase):
    def setUp(self):
        self.cloud = StandIn()
        self.addCleanup(self.cloud.stop)
        self.addCleanup(close_open_sockets)
        self.token = self.cloud.sign_in("rules@example.com")
        self.cloud.call("POST", "/__test/accounts", {"email": "rules@example.com", "organization": {"key": "org-r"}})
        self.names, self.places = (self.dictionary(name) for name in ("Names", "Places"))
        # The account's own dictionaries, lowest priority first as a user may order them.
        self.rule = dict(RULE, dictionaryIds=[self.places, self.names])

    def call(self, method, path, body=None, context=None, token=None):
        extra = {"X-Active-Context": context} if context else {}
        return self.cloud.call(method, path, body, headers=self.cloud.bearer(token or self.token, **extra))[:2]

    def dictionary(self, name, token=None):
        status, created = self.call("POST", "/api/v1/dictionaries", {"name": name}, token=token)
        self.assertEqual(status, 201)
        return created["id"]

    def rule_ids(self, context=None, token=None):
        return {r["name"]: r["dictionaryIds"] for r in self.call("GET", "/api/v1/power-profiles", context=context,
                                                                 token=token)[1]}

    def test_bodies_are_read_as_strictly_as_the_client_reads_a_rule(self):
        cases = [
            ([1, 2], "expected a JSON object"),
            ({k: v for k, v in self.rule.items() if k != "description"}, "description must be a text or null"),
            (dict(self.rule, sortOrder=-1), "sortOrder must be an integer >= 0"),
            (dict(self.rule, isDefault="no"), "isDefault must be a boolean"),
            (dict(self.rule, appTriggers=[{"appName": "Mail", "bundleId": "x"}]), "each app trigger needs appName, bundleId and sortOrder"),
            (dict(self.rule, websiteDomains=[7]), "websiteDomains must be texts"),
            (dict(self.rule, dictionaryIds=[2.5]), "dictionaryIds must be integers > 0"),
            (dict(self.rule, overrides={"pasteAfterTranscription": None}), "overrides.language must be a text or null"),
            (dict(self.rule, overrides={"language": None, "pasteAfterTranscription": None, "enhancementMode": "loud"}),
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
        status, created = self.call("POST", "/api/v1/power-profiles", dict(self.rule, sortOrder=3, extra="dropped",
                                    appTriggers=[dict(self.rule["appTriggers"][0], icon="x")]))
        self.assertEqual(status, 201)
        rid = created["id"]
        self.assertEqual(created, dict(self.rule, id=rid, sortOrder=3))
        self.assertEqual(self.call("GET", "/api/v1/power-profiles"), (200, [created]))
        self.assertEqual(self.call("GET", "/api/v1/power-profiles", context="org-r"), (200, []))
        # Another context and another account cannot change or remove it.
        self.assertEqual(self.call("PUT", f"/api/v1/power-profiles/{rid}", self.rule, context="org-r")[0], 404)
        other = self.cloud.sign_in("other@example.com")
        self.assertEqual(self.call("DELETE", f"/api/v1/power-profiles/{rid}", token=other)[0], 404)

        # An update replaces the rule but never its order.
        status, updated = self.call("PUT", f"/api/v1/power-profiles/{rid}",
                                    dict(self.rule, name="Mail 2", description="", sortOrder=0))
        self.assertEqual((status, updated), (200, dict(self.rule, id=rid, name="Mail 2", description="", sortOrder=3)))

        # One default per context.
        default = dict(self.rule, name="Default", isDefault=True, appTriggers=[], websiteDomains=[])
        self.assertEqual(self.call("POST", "/api/v1/power-profiles", default)[0], 201)
        self.assertEqual(self.call("POST", "/api/v1/power-profiles", default),
                         (409, {"error": "another profile is already the default"}))
        self.assertEqual(self.call("PUT", f"/api/v1/power-profiles/{rid}", dict(self.rule, isDefault=True))[0], 409)
        self.assertEqual(self.call("POST", "/api/v1/power-profiles", default, context="org-r")[0], 201)

        self.assertEqual(self.call("DELETE", f"/api/v1/power-profiles/{rid}"), (204, None))
        self.assertEqual([r["name"] for r in self.call("GET", "/api/v1/power-profiles")[1]], ["Default"])

    def test_a_rule_names_only_the_accounts_own_dictionaries_and_a_deleted_one_leaves_every_rule(self):
        other = self.cloud.sign_in("other@example.com")
        theirs = self.dictionary("Theirs", token=other)
        self.assertEqual(self.call("POST", "/api/v1/power-profiles", dict(RULE, name="Theirs", dictionaryIds=[theirs]),
                                   token=other)[0], 201)
        status, mail = self.call("POST", "/api/v1/power-profiles", self.rule)
        self.assertEqual(status, 201)
        # The team context's rules attach the same dictionaries: they are the account's, not the context's.
        self.assertEqual(self.call("POST", "/api/v1/power-profiles", dict(self.rule, name="Team mail"),
                                   context="org-r")[0], 201)

        refused = (400, {"error": "dictionaryIds must be dictionaries of this account"})
        for ids in ([theirs], [self.names, theirs], [theirs + 100]):
            with self.subTest(ids=ids):
                self.assertEqual(self.call("POST", "/api/v1/power-profiles", dict(self.rule, dictionaryIds=ids)), refused)
                self.assertEqual(self.call("PUT", f"/api/v1/power-profiles/{mail['id']}",
                                           dict(self.rule, dictionaryIds=ids)), refused)
        self.assertEqual(self.rule_ids(), {"Mail": [self.places, self.names]})
        # Another account cannot delete the account's dictionary out of its rules.
        self.assertEqual(self.call("DELETE", f"/api/v1/dictionaries/{self.places}", token=other)[0], 404)
        self.assertEqual(self.rule_ids(), {"Mail": [self.places, self.names]})

        self.assertEqual(self.call("DELETE", f"/api/v1/dictionaries/{self.places}"), (204, None))
        self.assertEqual(self.rule_ids(), {"Mail": [self.names]})
        self.assertEqual(self.rule_ids(context="org-r"), {"Team mail": [self.names]})
        self.assertEqual(self.rule_ids(token=other), {"Theirs": [theirs]})
        # A deleted dictionary cannot come back into a rule either.
        self.assertEqual(self.call("PUT", f"/api/v1/power-profiles/{mail['id']}", self.rule), refused)

    def test_rules_of_an_older_state_file_lose_the_dictionaries_deleted_under_them(self):
        status, mail = self.call("POST", "/api/v1/power-profiles", self.rule)
        self.assertEqual(status, 201)
        # As an older stand-in left the file: the dictionary gone, its id still in the rule.
        self.cloud.restart(lambda db: db.execute("DELETE FROM dictionaries WHERE id = ?", (self.places,)))
        self.assertEqual(self.rule_ids(), {"Mail": [self.names]})
        # So the profile can be edited again as it shows.
        self.assertEqual(self.call("PUT", f"/api/v1/power-profiles/{mail['id']}",
                                   dict(self.rule, name="Mail 2", dictionaryIds=[self.names]))[0], 200)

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


# Drives the main window's page as a user does: clicks on named buttons, typing into fields.
UI_SCRIPT = r"""
const [action, name, value] = %s;
const named = (el) => (el.getAttribute('aria-label') || el.textContent || '').trim();
const selects = (el) => { try { return el.matches(name); } catch { return false; } };
if (action === 'click') {
  const el = [...document.querySelectorAll('button')].find((b) => named(b) === name || selects(b));
  if (!el || el.disabled) return false;
  el.click();
  return true;
}
if (action === 'fill' || action === 'choose') {
  const el = document.querySelector(name);
  if (!el) return false;
  el.focus();
  const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, value);
  el.dispatchEvent(new Event(action === 'choose' ? 'change' : 'input', {bubbles: true}));
  return true;
}
if (action === 'submit') {
  const form = document.querySelector(name);
  if (!form) return false;
  form.requestSubmit();
  return true;
}
if (action === 'text') {
  const el = document.querySelector(name);
  return el ? el.textContent : null;
}
if (action === 'value') {
  const el = document.querySelector(name);
  return el ? el.value : null;
}
throw new Error('unknown action ' + action);
"""


class RulesRoad(Road):
    """The dictation road with a second application: the entry window of the paste tests."""

    def __init__(self, *args, **kw):
        self.front = "^Dictation Target$"
        super().__init__(*args, **kw)

    def focus_target(self):
        self.s.activate(self.front)
        time.sleep(0.3)

    def ui(self, action, name, value=None, timeout=10):
        return wait_until(lambda: self.s.eval("main", UI_SCRIPT % json.dumps([action, name, value])), timeout, 0.1,
                          message=f"{action} {name}")

    def open_profiles(self):
        self.ui("click", '[data-view="app-rules"]')
        self.ui("text", "[data-testid=app-rules-panel] h1")

    def wait_rules_reloaded(self):
        """The page read the profiles again after the last change the view stored."""
        def reloaded():
            requests = self.cloud.requests()
            changes = [i for i, r in enumerate(requests) if r["method"] in ("POST", "PUT", "DELETE")
                       and r["path"].startswith("/api/v1/power-profiles") and r["status"] < 300]
            reads = [i for i, r in enumerate(requests) if r["method"] == "GET" and r["path"] == "/api/v1/power-profiles"]
            return changes and reads and reads[-1] > changes[-1]
        wait_until(reloaded, 10, 0.1, message="the profiles read again")

    def sessions_started(self, before):
        return [e["details"] for e in self.flow()[before:] if e["type"] == "power-profile-session-started"]



def rest_token(cloud, email):
    """A token of the account, signed in over REST beside the program."""
    cloud.call("POST", "/api/v1/auth/otp/request", {"email": email, "purpose": "login"})
    code = cloud.otp(email)
    return cloud.call("POST", "/api/v1/auth/otp/verify", {"email": email, "code": code, "purpose": "login"})["token"]["value"]


def rest(cloud, token, method, path, body=None):
    request = urllib.request.Request(cloud.base + path, data=None if body is None else json.dumps(body).encode(),
                                     method=method, headers={"Content-Type": "application/json",
                                                             "Authorization": f"Bearer {token}"})
    with urllib.request.urlopen(request, timeout=10) as answer:
        text = answer.read().decode()
        return json.loads(text) if text else None


class RulesInTheWindowTest(E2ETestCase):
    def shot(self, s, name):
        """The main window alone, when RULES_SCREENSHOTS names a folder for the pictures."""
        if not SCREENSHOTS:
            return
        os.makedirs(SCREENSHOTS, exist_ok=True)
        wid = s.find_window("^VUMO Razuv$")
        s.activate_window(wid)
        time.sleep(0.5)  # the window comes to the front, a dialog finishes its entrance
        s.run(["import", "-window", str(wid), os.path.join(SCREENSHOTS, name)], check=True)

    def open_entry_window(self, s):
        """The profile's application: a program of its own beside the road's target."""
        report = os.path.join(s.home, "entry_window.txt")
        proc = subprocess.Popen([FIXTURE, "--title", "Entry Window", "--app-name", "profiled-entry", "--report", report,
                                 "--text", ""], env=s.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(lambda: (proc.terminate(), proc.wait(5)))
        s.find_window("^Entry Window$")
        return report

    def read(self, path):
        try:
            with open(path, encoding="utf-8") as f:
                return f.read()
        except OSError:
            return ""

    @unittest.skipUnless(os.path.exists(FIXTURE), f"{FIXTURE} is not built")
    def test_a_profile_that_turns_paste_off_copies_in_its_application_only(self):
        with road_session() as s:
            road = RulesRoad(self, s, "rules-paste@vumo.local", "realtime")
            report = self.open_entry_window(s)
            def front_bundle():
                return wait_until(lambda: (road.focus_target(), s.invoke("main", "get_surrounding_text"))[1]["bundleId"],
                                  10, message=f"the application id of {road.front}")
            other = front_bundle()
            road.front = "^Entry Window$"
            bundle = front_bundle()
            self.assertNotEqual(bundle, other, "the profile's window and the other window are two applications")
            # A first dictation there pastes, and the service learns the application.
            before = road.dictate()
            wait_until(lambda: self.read(report) == DIGITS, 20, 0.1, message="the first paste")
            road.wait_idle(before)

            road.open_profiles()
            road.ui("click", "New app profile")
            road.ui("fill", "#createProfileName", "Quiet entry")
            road.ui("fill", "#createProfileDescription", "Copy, never paste")
            self.shot(s, "profiles-create-dialog.png")
            road.ui("submit", "dialog[open] form")
            wait_until(lambda: road.ui("value", ".md-title") == "Quiet entry", 10, message="the new profile selected")
            road.ui("click", "Add app bundle")
            road.ui("click", f"Select app bundle: {bundle}")
            road.ui("choose", 'select[aria-label="Profile paste behavior"]', "false")
            wait_until(lambda: [r for r in road.cloud.requests() if r["method"] == "PUT" and r["status"] == 200][1:],
                       10, 0.1, message="the profile stored")
            self.shot(s, "profiles-editor.png")
            if SCREENSHOTS:
                s.eval("main", "document.querySelector('.md-detail .dsec:last-child').scrollIntoView({block: 'end'});"
                               " return true")
                self.shot(s, "profiles-editor-overrides.png")
            road.wait_rules_reloaded()

            road.set_clipboard(CLIPBOARD_BEFORE)
            before = road.dictate()
            road.wait_idle(before)
            started = road.sessions_started(before)
            self.assertEqual((started[0]["profileName"], started[0]["matchSource"], started[0]["bundleId"],
                              started[0]["pasteAfterTranscription"]), ("Quiet entry", "app", bundle, False))
            wait_until(lambda: road.clipboard() == DIGITS, 10, 0.2, message="the text on the clipboard")
            shown = s.wait_events("main", "transcription-notification-show", 1, 10)
            self.assertIn(DIGITS, json.dumps(shown[-1]["payload"]))
            self.assertNotIn("toggle-paste-started", road.flow_types()[before:])
            self.assertEqual(self.read(report), DIGITS, "nothing more was pasted into the profile's application")

            # Another application still gets the paste.
            road.front = "^Dictation Target$"
            before = road.dictate()
            wait_until(lambda: road.entry_text() == DIGITS, 20, 0.1, message="the paste into the other window")
            road.wait_idle(before)
            self.assertEqual(road.sessions_started(before)[0].get("profileId"), None)

    def test_the_default_profile_applies_and_an_attached_dictionary_reaches_the_service_until_deleted(self):
        with road_session() as s:
            email = "rules-default@vumo.local"
            # The account's default profile and a dictionary exist before the program signs in.
            cloud = Cloud(s.api_port)
            cloud.account(email, "realtime")
            token = rest_token(cloud, email)
            dictionary = rest(cloud, token, "POST", "/api/v1/dictionaries", {"name": "Names", "description": ""})
            rest(cloud, token, "POST", "/api/v1/power-profiles",
                 {"name": "Everywhere", "sortOrder": 0, "description": None, "isEnabled": True, "isDefault": True,
                  "appTriggers": [], "websiteDomains": [], "dictionaryIds": [],
                  "overrides": {"language": None, "pasteAfterTranscription": None}})

            road = RulesRoad(self, s, email, "realtime")
            before = road.dictate()
            wait_until(lambda: road.entry_text() == DIGITS, 20, 0.1, message=f"{DIGITS} in the entry")
            road.wait_idle(before)
            started = road.sessions_started(before)[0]
            self.assertEqual((started["profileName"], started["matchSource"]), ("Everywhere", "default"))
            stops = [x.get("stop", {}) for x in road.cloud.relay_sessions()]
            self.assertNotIn("dictionaryIds", stops[-1])

            road.open_profiles()
            road.ui("click", "Attach dictionary")
            road.ui("click", "Select dictionary: Names")
            wait_until(lambda: road.ui("text", ".drow-name") == "1. Names", 10, message="the attached dictionary")
            road.wait_rules_reloaded()
            self.shot(s, "profiles-dictionaries.png")

            before = road.dictate()
            wait_until(lambda: road.entry_text() == DIGITS * 2, 20, 0.1, message="the second paste")
            road.wait_idle(before)
            self.assertEqual(road.sessions_started(before)[0]["dictionaryIds"], [dictionary["id"]])
            stops = [x.get("stop", {}) for x in road.cloud.relay_sessions()]
            self.assertEqual(stops[-1].get("dictionaryIds"), [dictionary["id"]])

            # Deleted in the Dictionary view, it leaves the profile on the service and the next dictation.
            road.ui("click", '[data-view="dictionary"]')
            wait_until(lambda: road.ui("text", ".dict-item-name") == "Names", 10, message="the dictionary listed")
            road.ui("click", "Delete dictionary")
            self.assertIn("unassigns it from every profile", road.ui("text", "[data-vumo-confirm] p"))
            road.ui("click", '[data-vumo-confirm] [data-button-variant="primary"]')
            wait_until(lambda: road.ui("text", "p.empty").startswith("No dictionaries yet"), 10, message="no dictionaries")
            self.assertEqual([r["dictionaryIds"] for r in rest(cloud, token, "GET", "/api/v1/power-profiles")], [[]])

            before = road.dictate()
            wait_until(lambda: road.entry_text() == DIGITS * 3, 20, 0.1, message="the third paste")
            road.wait_idle(before)
            self.assertNotIn("dictionaryIds", road.sessions_started(before)[0])
            stops = [x.get("stop", {}) for x in road.cloud.relay_sessions()]
            self.assertNotIn("dictionaryIds", stops[-1])


if __name__ == "__main__":
    unittest.main()
