"""The shell end to end: start-up, the page in the real web engine, the bridge, the command
permissions, hiding on close, timers while hidden, quitting."""

import os
import subprocess
import unittest

from harness import CommandError, E2ETestCase, Session, toolkit_warnings, wait_until

AUX = ["recording-overlay", "escape-cancel-notification", "permission-restart-notification",
       "transcription-notification"]


def distinct_colours(path):
    out = subprocess.run(["convert", path, "-format", "%k", "info:"], capture_output=True, text=True, check=True)
    return int(out.stdout.strip())


class FoundationTest(E2ETestCase):
    def test_start_up_page_bridge_and_permissions(self):
        with Session() as s:
            windows = s.windows()
            self.assertTrue(windows["main"])
            for label in AUX:
                self.assertIn(label, windows)
                self.assertFalse(windows[label], label)

            shot = s.screenshot(os.path.join(s.home, "main.png"))
            self.assertGreater(distinct_colours(shot), 8, "the main window shows a rendered page")
            self.assertEqual(s.eval("main", "return document.title"), "VUMO Razuv")
            # The page states the language it shows: the desktop's, Chinese or else English.
            lang, desktop = s.eval("main", "return [document.documentElement.lang, navigator.language]")
            self.assertEqual(lang, "zh-TW" if desktop.startswith("zh") else "en")

            self.assertEqual(s.invoke("main", "plugin:app|version"), "1.3.3")
            self.assertEqual(s.invoke("main", "plugin:app|name"), "VUMO Razuv")
            self.assertEqual(s.invoke("main", "plugin:app|identifier"), "com.vumo.voice")

            with self.assertRaises(CommandError) as refused:
                s.invoke("recording-overlay", "plugin:process|restart")
            self.assertEqual(refused.exception.text, "Command plugin:process|restart not allowed by ACL")
            self.assertEqual(refused.exception.type, "string")
            with self.assertRaises(CommandError) as hidden:
                s.invoke("main", "plugin:window|hide")
            self.assertEqual(hidden.exception.text, "Command plugin:window|hide not allowed by ACL")

            with self.assertRaises(CommandError) as missing:
                s.invoke("main", "Start_Recording")
            self.assertEqual(missing.exception.text, "Command Start_Recording not found")
            with self.assertRaises(CommandError) as bad:
                s.invoke("main", "open_external_url", {})
            self.assertEqual(bad.exception.text,
                             "invalid args `url` for command `open_external_url`: "
                             "command open_external_url missing required key url")

            # The embedded assets are served to every window; the page refuses foreign navigation.
            self.assertEqual(s.eval("recording-overlay", "return location.hash"), "#recording-overlay")
            s.eval("main", "location.href = 'https://example.invalid/'; await new Promise(r => setTimeout(r, 500));"
                           "return true")
            self.assertTrue(s.eval("main", "return location.href.startsWith('vumo://localhost/')"))

    def test_a_start_and_a_quit_leave_the_terminal_free_of_toolkit_warnings(self):
        # Both first screens: the wizard of a new user and the main window of one who went through it.
        # (Where a system tray shows the icon: test_windows' tray test.)
        for onboarding, compositor in (("fresh", False), ("completed", True)):
            with self.subTest(onboarding=onboarding, compositor=compositor), \
                    Session(onboarding=onboarding, compositor=compositor) as s:
                for label in ["main"] + AUX:
                    wait_until(lambda: s.eval(label, "return document.readyState === 'complete'"), 30, 0.1,
                               message=f"the {label} page loaded")
                s.stop_app()
                self.assertEqual(toolkit_warnings(s.app_log()), [])

    def test_close_hides_main_timers_keep_pace_and_storage_survives_restart(self):
        with Session() as s:
            s.eval("main", "localStorage.setItem('vumo-e2e-probe', 'kept'); return true")
            s.eval("main", "window.__ticks = []; setInterval(() => window.__ticks.push(performance.now()), 100);"
                           " return true")
            s.activate("^VUMO Razuv$")
            s.key("alt+F4")
            wait_until(lambda: s.windows()["main"] is False, 20, message="main hidden")
            self.assertIsNone(s.app_proc.poll(), "the process keeps running")
            # A hidden page's timers held to one a second would take 20 s for 20 ticks.
            start = s.eval("main", "return window.__ticks.length")
            ticks = wait_until(lambda: (lambda t: t[start:start + 21] if len(t) > start + 20 else None)(
                s.eval("main", "return window.__ticks")), 20, 0.2, message="20 ticks while main is hidden")
            self.assertLess(ticks[-1] - ticks[0], 10000, "a 100 ms timer keeps its pace while main is hidden")

            s.restart_app()
            self.assertEqual(s.eval("main", "return localStorage.getItem('vumo-e2e-probe')"), "kept")

    def test_quit_exits_zero(self):
        with Session() as s:
            s.activate("^VUMO Razuv$")
            s.key("ctrl+q")
            wait_until(lambda: s.app_proc.poll() is not None, 10, message="exit")
            self.assertEqual(s.app_proc.returncode, 0)


if __name__ == "__main__":
    unittest.main()
