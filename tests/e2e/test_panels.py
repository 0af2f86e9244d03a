"""The main window's panels in the real web engine against the local stand-in: the history after
two real dictations (by day, search, copy with xclip, a feedback button clicked with the pointer
whose tooltip is gone under the opened dialog, confirmed delete with its audio file, retention
"Off" after the question), feedback arriving at the stand-in as multipart with the WAV, a dictionary
whose id the next dictation carries, the overview counting the dictations, an owner inviting and
removing a member, and a non-owner refused. Screenshots of each panel go to PANELS_SCREENSHOTS (or
a temporary folder that is printed)."""

import base64
import glob
import json
import os
import tempfile
import unittest
import urllib.error
import urllib.request

from harness import E2ETestCase, Session, sign_in, stand_in, type_into, wait_until
from test_dictation import FLOW_LOG_SCRIPT, Road
from test_main_window import boxes

SHOTS = os.environ.get("PANELS_SCREENSHOTS") or tempfile.mkdtemp(prefix="vumo-panels-shots-")

PAGE_HELPERS = """
window.__panels = {
  // The element whose accessible name (aria-label, else text) is the name, inside the scope.
  named(name, scope, tag) {
    const root = scope ? document.querySelector(scope) : document;
    if (!root) return null;
    return [...root.querySelectorAll(tag || 'button')].find((el) =>
      (el.getAttribute('aria-label') || el.textContent || '').trim() === name) || null;
  },
  // Sets a form control's value the way typing does, so the page's handlers see it.
  setValue(selector, value) {
    const el = document.querySelector(selector);
    if (!el) return false;
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(el), 'value').set.call(el, value);
    el.dispatchEvent(new Event('input', {bubbles: true}));
    el.dispatchEvent(new Event('change', {bubbles: true}));
    return true;
  },
};
return true;
"""


def no_browser(s):
    """Web links go to a browser that cannot be started, so nothing real is opened."""
    apps = os.path.join(s.env["XDG_DATA_HOME"], "applications")
    os.makedirs(apps, exist_ok=True)
    with open(os.path.join(apps, "missing-browser.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Missing Browser\nExec=/nonexistent/browser %u\n"
                "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
    os.makedirs(s.env["XDG_CONFIG_HOME"], exist_ok=True)
    with open(os.path.join(s.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
        f.write("[Default Applications]\nx-scheme-handler/http=missing-browser.desktop\n"
                "x-scheme-handler/https=missing-browser.desktop\n")


def helpers(s):
    s.eval("main", PAGE_HELPERS)


def show_view(s, view):
    helpers(s)

    # The team entry opens the web page until the account's organisation contexts have loaded
    # and make it an in-app view; the click is repeated until the view is the one asked for.
    def shown():
        s.eval("main", "document.querySelector('[data-side-nav-item][data-view=%s]').click(); return true" % view)
        return wait_until(lambda: s.eval("main", "const m = document.querySelector('main.main-content');"
                                                 " return !!m && m.dataset.view === %s" % json.dumps(view)), 1,
                          message=f"the {view} view")
    wait_until(shown, 15, 0.2, message=f"the {view} view")


def texts(s, selector):
    return s.eval("main", "return [...document.querySelectorAll(%s)].map((e) => e.textContent)" % json.dumps(selector))


def click(s, name, scope=None):
    """Clicks the button with this accessible name; false when there is none (yet)."""
    return s.eval("main", "const b = window.__panels.named(%s, %s); if (!b || b.disabled) return false;"
                          " b.click(); return true" % (json.dumps(name), json.dumps(scope)))


def set_value(s, selector, value):
    return s.eval("main", "return window.__panels.setValue(%s, %s)" % (json.dumps(selector), json.dumps(value)))


def confirm_shown(s):
    return s.eval("main", "const d = document.querySelector('[data-vumo-confirm]');"
                          " return d && d.open ? d.querySelector('h3').textContent : null")


def answer_confirm(s, button):
    title = wait_until(lambda: confirm_shown(s), 10, message="the confirm question")
    wait_until(lambda: click(s, button, "[data-vumo-confirm]"), 5, message=f"the {button} button")
    wait_until(lambda: not confirm_shown(s), 5, message="the question answered")
    return title


def settle(s):
    """Waits for the page's running animations (a dialog fading in) to finish, then two frames."""
    s.eval("main", "return Promise.all(document.getAnimations().filter(a => isFinite(a.effect?.getTiming().iterations ?? 1))"
                   ".map(a => a.finished.catch(() => null)))"
                   ".then(() => new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(true)))))")


def shot(s, name):
    os.makedirs(SHOTS, exist_ok=True)
    settle(s)
    return s.screenshot(os.path.join(SHOTS, name))


def tooltip_shown(s):
    """Whether a tooltip is on screen: one the page draws (an icon button's), or one of the program's
    tooltip windows (the engine's own, for a title attribute)."""
    if s.eval("main", "const t = document.querySelector('.vumo-tooltip');"
                      " return !!t && t.checkVisibility() && getComputedStyle(t).opacity === '1'"):
        return True
    for line in s.run(["xwininfo", "-root", "-tree"], timeout=5).stdout.splitlines():
        if '("vumo_voice"' not in line:
            continue
        wid = line.split()[0]
        if ("_NET_WM_WINDOW_TYPE_TOOLTIP" in s.run(["xprop", "-id", wid, "_NET_WM_WINDOW_TYPE"], timeout=5).stdout
                and "IsViewable" in s.run(["xwininfo", "-id", wid], timeout=5).stdout):
            return True
    return False


def hover(s, wid, selector):
    """Moves the pointer onto the middle of the element and waits for its tooltip."""
    x, y = s.eval("main", "const r = document.querySelector(%s).getBoundingClientRect();"
                          " return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)]" % json.dumps(selector))
    for dx in (-3, 0):
        s.xdotool("mousemove", "--window", str(wid), str(x + dx), str(y))
    wait_until(lambda: tooltip_shown(s), 10, 0.1, message=f"the tooltip of {selector}")


def api_token(s, email):
    """A bearer token of the account for calls a test makes itself."""
    stand_in(s, "/api/v1/auth/otp/request", "POST", {"email": email, "purpose": "login"})
    code = stand_in(s, f"/__test/otp?email={email}")["code"]
    return stand_in(s, "/api/v1/auth/otp/verify", "POST", {"email": email, "code": code, "purpose": "login"})["token"]["value"]


def api(s, token, method, path, body=None, context=None):
    """(status, body) of a signed-in call."""
    headers = {"Content-Type": "application/json", "Authorization": f"Bearer {token}",
               "Client-Info": "desktop/linux-x86_64/1.3.3"}
    if context:
        headers["X-Active-Context"] = context
    request = urllib.request.Request(f"http://127.0.0.1:{s.api_port}{path}", method=method, headers=headers,
                                     data=None if body is None else json.dumps(body).encode())
    try:
        with urllib.request.urlopen(request, timeout=5) as answer:
            text = answer.read().decode()
            return answer.status, json.loads(text) if text else None
    except urllib.error.HTTPError as e:
        text = e.read().decode()
        return e.code, json.loads(text) if text else None


def dictate_text(road, text):
    road.cloud.call("POST", "/__test/transcripts", {"text": text})
    road.wait_idle(road.dictate())


class PanelsTest(E2ETestCase):
    @classmethod
    def tearDownClass(cls):
        print(f"\npanel screenshots in {SHOTS}")

    def test_history_feedback_and_overview_after_two_dictations(self):
        with Session(pulse=True, devcloud=True) as s:
            road = Road(self, s, "history@vumo.local", "realtime")
            for text in ("first note about Figma", "second plain words"):
                dictate_text(road, text)
            stored = wait_until(lambda: (lambda h: h if len(h) == 2 else None)(road.history()), 10,
                                message="two entries in the history")
            ids = {text: entry_id for entry_id, text in stored}
            window = s.activate("^VUMO Razuv$")
            show_view(s, "history")

            wait_until(lambda: texts(s, ".hist-text") == ["second plain words", "first note about Figma"], 10,
                       message="both entries, newest first")
            today = s.eval("main", "return new Intl.DateTimeFormat(undefined, {month: 'long', day: 'numeric',"
                                   " year: 'numeric'}).format(new Date())")
            self.assertEqual(texts(s, ".hist-day-head"), [today])
            shot(s, "history.png")

            set_value(s, "input[type=search]", "Figma")
            wait_until(lambda: texts(s, ".hist-text") == ["first note about Figma"], 5, message="the search result")
            click(s, "Copy", "[data-history-entry='%s']" % ids["first note about Figma"])
            wait_until(lambda: road.clipboard() == "first note about Figma", 10, message="the copy on the clipboard")
            set_value(s, "input[type=search]", "")

            # Feedback with the entry's audio arrives as multipart with the WAV first. The button is
            # clicked with the pointer while its tooltip shows; the opened dialog is not covered by it.
            first = ids["first note about Figma"]
            hover(s, window, f"[data-history-entry='{first}'] button[aria-label=Feedback]")
            s.xdotool("click", "1")
            wait_until(lambda: s.eval("main", "return !!document.querySelector('#historyFeedbackMessage')"), 5,
                       message="the feedback dialog")
            # The empty message box, laid out in the opened dialog, holds at least one line.
            settle(s)
            self.assertFalse(tooltip_shown(s), "the button's tooltip is gone once the dialog is open")
            # Nor does one come back over the dialog when the pointer stirs where it rests.
            s.xdotool("mousemove_relative", "--", "1", "0")
            settle(s)
            self.assertFalse(tooltip_shown(s), "no tooltip over the open dialog")
            height, one_line = s.eval("main", "const b = document.querySelector('#historyFeedbackMessage');"
                                              " const c = getComputedStyle(b);"
                                              " const line = parseFloat(c.lineHeight) || parseFloat(c.fontSize) * 1.5;"
                                              " return [b.getBoundingClientRect().height,"
                                              " line + parseFloat(c.paddingTop) + parseFloat(c.paddingBottom)]")
            self.assertGreaterEqual(height, one_line, "the empty feedback box is at least one line high")
            set_value(s, "#historyFeedbackMessage", "Figma was heard right")
            shot(s, "history-feedback.png")
            wait_until(lambda: click(s, "Save feedback"), 5, message="the save button")
            arrived = wait_until(lambda: road.cloud.call("GET", "/__test/feedback")["feedback"], 15,
                                 message="the feedback at the stand-in")
            self.assertEqual(arrived[0]["kind"], "multipart")
            fields = dict((name, value) for name, value in arrived[0]["fields"] if name != "audio")
            self.assertEqual([name for name, _ in arrived[0]["fields"]][0], "audio")
            self.assertEqual((fields["message"], fields["transcriptText"]), ("Figma was heard right", "first note about Figma"))
            audio = arrived[0]["audio"]
            self.assertEqual(audio["filename"], f"vumo-dictation-{first}.wav")
            with open(road.audio_path(first), "rb") as f:
                self.assertEqual(base64.b64decode(audio["base64"]), f.read())
            wait_until(lambda: not s.eval("main", "return !!document.querySelector('#historyFeedbackMessage')"), 10,
                       message="the dialog closed after the send")

            # Delete asks, then removes the row and its audio file.
            second = ids["second plain words"]
            self.assertTrue(os.path.exists(road.audio_path(second)))
            click(s, "Delete", f"[data-history-entry='{second}']")
            wait_until(lambda: confirm_shown(s), 10, message="the delete question")
            shot(s, "history-delete-confirm.png")
            self.assertEqual(answer_confirm(s, "Delete record"), "Delete this record?")
            wait_until(lambda: texts(s, ".hist-text") == ["first note about Figma"], 10, message="the row removed")
            wait_until(lambda: not os.path.exists(road.audio_path(second)), 10, message="its audio file removed")

            # The overview counts both dictations the stand-in recognised.
            show_view(s, "overview")
            wait_until(lambda: texts(s, "[data-kpi=sessions] .ov-kpi-value") == ["2"], 15, message="two dictations")
            shot(s, "overview.png")
            # A day without dictation draws no bar at all, and today's bar is drawn.
            bars = s.eval("main", "return [...document.querySelectorAll('.ov-bar')].map((b) =>"
                                  " [b.style.height, b.getBoundingClientRect().height])")
            self.assertEqual(len(bars), 14)
            self.assertEqual([h for style, h in bars if style == "0%"], [0] * sum(style == "0%" for style, _ in bars))
            self.assertGreater(bars[-1][1], 0)

            # Retention "Off" asks, then empties the list and the audio folder.
            show_view(s, "history")
            wait_until(lambda: texts(s, ".hist-text") == ["first note about Figma"], 10, message="the history again")
            set_value(s, "#histRetention", "0")
            self.assertEqual(answer_confirm(s, "Delete records"), "Turn off history?")
            wait_until(lambda: texts(s, ".hist-body .empty") == ["No transcript history yet."], 10,
                       message="the empty history")
            self.assertEqual(road.history(), [])
            self.assertEqual(glob.glob(os.path.join(s.data_dir, "dictation-audio", "*.wav")), [])
            self.assertEqual(s.eval("main", "return localStorage.getItem('vumo-voice.history-retention-hours')"), "0")

    def test_dictionary_is_listed_and_the_next_dictation_carries_its_id(self):
        email = "terms@vumo.local"
        with Session(pulse=True, devcloud=True) as s:
            road = Road(self, s, email, "realtime")
            s.activate("^VUMO Razuv$")
            show_view(s, "dictionary")
            wait_until(lambda: click(s, "Create new dictionary"), 10, message="the create button")
            wait_until(lambda: set_value(s, "#createDictName", "Work terms"), 5, message="the create dialog")
            set_value(s, "#createDictDesc", "Names from the office")
            click(s, "Create Dictionary")
            wait_until(lambda: s.eval("main", "const t = document.querySelector('.dict-title');"
                                              " return !!t && t.value === 'Work terms'"), 10, message="the new dictionary")
            for term in ("Figma", "Kubernetes"):
                type_into(s, "input[aria-label='Entry Term']", term)
                wait_until(lambda: term in texts(s, "[data-term]"), 10, message=f"the term {term}")
            wait_until(lambda: texts(s, ".dict-item-count") == ["2 terms"], 10, message="two terms listed")
            self.assertEqual(texts(s, ".dict-item-name"), ["Work terms"])
            shot(s, "dictionary.png")

            # The account's default profile attaches the dictionary; the page loads it with the session.
            token = api_token(s, email)
            status, listed = api(s, token, "GET", "/api/v1/dictionaries")
            self.assertEqual((status, [(d["name"], d["entryCount"]) for d in listed]), (200, [("Work terms", 2)]))
            dictionary_id = listed[0]["id"]
            status, _ = api(s, token, "POST", "/api/v1/power-profiles", {
                "name": "Everywhere", "sortOrder": 0, "description": None, "isEnabled": True, "isDefault": True,
                "appTriggers": [], "websiteDomains": [], "dictionaryIds": [dictionary_id],
                "overrides": {"language": None, "pasteAfterTranscription": None}})
            self.assertEqual(status, 201)
            # Profiles are read when the user signs in: sign out and in again, as a user would.
            s.eval("main", "document.querySelector('.account-menu-trigger').click(); return true")
            wait_until(lambda: click(s, "Sign out", ".account-menu"), 10, message="the sign-out item")
            road._sign_in()
            dictate_text(road, "with my terms")
            dictations = road.cloud.call("GET", "/__test/dictations")["dictations"]
            self.assertEqual(dictations[-1]["dictionaryIds"], [dictionary_id])
            started = [e for e in road.flow() if e["type"] == "power-profile-session-started"]
            self.assertEqual(started[-1]["details"].get("dictionaryNames"), ["Work terms"])

    def test_owner_invites_and_removes_a_member_and_a_non_owner_is_refused(self):
        owner, mate = "owner@acme.example", "mate@acme.example"
        with Session(devcloud=True, app=False) as s:
            for email, role in ((owner, "owner"), (mate, "member")):
                stand_in(s, "/__test/accounts", "POST",
                         {"email": email, "organization": {"key": "acme", "name": "Acme", "role": role, "isDefault": True}})
            stand_in(s, "/__test/referral", "POST", {"email": owner, "referredCount": 1500, "qualifiedCount": 12,
                                                     "totalEarnedTwd": 1200})
            no_browser(s)
            s.start_app()
            s.activate("^VUMO Razuv$")
            sign_in(s, owner)
            wait_until(lambda: s.eval("main", "return !!document.querySelector('[data-side-nav-item][data-view=team]')"),
                       15, message="the team entry")
            show_view(s, "team")
            wait_until(lambda: s.eval("main", "return !!document.querySelector('#team-invite-email')"), 15,
                       message="the owner's management")
            type_into(s, "#team-invite-email", "new@acme.example")
            row = "[data-member='new@acme.example']"
            wait_until(lambda: texts(s, f"{row} td:nth-child(3)") == ["Invited"], 15, message="the invited member")
            shot(s, "team.png")
            field, button = boxes(s, "#team-invite-email"), boxes(s, ".team-invite > button")
            self.assertEqual((len(field), len(button)), (1, 1))
            self.assertEqual(button[0]["height"], field[0]["height"], "the invite button is as high as the field")
            click(s, "Remove", row)
            self.assertEqual(answer_confirm(s, "Remove"), "Remove member")
            # The list reloads after the removal: wait for the reloaded rows.
            wait_until(lambda: texts(s, "[data-member] td:first-child") == [owner, mate], 15,
                       message="the member removed and the others listed")

            # Hiding the view is no access check: the stand-in refuses a member's invitation.
            status, body = api(s, api_token(s, mate), "POST", "/api/v1/organizations/acme/members",
                               {"email": "sneak@acme.example"}, context="acme")
            self.assertEqual((status, body), (403, {"error": "only the organization's owner can manage members"}))

            show_view(s, "referral")
            link = wait_until(lambda: s.eval("main", "const i = document.querySelector('.vumo-referral-view input');"
                                                     " return i && i.value"), 15, message="the referral link")
            self.assertRegex(link, r"/\?ref=[A-Z2-9]{8}$")
            wait_until(lambda: texts(s, ".vumo-stat-card-value") == ["1,500", "12", "NT$ 1200"], 15,
                       message="the referral figures")
            shot(s, "referral.png")

            # No browser can be started: the pages' addresses are shown, in view, to copy by hand.
            for view, control, address in [
                ("referral", "document.querySelector('.vumo-referral-hero-more')", "/referral"),
                ("team", "[...document.querySelectorAll('.team-owner button')]"
                         ".find((b) => b.textContent.includes('on the web'))", "/app/account/team"),
            ]:
                show_view(s, view)
                wait_until(lambda: s.eval("main", "return !!(%s)" % control), 15, message=f"the {view} page's link")
                s.eval("main", "const c = %s; c.scrollIntoView(); c.click(); return true" % control)
                note = wait_until(lambda: s.eval("main", """
                    const n = document.querySelector('[data-open-link-failure]');
                    if (!n) return null;
                    const r = n.getBoundingClientRect();
                    return {text: n.innerText, visible: r.top >= 0 && r.bottom <= innerHeight,
                            address: n.querySelector('.open-link-address')?.textContent,
                            selectable: getComputedStyle(n.querySelector('.open-link-address')).webkitUserSelect};"""),
                                  15, message=f"the {view} page's address shown")
                self.assertTrue(note["address"].startswith("http") and note["address"].endswith(address), note)
                self.assertIn(note["address"], note["text"])
                self.assertTrue(note["visible"], note)
                self.assertEqual(note["selectable"], "text")


if __name__ == "__main__":
    unittest.main()
