"""Sign-in end to end: the real program under Xvfb against the real cloud stand-in. A one-time code
is requested through the form with real key presses, read from the stand-in, and verified; the
session survives a restart (with the token in the desktop keyring, and without a keyring in the
private store file); sign-out ends it. The stand-in records every request it received."""

import json
import os
import stat
import subprocess
import unittest
import urllib.request

from harness import E2ETestCase, Session, present, stand_in, type_into, wait_until

EMAIL = "new.user@example.com"
WRONG_CODE_TEXT = "Invalid code. Please check it and try again."


def page_text(s):
    return s.eval("main", "return document.body.innerText")


def start_unlocked_keyring(s):
    """A login keyring unlocked in the session's D-Bus, as a desktop has after log-in."""
    daemon = subprocess.run(["gnome-keyring-daemon", "--unlock", "--components=secrets"], input="vumo-e2e",
                            env=s.env, capture_output=True, text=True, timeout=20, check=True)
    for line in daemon.stdout.splitlines():
        if line.startswith("GNOME_KEYRING_PID="):
            s.keyring_pid = int(line.split("=", 1)[1])


class SignInTest(E2ETestCase):
    def run_sign_in(self, keyring):
        with Session(devcloud=True, app=False) as s:
            if keyring:
                start_unlocked_keyring(s)
            try:
                s.start_app()
                self.sign_in_restart_sign_out(s, keyring)
            finally:
                if getattr(s, "keyring_pid", None):
                    try:
                        os.kill(s.keyring_pid, 15)
                    except ProcessLookupError:
                        pass

    def sign_in_restart_sign_out(self, s, keyring):
        wait_until(lambda: present(s, "input[name=email]"), 20, message="the sign-in form")
        stand_in(s, "/__test/requests", "DELETE")

        # Blanks and capitals are normalised before the request.
        type_into(s, "input[name=email]", "  New.User@Example.COM ")
        wait_until(lambda: present(s, "input[name=code]"), 15, message="the code step")
        self.assertIn(EMAIL, page_text(s))
        code = stand_in(s, f"/__test/otp?email={EMAIL}")["code"]
        self.assertRegex(code, r"^\d{6}$")

        wrong = "000000" if code != "000000" else "111111"
        type_into(s, "input[name=code]", wrong)
        wait_until(lambda: WRONG_CODE_TEXT in page_text(s), 15, message="the wrong-code text")
        self.assertTrue(present(s, "input[name=code]"), "the form stays on the code step")

        type_into(s, "input[name=code]", code)
        wait_until(lambda: present(s, "[data-testid=signed-in-view]"), 15, message="the signed-in view")
        self.assertIn(EMAIL, page_text(s))

        store = os.path.join(s.data_dir, "auth-store.json")
        self.assertEqual(stat.S_IMODE(os.stat(store).st_mode), 0o600)
        self.assertEqual(stat.S_IMODE(os.stat(s.data_dir).st_mode), 0o700)
        with open(store) as f:
            saved = json.load(f)["auth-session"]
        self.assertEqual(saved["user"]["email"], EMAIL)
        self.assertEqual(saved["token"]["type"], "bearer")
        # With a keyring the token lives there; without one it stays in the private file.
        self.assertEqual("value" in saved["token"], not keyring)
        log = s.app_log()
        self.assertEqual("no keyring found" in log, not keyring)

        s.restart_app()
        wait_until(lambda: present(s, "[data-testid=signed-in-view]"), 20, message="signed in after the restart")
        # The page sees the whole session, wherever the token is kept.
        session = s.invoke("main", "plugin:store|get", {"path": "auth-store.json", "key": "auth-session"})["value"]
        token = session["token"]["value"]
        self.assertTrue(token)
        self.assertNotIn(token, s.app_log())

        s.eval("main", "document.querySelector('.account-menu-trigger').click(); return true")
        wait_until(lambda: present(s, ".account-menu-item--danger"), 20, message="the account menu")
        s.eval("main", "document.querySelector('.account-menu-item--danger').click(); return true")
        wait_until(lambda: present(s, "input[name=email]"), 15, message="the sign-in form after sign-out")

        def session_gone():
            with open(store) as f:
                return "auth-session" not in json.load(f)
        wait_until(session_gone, 10, message="the stored session removed")

        requests = wait_until(
            lambda: (lambda r: r if any(x["path"] == "/api/v1/auth/logout" for x in r) else None)(
                stand_in(s, "/__test/requests")["requests"]), 10, message="the revocation")
        by_path = {}
        for r in requests:
            by_path.setdefault((r["method"], r["path"]), []).append(r)
        self.assertEqual([r["status"] for r in by_path[("POST", "/api/v1/auth/otp/request")]], [200])
        self.assertEqual([r["status"] for r in by_path[("POST", "/api/v1/auth/otp/verify")]], [400, 200])
        self.assertIn(200, [r["status"] for r in by_path[("GET", "/api/v1/auth/me")]])
        logout = by_path[("DELETE", "/api/v1/auth/logout")]
        self.assertEqual([(r["status"], r["hasBearer"], r["clientInfo"], r["activeContext"]) for r in logout],
                         [(204, True, "", "")])
        # Every other request carried the standard headers of the signed-in client.
        for r in requests:
            if r["path"] == "/api/v1/auth/logout":
                continue
            self.assertEqual(r["clientInfo"], "desktop/linux-x86_64/1.3.3", r)
            self.assertEqual(r["contentType"], "application/json", r)
            if r["path"] not in ("/api/v1/auth/otp/request", "/api/v1/auth/otp/verify"):
                self.assertTrue(r["hasBearer"], r)

        # The revoked token is refused from now on.
        with self.assertRaises(urllib.error.HTTPError) as refused:
            stand_in_with_token(s, token)
        self.assertEqual(refused.exception.code, 401)

    def test_digits_typed_after_the_address_land_in_the_code_field(self):
        """Nothing is focused by the test after the address: the page must move the focus itself."""
        def value(selector):
            return s.eval("main", "return document.querySelector(%s)?.value ?? null" % json.dumps(selector))

        with Session(devcloud=True) as s:
            wait_until(lambda: present(s, "input[name=email]"), 20, message="the sign-in form")
            for address, digits in ((EMAIL, "123456"), ("second.user@example.com", "654321")):
                type_into(s, "input[name=email]", address)
                wait_until(lambda: present(s, "input[name=code]"), 15, message="the code step")
                s.xdotool("type", "--delay", "15", digits)
                wait_until(lambda: value("input[name=code]") == digits, 5,
                           message=f"{digits} in the code field (it holds {value('input[name=code]')!r})")
                # Back to the address step, for the second round.
                s.eval("main", "[...document.querySelectorAll('button')].find((b) => b.textContent === "
                               "'Use a different email' || b.textContent === '使用其他電子郵件').click(); return true")
                wait_until(lambda: present(s, "input[name=email]"), 20, message="the address step again")

    def test_unreachable_service_shows_the_translated_fallback(self):
        fallback = {"en": "Couldn't send the code. Check your connection and try again.",
                    "zh-TW": "無法寄送驗證碼，請檢查網路連線後再試一次。"}
        with Session(devcloud=True) as s:
            wait_until(lambda: present(s, "input[name=email]"), 20, message="the sign-in form")
            s.devcloud_proc.terminate()
            s.devcloud_proc.wait(5)
            type_into(s, "input[name=email]", EMAIL)
            # The page shows it in its UI language, whichever that resolved to here.
            wait_until(lambda: any(text in page_text(s) for text in fallback.values()), 15,
                       message="the fallback text")
            self.assertTrue(present(s, "input[name=email]"), "the form stays on the address step")

    def test_sign_in_with_the_token_in_the_keyring(self):
        if not subprocess.run(["sh", "-c", "command -v gnome-keyring-daemon"], capture_output=True).returncode == 0:
            self.skipTest("gnome-keyring-daemon is not installed")
        self.run_sign_in(keyring=True)

    def test_sign_in_without_a_keyring(self):
        self.run_sign_in(keyring=False)


def stand_in_with_token(s, token):
    request = urllib.request.Request(f"http://127.0.0.1:{s.api_port}/api/v1/auth/me",
                                     headers={"Authorization": f"Bearer {token}"})
    with urllib.request.urlopen(request, timeout=5) as answer:
        return json.loads(answer.read())


if __name__ == "__main__":
    unittest.main()
