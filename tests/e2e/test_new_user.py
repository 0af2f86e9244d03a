"""What a new user meets first: one instance per user, the default modifier trigger (kept when the
web engine's storage is lost) and that trigger used in a chord, and how soon the main window paints."""

import json
import os
import subprocess
import time

from harness import (APP, RESET_NOTICE, E2ETestCase, Session, damage_web_storage, local_storage_on_disk, page_message,
                     present, wait_until)
from test_dictation import DIGITS, Road


def main_visible(s):
    found = s.run(["xdotool", "search", "--onlyvisible", "--name", "^VUMO Razuv$"], timeout=5)
    return bool(found.stdout.split())


class SingleInstanceTest(E2ETestCase):
    def test_a_second_start_shows_the_running_instance_and_exits(self):
        with Session(pulse=True, devcloud=True) as s:
            road = Road(self, s, "once@vumo.local", "realtime")
            main = s.activate("^VUMO Razuv$")
            s.key("alt+F4")
            try:
                wait_until(lambda: not main_visible(s), 10, 0.1, message="main window hidden")
            except TimeoutError as error:
                active = s.run(["xdotool", "getactivewindow", "getwindowname"], timeout=5).stdout.strip()
                shown = s.run(["xdotool", "search", "--onlyvisible", "--name", "^VUMO Razuv$"], timeout=5).stdout.split()
                raise AssertionError(f"{error}; Alt+F4 went to window {main}, now active: {active!r}, visible main "
                                     f"windows: {shown}, the program's last lines: {s.app_log()[-1500:]}") from None

            env = dict(s.env)
            env.pop("VUMO_TEST_CONTROL_SOCKET", None)
            second = subprocess.run([APP], env=env, capture_output=True, text=True, timeout=30)
            self.assertEqual(second.returncode, 0, second.stdout + second.stderr)
            wait_until(lambda: main_visible(s), 10, 0.1, message="the running instance's main window shown")
            self.assertIsNone(s.app_proc.poll(), "the first instance keeps running")

            road.set_clipboard("before")
            before = road.dictate()
            road.wait_idle(before)
            wait_until(lambda: road.entry_text() == DIGITS, 20, 0.1, message="the digits pasted")
            time.sleep(0.5)
            self.assertEqual(road.entry_text(), DIGITS, "pasted once")


class ModifierChordTest(E2ETestCase):
    def test_right_ctrl_with_another_key_is_no_dictation(self):
        with Session(pulse=True, devcloud=True) as s:
            road = Road(self, s, "chord@vumo.local", "realtime", trigger="right_control")
            road.set_clipboard("copied by the user")
            road.focus_target()
            before = len(road.flow())
            s.keydown("Control_R")
            s.key("c")
            s.keyup("Control_R")
            # Right Ctrl+C is a copy: the recording the press began is withdrawn, and nothing follows.
            wait_until(lambda: "recording-cancelled" in road.flow_types()[before:], 10, 0.1,
                       message="the press's recording withdrawn")
            time.sleep(1.0)
            types = road.flow_types()[before:]
            self.assertNotIn("toggle-transcribe-started", types)
            self.assertNotIn("toggle-paste-started", types)
            self.assertEqual(road.entry_text(), "")
            self.assertEqual(road.history(), [])
            self.assertEqual(s.events("main", "transcription-notification-show"), [])

            # Held alone, the same key still dictates.
            before = road.dictate(key="Control_R")
            road.wait_idle(before)
            wait_until(lambda: road.entry_text() == DIGITS, 20, 0.1, message="the digits pasted")


class FreshProfileTest(E2ETestCase):
    def walk_the_wizard(self, s):
        """Nothing stored: the wizard is skipped as a new user may. A new user's desktop has its
        accessibility switch off, so the skip stops at the permissions until "Allow access" turns it
        on; skipped again, the wizard goes to its last step."""
        wizard = "return !!document.querySelector('[data-testid=onboarding-wizard]')"
        wait_until(lambda: s.eval("main", wizard), 30, 0.1, message="the wizard")

        def skip_to(index, message):
            s.eval("main", "document.querySelector('.wizard-skip').click(); return true")
            wait_until(lambda: s.eval("main", "return document.querySelector('[data-testid=onboarding-wizard]')"
                                              "?.dataset.stepIndex") == index, 10, 0.1, message=message)

        skip_to("1", "the permissions step")
        granted = "return document.querySelector('[data-testid=wizard-granted]')?.innerText.trim()"
        wait_until(lambda: s.eval("main", granted) == "Granted 1 / 2", 15, 0.1,
                   message="the microphone granted, accessibility not yet")
        s.eval("main", "document.querySelector('[data-testid=wizard-permission-2] button').click(); return true")
        wait_until(lambda: s.eval("main", granted) == "Granted 2 / 2", 15, 0.1, message="both permissions granted")
        skip_to("5", "the Done step")
        s.eval("main", "document.querySelector('.wizard-primary').click(); return true")
        wait_until(lambda: not s.eval("main", wizard), 20, 0.1, message="the main window")

    def restarted(self, s, road, message):
        wait_until(lambda: present(s, "[data-testid=signed-in-view]"), 30, 0.1, message=message)
        time.sleep(1.0)  # the settings load registers the trigger
        road.watch()

    def test_a_fresh_profile_dictates_with_right_ctrl_also_after_a_restart(self):
        with Session(pulse=True, devcloud=True, onboarding="fresh") as s:
            self.walk_the_wizard(s)
            road = Road(self, s, "fresh@vumo.local", "realtime", trigger=None)

            before = len(road.flow())
            road.focus_target()
            s.key("ctrl+shift+space")
            time.sleep(1.0)
            self.assertNotIn("recording-started", road.flow_types()[before:], "the shortcut is not the default")

            for run in range(2):
                before = road.dictate(key="Control_R")
                road.wait_idle(before)
                wait_until(lambda: road.entry_text() == DIGITS * (run + 1), 20, 0.1, message="the digits pasted")
                self.assertEqual(s.eval("main", "return localStorage.getItem('vumo-voice.settings')"), None)
                if run == 0:
                    s.restart_app()
                    self.restarted(s, road, "the signed-in view after the restart")

    def test_a_lost_web_storage_keeps_right_ctrl_and_a_lost_record_is_told(self):
        # The web engine's storage file is damaged twice: first while nothing was ever saved (the
        # profile's account-default mark goes with it), then after a setting was saved.
        with Session(pulse=True, devcloud=True, onboarding="fresh") as s:
            self.walk_the_wizard(s)
            road = Road(self, s, "lost@vumo.local", "realtime", trigger=None)
            for run, told in enumerate((None, RESET_NOTICE)):
                if told:
                    s.eval("main", "document.querySelector('[data-side-nav-item][data-view=settings]').click();"
                                   " return true")
                    wait_until(lambda: present(s, "[data-setting=auto-start] input"), 15, message="the settings view")
                    s.eval("main", "document.querySelector('[data-setting=auto-start] input').click(); return true")
                    wait_until(lambda: local_storage_on_disk(s, "vumo-voice.settings"), 15, message="the record on disk")
                s.stop_app()
                damage_web_storage(s)
                s.start_app()
                self.restarted(s, road, "signed in after the damage")
                if told:
                    self.assertEqual(wait_until(lambda: page_message(s), 15, message="the notice"), told)
                else:
                    self.assertIsNone(page_message(s), "no record was lost, so no reset is told")
                before = road.dictate(key="Control_R")
                road.wait_idle(before)
                wait_until(lambda: road.entry_text() == DIGITS * (run + 1), 20, 0.1, message="the digits pasted")


class StartUpTest(E2ETestCase):
    def test_main_window_first_paint_is_reported(self):
        with Session() as s:
            paint = wait_until(lambda: s.eval("main", """
                const entry = performance.getEntriesByName('first-contentful-paint')[0];
                return entry ? entry.startTime : null;"""), 20, 0.1, message="first contentful paint")
            since_exec = s.eval("main", "return performance.timeOrigin") / 1000.0 - s.app_started_at
            print(f"\nmain window: first contentful paint {paint:.0f} ms after its navigation, "
                  f"{since_exec * 1000 + paint:.0f} ms after exec")

    def test_the_small_windows_pages_load_after_the_main_windows_first_screen(self):
        # They share the main page's web process, so the shell holds them back until the sign-in
        # form is drawn, or for at most 2 s from when it first held one back (a moment after exec)
        # when that screen is late, as it is on a busy machine.
        fallback_s = 2.0
        with Session() as s:
            screen = wait_until(lambda: s.eval("main", """
                const mark = performance.getEntriesByName('first-screen')[0];
                return mark && document.querySelector('input[name=email]') ? performance.timeOrigin + mark.startTime : null;"""),
                20, 0.1, message="the main window's first screen")
            for label in ("recording-overlay", "escape-cancel-notification", "transcription-notification",
                          "permission-restart-notification"):
                # Until its page loads, a window holds an empty document of its own.
                started = wait_until(lambda: s.eval(label, f"""
                    return document.documentElement.dataset.window === {json.dumps(label)}
                        ? performance.timeOrigin : null;"""), 20, 0.1, message=f"the {label} page")
                fallback = (s.app_started_at + fallback_s) * 1000
                self.assertTrue(started >= screen or started >= fallback,
                                f"{label} began loading {screen - started:.0f} ms before the main window's first "
                                f"screen and {fallback - started:.0f} ms before the shell's longest wait ended")
