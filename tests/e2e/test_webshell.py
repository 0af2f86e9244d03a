"""The page start-up, routing, runtime information, launch at login and the link opener of the
real program under Xvfb."""

import json
import os
import platform
import signal
import stat
import textwrap
import unittest

import urllib.request

from harness import (APP, RESET_NOTICE, CommandError, E2ETestCase, Session, damage_web_storage, local_storage_on_disk,
                     page_message, present, sign_in, wait_until)

# Each auxiliary page renders nothing until the native side shows its window; these show each one
# the way the program does (a command, or for the Escape note the event its injected script sends).
SHOW = {
    "recording-overlay": ("set_recording_overlay_visible", {"visible": True, "mode": "recording"}),
    "transcription-notification": ("show_transcription_notification", {"text": "hello from the test"}),
    "permission-restart-notification": ("show_permission_restart_notification", {"permission": "microphone"}),
    "escape-cancel-notification": None,
}
ESCAPE_SHOW_SCRIPT = ("window.__VUMO_ESCAPE_CANCEL_NOTIFICATION_TOKEN = 7;"
                      "window.dispatchEvent(new CustomEvent('vumo-escape-cancel-notification-show',"
                      " {detail: {token: 7}})); return true")


class WebShellTest(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.session = Session()
        cls.session.__enter__()

    @classmethod
    def tearDownClass(cls):
        cls.session.__exit__(None, None, None)

    def page(self, label, ready=lambda page: True):
        return wait_until(
            lambda: (lambda page: page if page and ready(page) else None)(self.session.eval(
                label,
                "const root = document.getElementById('root');"
                "return root && document.documentElement.dataset.window ? {"
                " hash: location.hash, window: document.documentElement.dataset.window,"
                " heading: (root.querySelector('h1') || {}).textContent || null,"
                " loading: !!root.querySelector('[data-testid=loading-screen]'),"
                " labels: [...root.querySelectorAll('[aria-label]')].map((el) => el.getAttribute('aria-label')),"
                " lang: document.documentElement.lang} : null;")),
            20, 0.1, message=f"the {label} page")

    def test_each_window_renders_the_component_of_its_fragment(self):
        main = self.page("main", lambda page: page["heading"])
        self.assertEqual(main["hash"], "")
        self.assertEqual(main["window"], "main")
        self.assertEqual(main["heading"], "VUMO Razuv")
        for label, show in SHOW.items():
            with self.subTest(label=label):
                if show:
                    self.session.invoke("main", *show)
                else:
                    self.session.eval(label, ESCAPE_SHOW_SCRIPT)
                page = self.page(label, lambda page: page["labels"])
                self.assertEqual(page["hash"], "#" + label)
                self.assertEqual(page["window"], label)
                # The window's own page, not the main window's, with its texts translated.
                self.assertIsNone(page["heading"])
                self.assertFalse(page["loading"])
                for text in page["labels"]:
                    self.assertNotRegex(text, r"^[a-z]+\.[A-Za-z.]+$")
        self.assertIn("hello from the test", self.session.eval(
            "transcription-notification", "return document.getElementById('root').textContent"))
        self.session.invoke("main", "set_recording_overlay_visible", {"visible": False})
        self.session.invoke("main", "hide_transcription_notification")
        self.session.invoke("main", "hide_permission_restart_notification")

    def test_runtime_information_answers_the_build_constants(self):
        expected = {"version": "1.3.3", "target": "linux", "arch": platform.machine()}
        for label in ["main", "recording-overlay"]:
            with self.subTest(label=label):
                self.assertEqual(self.session.invoke(label, "get_desktop_runtime_info"), expected)

    def test_launch_at_login_switches_the_autostart_entry(self):
        entry = os.path.join(self.session.env["XDG_CONFIG_HOME"], "autostart", "com.vumo.voice.desktop")
        self.assertFalse(self.session.invoke("main", "get_auto_start_enabled"))
        self.assertFalse(os.path.exists(entry))

        self.assertIsNone(self.session.invoke("main", "set_auto_start_enabled", {"enabled": True}))
        with open(entry) as f:
            text = f.read()
        self.assertIn("[Desktop Entry]\n", text)
        self.assertIn("Name=VUMO Razuv\n", text)
        self.assertIn('Exec="%s"\n' % os.path.realpath(APP), text)
        self.assertTrue(self.session.invoke("main", "get_auto_start_enabled"))

        self.assertIsNone(self.session.invoke("main", "set_auto_start_enabled", {"enabled": False}))
        self.assertFalse(os.path.exists(entry))
        self.assertFalse(self.session.invoke("main", "get_auto_start_enabled"))

    def test_unsafe_links_are_refused(self):
        for url in ["HTTPS://vumo.app/", "mailto:support@vumo.app", " https://vumo.app/", "https://vumo.app/\u3000"]:
            with self.subTest(url=url):
                with self.assertRaises(CommandError) as caught:
                    self.session.invoke("main", "open_external_url", {"url": url})
                self.assertEqual(caught.exception.text, "Refusing to open unsafe URL: " + url)


class UiLanguageTest(E2ETestCase):
    """Pages start in the UI language stored by the settings view."""

    def wait_for_text(self, s, text):
        return wait_until(lambda: text in s.eval("main", "return document.getElementById('root').innerText"), 20,
                          0.1, message=f"{text!r} in the main page")

    def test_pages_start_in_the_stored_language(self):
        with Session() as s:
            for locale, heading in [("zh-TW", "登入或註冊"), ("en", "Sign in or sign up")]:
                with self.subTest(locale=locale):
                    s.eval("main", "localStorage.setItem('vumo-voice-ui-locale', %s); return true" % json.dumps(locale))
                    wait_until(lambda: local_storage_on_disk(s, "vumo-voice-ui-locale") == locale, 15,
                               message="the stored choice on disk")
                    s.restart_app()
                    self.wait_for_text(s, heading)


class LinkOpenerTest(E2ETestCase):
    """The default browser is a small script registered as the desktop's handler for web links."""

    def test_opens_links_with_the_default_handler(self):
        with Session(app=False) as s:
            opened = os.path.join(s.home, "opened.txt")
            browser = os.path.join(s.home, "fake-browser")
            with open(browser, "w") as f:
                f.write("#!/bin/sh\necho $$ > '%s.pid'\nprintf '%%s\\n' \"$1\" >> '%s'\nexec sleep 120\n"
                        % (opened, opened))
            os.chmod(browser, stat.S_IRWXU)
            apps = os.path.join(s.env["XDG_DATA_HOME"], "applications")
            os.makedirs(apps, exist_ok=True)
            # Plain http links go to a handler whose program does not exist, so their launch fails.
            with open(os.path.join(apps, "broken-browser.desktop"), "w") as f:
                f.write("[Desktop Entry]\nType=Application\nName=Broken Browser\n"
                        "Exec=/nonexistent/browser %u\nMimeType=x-scheme-handler/http;\n")
            with open(os.path.join(apps, "fake-browser.desktop"), "w") as f:
                f.write(textwrap.dedent(f"""\
                    [Desktop Entry]
                    Type=Application
                    Name=Fake Browser
                    Exec={browser} %u
                    MimeType=x-scheme-handler/http;x-scheme-handler/https;
                    """))
            os.makedirs(s.env["XDG_CONFIG_HOME"], exist_ok=True)
            with open(os.path.join(s.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
                f.write("[Default Applications]\n"
                        "x-scheme-handler/http=broken-browser.desktop\n"
                        "x-scheme-handler/https=fake-browser.desktop\n")
            s.start_app()

            url = "https://vumo.app/\u5718\u968a?q=1"
            # The browser stays open for two minutes: a command that waited for it would not answer.
            self.assertIsNone(s.invoke("main", "open_external_url", {"url": url}, timeout=30))
            def opened_urls():
                if not os.path.exists(opened):
                    return None
                with open(opened) as f:
                    return f.read().splitlines()

            lines = wait_until(opened_urls, 10, message="the fake browser")
            self.assertEqual(lines, [url])
            with open(opened + ".pid") as f:
                os.kill(int(f.read().strip()), signal.SIGTERM)

            # "http://" passes the checks and reaches the desktop, whose launch fails.
            with self.assertRaises(CommandError) as caught:
                s.invoke("main", "open_external_url", {"url": "http://"})
            self.assertTrue(caught.exception.text.startswith("Failed to open URL: "), caught.exception.text)
            self.assertEqual(opened_urls(), [url])


class SettingsPersistenceTest(E2ETestCase):
    """A user signs in against the cloud stand-in, switches launch at login in the main window, and
    finds the setting saved after the program restarts; a damaged or odd store of it holds nothing up."""

    EMAIL = "settings.user@example.com"

    def stored_settings(self, s):
        text = s.eval("main", "return localStorage.getItem('vumo-voice.settings')")
        return json.loads(text) if text else None

    def settings_on_disk(self, s):
        text = local_storage_on_disk(s, "vumo-voice.settings")
        return json.loads(text) if text else None

    def test_a_settings_update_survives_a_restart(self):
        with Session(devcloud=True) as s:
            sign_in(s, self.EMAIL)
            # Loading the settings writes nothing.
            self.assertIsNone(self.stored_settings(s))
            s.eval("main", "document.querySelector('[data-side-nav-item][data-view=settings]').click(); return true")
            wait_until(lambda: present(s, "[data-setting=auto-start] input"), 15, message="the settings view")
            self.assertFalse(s.eval("main", "return document.querySelector('[data-setting=auto-start] input').checked"))

            s.eval("main", "document.querySelector('[data-setting=auto-start] input').click(); return true")
            saved = wait_until(lambda: (lambda v: v if v and v["autoStart"] else None)(self.stored_settings(s)),
                               15, message="the saved settings")
            self.assertEqual(list(saved), [
                "recordingTrigger", "hotkey", "language", "enhancementMode", "formattedDictationTrigger",
                "formattedDictationHotkey", "uiLocale", "autoStart", "soundFeedback", "pasteAfterTranscription",
                "microphoneDeviceId", "microphoneDeviceLabel"])
            entry = os.path.join(s.env["XDG_CONFIG_HOME"], "autostart", "com.vumo.voice.desktop")
            self.assertTrue(os.path.exists(entry))

            wait_until(lambda: self.settings_on_disk(s) == saved, 15, message="the settings on disk")

            s.restart_app()
            wait_until(lambda: present(s, "[data-testid=signed-in-view]"), 20, message="signed in after the restart")
            self.assertEqual(self.stored_settings(s), saved)
            s.eval("main", "document.querySelector('[data-side-nav-item][data-view=settings]').click(); return true")
            wait_until(lambda: s.eval("main", "return document.querySelector('[data-setting=auto-start] input')?.checked === true"), 15,
                       message="launch at login shown as on")
            self.assertIsNone(page_message(s), "a fresh profile and a readable record say nothing")

            # The engine's storage file is damaged: the record is simply gone at the next start, and
            # the user is told once.
            s.stop_app()
            damage_web_storage(s)
            s.start_app()
            wait_until(lambda: present(s, "[data-testid=signed-in-view]"), 20, message="signed in after the damage")
            self.assertEqual(wait_until(lambda: page_message(s), 15, message="the notice"), RESET_NOTICE)
            self.assertIsNone(self.stored_settings(s))
            s.restart_app()
            wait_until(lambda: present(s, "[data-testid=signed-in-view]"), 20, message="signed in once more")
            s.eval("main", "document.querySelector('[data-side-nav-item][data-view=settings]').click(); return true")
            wait_until(lambda: present(s, "[data-setting=auto-start] input"), 15, message="the settings view")
            self.assertIsNone(page_message(s), "the loss is told once")

    def test_a_pipe_in_a_store_files_place_holds_nothing_up(self):
        # A named pipe where the settings' marks are kept: the store refuses it at once and serves
        # its other files, so the user signs in and the main window opens.
        with Session(devcloud=True, app=False) as s:
            os.makedirs(s.data_dir, exist_ok=True)
            os.mkfifo(os.path.join(s.data_dir, "settings-store.json"))
            s.start_app()
            sign_in(s, self.EMAIL)
            s.eval("main", "document.querySelector('[data-side-nav-item][data-view=settings]').click(); return true")
            wait_until(lambda: present(s, "[data-setting=auto-start] input"), 15, message="the settings view")


if __name__ == "__main__":
    unittest.main()
