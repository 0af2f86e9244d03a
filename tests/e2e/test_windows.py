"""The auxiliary windows and the tray end to end: the real program under Xvfb with a window
manager and a compositor, pointer clicks through xdotool, the clipboard through xclip, and the
status icon read back from the session bus."""

import contextlib
import json
import os
import re
import subprocess
import tempfile
import time
import unittest

from harness import (BUILD_DIR, E2ETestCase, Session, choose_ui_language, locale_env, near, pixel, sign_in,
                     toolkit_warnings, wait_page_drawn, wait_until)
from test_dictation import HOTKEY, Road
from test_main_window import window_geometry

AUX = ["recording-overlay", "escape-cancel-notification", "permission-restart-notification",
       "transcription-notification"]


class WindowsTest(E2ETestCase):
    def geometry(self, s, title):
        """The window's position on the screen, from the window manager's view."""
        wid = s.run(["xdotool", "search", "--name", "^%s$" % title], check=True).stdout.split()[-1]
        out = s.run(["xdotool", "getwindowgeometry", "--shell", wid], check=True).stdout
        values = dict(line.split("=", 1) for line in out.split())
        return wid, int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def rect(self, s, label, selector):
        return s.eval(label, "const r = document.querySelector(%s).getBoundingClientRect();"
                             "return [r.left, r.top, r.width, r.height];" % json.dumps(selector))

    def click_at(self, s, x, y):
        s.xdotool("mousemove", str(int(x)), str(int(y)))
        s.xdotool("click", "1")

    def cover_with_main(self, s):
        """Puts the main window under the auxiliary windows and records the presses it gets."""
        wid, *_ = self.geometry(s, "VUMO Razuv")
        s.xdotool("windowmove", wid, "100", "300")
        s.xdotool("windowsize", wid, "1240", "600")
        # The window manager's frame may shift the client a little.
        wait_until(lambda: abs(self.geometry(s, "VUMO Razuv")[1] - 100) < 20
                   and abs(self.geometry(s, "VUMO Razuv")[2] - 300) < 60, 5, message="main moved")
        # The page draws its new size a moment after the move: what lies below is read after that.
        wait_page_drawn(s, "main", lambda: window_geometry(s, wid)[:2], (255, 0, 170))
        s.eval("main", "window.__presses = []; document.addEventListener('mousedown',"
                       " (e) => window.__presses.push([e.screenX, e.screenY]), true); return true")

    def show_until_drawn(self, s, label, command, args, selector, text):
        """Shows a note and waits until its page draws it; a page that is still loading misses the
        show, so the show is repeated until it lands (showing again is harmless)."""
        def drawn():
            s.invoke("main", command, args)
            return wait_until(lambda: s.eval(label, "return document.querySelector(%s)?.textContent"
                                                    % json.dumps(selector)) == text, 2, message="drawn")
        wait_until(drawn, 15, 0.2, message=f"{label} drawn")
        wait_until(lambda: s.windows()[label], 5, message=f"{label} shown")

    def presses(self, s):
        return s.eval("main", "return window.__presses.length")

    def test_overlay_is_transparent_click_through_and_bottom_centre(self):
        with Session(compositor=True) as s:
            windows = s.windows()
            for label in AUX:
                self.assertFalse(windows[label], label)
            self.cover_with_main(s)
            before = s.screenshot(os.path.join(s.home, "before-overlay.png"))

            self.show_until_drawn(s, "recording-overlay", "set_recording_overlay_visible",
                                  {"visible": True, "mode": "processing"}, ".rec-label", "Processing")
            s.invoke("main", "set_recording_overlay_visible", {"visible": True, "mode": "recording"})
            _, x, y, w, h = self.geometry(s, "Recording Overlay")
            # Down to the screen's bottom edge, so the pill's shadow is never cut at the window's.
            self.assertEqual((x, y, w, h), (550, 762, 340, 138))
            wait_until(lambda: s.eval("recording-overlay", "return !!document.querySelector('.rec-pill .rec-wave')"),
                       5, message="meter drawn")
            left, top, width, height = self.rect(s, "recording-overlay", ".rec-pill")
            self.assertAlmostEqual(x + left + width / 2, 720, delta=1)
            # The pill's bottom 28 px above the screen's.
            self.assertAlmostEqual(y + top + height, 900 - 28, delta=1)

            def pill_painted():
                shot = s.screenshot(os.path.join(s.home, "overlay.png"))
                return near(pixel(shot, x + left + 8, y + top + height / 2), (28, 28, 30)) and shot
            shot = wait_until(pill_painted, 10, 0.2, message="pill painted")
            # The shadow shows below the pill, inside the window.
            cx = int(x + left + width / 2)
            below = int(y + top + height) + 4
            self.assertGreater(max(abs(a - b) for a, b in zip(pixel(shot, cx, below), pixel(before, cx, below))), 10,
                               "a shadow just below the pill")

            # The Escape note's window ends above the pill, so the note never covers it.
            self.assertIsNone(s.invoke("main", "enable_escape_cancel"))
            s.key("Escape")
            wait_until(lambda: s.windows()["escape-cancel-notification"], 5, message="note shown")
            _, _, note_y, _, note_h = self.geometry(s, "Escape Cancel Notification")
            self.assertLessEqual(note_y + note_h, y + top, "the Escape note's window ends above the pill")
            wait_until(lambda: not s.windows()["escape-cancel-notification"], 5, message="note hidden")
            s.invoke("main", "disable_escape_cancel")
            # Outside the pill the window shows what lies below.
            for px, py in [(x + 4, y + 4), (x + w - 4, y + 10), (x + 4, y + h - 4)]:
                self.assertEqual(pixel(shot, px, py), pixel(before, px, py), (px, py))

            # Every click passes through, on the pill as beside it.
            for px, py in [(x + 10, y + 10), (x + left + width / 2, y + top + height / 2)]:
                count = self.presses(s)
                self.click_at(s, px, py)
                wait_until(lambda: self.presses(s) > count, 5, message="click reached the main window")

            s.invoke("main", "set_recording_overlay_mode", {"mode": "processing"})
            wait_until(lambda: s.eval("recording-overlay", "return document.querySelector('.rec-label')?.textContent")
                       == "Processing", 5, message="processing shown")
            s.invoke("main", "set_recording_overlay_visible", {"visible": False, "mode": None})
            wait_until(lambda: not s.windows()["recording-overlay"], 5, message="overlay hidden")

    def test_notification_copy_and_dismiss_through_the_interceptor(self):
        with Session(compositor=True) as s:
            self.cover_with_main(s)
            before = s.screenshot(os.path.join(s.home, "before-notification.png"))
            text = "Dictated \"text\" that was not pasted, 你好"
            self.show_until_drawn(s, "transcription-notification", "show_transcription_notification",
                                  {"text": text}, ".sn-msg", text)
            _, x, y, w, h = self.geometry(s, "Transcription Notification")
            self.assertEqual((x, y, w, h), (495, 752, 450, 120))
            nx, ny, nw, nh = self.rect(s, "transcription-notification", ".scr-note")
            self.assertAlmostEqual(x + nx + nw / 2, 720, delta=1)

            def note_painted():
                shot = s.screenshot(os.path.join(s.home, "notification.png"))
                return near(pixel(shot, x + nx + 12, y + ny + nh / 2), (28, 28, 30)) and shot
            shot = wait_until(note_painted, 10, 0.2, message="note painted")
            for px, py in [(x + 4, y + 4), (x + w - 4, y + 4)]:
                self.assertEqual(pixel(shot, px, py), pixel(before, px, py), (px, py))

            # The message text is not a button: a click there reaches the window below.
            mx, my, mw, mh = self.rect(s, "transcription-notification", ".sn-msg")
            count = self.presses(s)
            self.click_at(s, x + mx + 5, y + my + mh / 2)
            wait_until(lambda: self.presses(s) > count, 5, message="click on the text passed through")
            self.assertTrue(s.windows()["transcription-notification"])

            cx, cy, cw, ch = self.rect(s, "transcription-notification", "[data-testid=copy-button]")
            self.click_at(s, x + cx + cw / 2, y + cy + ch / 2)
            wait_until(lambda: not s.windows()["transcription-notification"], 5, message="note hidden by Copy")
            clip = s.run(["xclip", "-o", "-selection", "clipboard"], check=True, timeout=10).stdout
            self.assertEqual(clip, text)

            s.invoke("main", "show_transcription_notification", {"text": "second note"})
            wait_until(lambda: s.windows()["transcription-notification"], 5, message="second note shown")
            wait_until(lambda: s.eval("transcription-notification",
                                      "return document.querySelector('.sn-msg')?.textContent") == "second note",
                       5, message="second note drawn")
            dx, dy, dw, dh = self.rect(s, "transcription-notification", ".sn-btn.icon")
            # A note takes clicks once the screen shows it: its card, at its left end.
            nx, ny, nw, nh = self.rect(s, "transcription-notification", ".scr-note")
            wait_until(lambda: near(pixel(s.screenshot(os.path.join(s.home, "second.png")), int(x + nx + 12),
                                          int(y + ny + nh / 2)), CARD), 10, 0.1,
                       message="the second note on the screen")
            self.click_at(s, x + dx + dw / 2, y + dy + dh / 2)
            wait_until(lambda: not s.windows()["transcription-notification"], 5, message="note dismissed")
            clip = s.run(["xclip", "-o", "-selection", "clipboard"], check=True, timeout=10).stdout
            self.assertEqual(clip, text)

    def test_the_pill_keeps_its_shadow_while_the_level_moves(self):
        with Session(compositor=True) as s:
            behind = s.screenshot(os.path.join(s.home, "desktop.png"))
            self.show_until_drawn(s, "recording-overlay", "set_recording_overlay_visible",
                                  {"visible": True, "mode": "processing"}, ".rec-label", "Processing")
            s.invoke("main", "set_recording_overlay_visible", {"visible": True, "mode": "recording"})
            wait_until(lambda: s.eval("recording-overlay", "return !!document.querySelector('.rec-pill .rec-wave')"),
                       5, message="meter drawn")
            _, x, y, *_ = self.geometry(s, "Recording Overlay")
            left, top, width, height = self.rect(s, "recording-overlay", ".rec-pill")
            px, py, cx, cy = x + left, y + top, x + left + width / 2, y + top + height / 2
            # Around the pill, where its shadow falls on the desktop.
            ring = [(int(a), int(b)) for a, b in [(cx, py + height + 4), (cx, py + height + 12), (cx, py - 3),
                                                  (px + width / 4, py + height + 6), (px + width * 3 / 4, py + height + 6),
                                                  (px - 4, cy), (px + width + 4, cy)]]
            desktop = [pixel(behind, *p) for p in ring]
            self.assertTrue(all(min(c) >= 60 for c in desktop), f"a desktop light enough to show a shadow: {desktop}")

            def pill_painted():
                shot = s.screenshot(os.path.join(s.home, "pill.png"))
                return near(pixel(shot, int(px + 8), int(cy)), (28, 28, 30)) and shot
            first = [pixel(wait_until(pill_painted, 10, 0.2, message="pill painted"), *p) for p in ring]

            # The level moves the meter's bars, frame after frame.
            s.eval("recording-overlay", "window.__frames = 0; const tick = () => { window.__frames++;"
                                        " requestAnimationFrame(tick); }; requestAnimationFrame(tick); return true")
            for i in range(40):
                s.invoke("main", "plugin:event|emit_to", {"target": "recording-overlay", "event": "recording-overlay-level",
                                                          "payload": {"level": (i % 5) / 4}})
            wait_until(lambda: s.eval("recording-overlay", "return window.__frames") >= 150, 30,
                       message="the meter's frames")
            later = [pixel(s.screenshot(os.path.join(s.home, "pill-later.png")), *p) for p in ring]
            for point, start, now, under in zip(ring, first, later, desktop):
                # The shadow's colour is half transparent black: it takes at most half of what lies below.
                self.assertTrue(all(n >= 0.45 * u for n, u in zip(now, under)),
                                f"{point}: {now} over a desktop of {under}")
                self.assertTrue(near(now, start, 4), f"{point}: {start} at first, {now} later")

    def test_a_note_leaves_nothing_of_the_note_it_replaced(self):
        label = "transcription-notification"
        silent = {"title": "No audio from the mic",
                  "text": "No audio from the mic \u2014 check your sound input settings.",
                  "copyable": False, "autoHideMs": 60000}
        with Session(compositor=True) as s:
            behind = s.screenshot(os.path.join(s.home, "desktop.png"))
            for how in ("while it shows", "after it went"):
                with self.subTest(how=how):
                    self.show_until_drawn(s, label, "show_transcription_notification", silent, ".sn-msg", silent["text"])
                    _, x, y, *_ = self.geometry(s, "Transcription Notification")
                    old = self.rect(s, label, ".scr-note")
                    mid = int(y + old[1] + old[3] / 2)

                    def painted(note, name):
                        shot = s.screenshot(os.path.join(s.home, name + ".png"))
                        return near(pixel(shot, int(x + note[0] + 6), mid), (28, 28, 30)) and shot
                    wait_until(lambda: painted(old, "silent"), 10, 0.2, message="the silent notice painted")
                    if how == "after it went":
                        s.invoke("main", "hide_transcription_notification")
                        wait_until(lambda: not s.windows()[label], 5, message="the notice hidden")
                    self.show_until_drawn(s, label, "show_transcription_notification", {"text": "ok"}, ".sn-msg", "ok")
                    new = self.rect(s, label, ".scr-note")
                    wait_until(lambda: painted(new, "copy"), 10, 0.2, message="the Copy note painted")
                    # Where only the first note was, beyond the second one's shadow, the desktop shows.
                    reach = 48
                    xs = [a for a in range(int(old[0]) + 6, int(old[0] + old[2]) - 6, 8)
                          if a < new[0] - reach or a > new[0] + new[2] + reach]
                    self.assertTrue(xs, f"the first note {old} reaches beyond the second {new}")
                    points = [(int(x + a), mid) for a in xs]

                    def remains():
                        shot = s.screenshot(os.path.join(s.home, "replaced.png"))
                        found = [(p, pixel(shot, *p)) for p in points if not near(pixel(shot, *p), pixel(behind, *p), 6)]
                        return found or None
                    try:
                        wait_until(lambda: not remains(), 10, 0.2, message="the first note gone")
                    except TimeoutError:
                        self.fail(f"remains of the first note beside the second: {remains()}")
                    s.invoke("main", "hide_transcription_notification")
                    wait_until(lambda: not s.windows()[label], 5, message="the Copy note hidden")

    def test_permission_note_takes_a_click_on_later(self):
        with Session(compositor=True) as s:
            self.show_until_drawn(s, "permission-restart-notification", "show_permission_restart_notification",
                                  {"permission": "microphone"}, ".sn-title", "Microphone access is ready")
            _, x, y, *_ = self.geometry(s, "Permission Restart Notification")
            bx, by, bw, bh = self.rect(s, "permission-restart-notification", ".sn-btn:not(.primary)")
            # A note takes clicks once the screen shows it: just left of its button, its card.
            wait_until(lambda: near(pixel(s.screenshot(os.path.join(s.home, "later.png")), int(x + bx - 6),
                                          int(y + by + bh / 2)), CARD), 10, 0.1, message="the note on the screen")
            self.click_at(s, x + bx + bw / 2, y + by + bh / 2)
            wait_until(lambda: not s.windows()["permission-restart-notification"], 5, message="hidden by Later")
            self.assertIsNone(s.eval("permission-restart-notification", "return document.querySelector('.scr-note')"))

    def test_escape_note_appears_on_the_first_escape_and_hides_by_itself(self):
        with Session(compositor=True) as s:
            wait_until(lambda: s.eval("escape-cancel-notification",
                                      "return document.getElementById('root').style.background !== ''"),
                       10, message="Escape note page mounted")
            self.assertIsNone(s.invoke("main", "enable_escape_cancel"))
            s.key("Escape")
            wait_until(lambda: s.windows()["escape-cancel-notification"], 5, message="note shown")
            wait_until(lambda: s.eval("escape-cancel-notification",
                                      "return document.querySelector('.sn-title')?.textContent")
                       == "Press ESC again to cancel recording", 5, message="note drawn")
            _, x, y, w, h = self.geometry(s, "Escape Cancel Notification")
            self.assertEqual((x, y, w, h), (522, 770, 396, 56))
            wait_until(lambda: not s.windows()["escape-cancel-notification"], 5, message="note hidden")
            wait_until(lambda: s.eval("escape-cancel-notification",
                                      "return document.querySelector('.scr-note') === null"), 5,
                       message="page cleared")
            s.invoke("main", "disable_escape_cancel")

    def test_the_loaded_escape_note_follows_a_language_stored_in_the_main_window(self):
        label = "escape-cancel-notification"
        with Session(compositor=True) as s:
            wait_until(lambda: s.eval(label, "return document.getElementById('root').style.background !== ''"),
                       10, message="Escape note page mounted")
            # As the settings view stores a new interface language; the note's page is not reloaded,
            # and the note is shown once the page has been told (the page follows the storage event).
            s.eval(label, "window.__localeStored = false; addEventListener('storage', (e) => {"
                          "  if (e.key === 'vumo-voice-ui-locale') window.__localeStored = true; }); return true")
            s.eval("main", "localStorage.setItem('vumo-voice-ui-locale', 'zh-TW'); return true")
            wait_until(lambda: s.eval(label, "return window.__localeStored"), 10, message="the note page told")
            self.assertIsNone(s.invoke("main", "enable_escape_cancel"))
            self.assertEqual(self.draw_escape_note(s, "[t.textContent]", "zh-TW")[0], "再按一次 ESC 取消錄音")
            s.invoke("main", "disable_escape_cancel")

    def draw_escape_note(self, s, measure, language):
        """Presses Escape once and gives what `measure` (a script over the note's title t and body b)
        reads the moment the note is drawn. The note clears itself 1.5 s after it shows, sooner than a
        busy machine may come to read it, so the page measures it as it is drawn. On a busy machine the
        page can also take the note's show and its own clear in one render and never draw it; the
        press is then made again, once the note is gone."""
        label = "escape-cancel-notification"
        script = ("window.__noteDrawn = null; new MutationObserver((_, seen) => {"
                  "  const t = document.querySelector('.sn-title'), b = document.querySelector('.sn-body');"
                  "  if (!t || !b) return;"
                  "  window.__noteDrawn = %s; seen.disconnect();"
                  "}).observe(document.body, {childList: true, subtree: true}); return true") % measure
        for _ in range(3):
            s.eval(label, script)
            s.key("Escape")
            try:
                return wait_until(lambda: s.eval(label, "return window.__noteDrawn"), 5,
                                  message=f"note drawn in {language}")
            except TimeoutError:
                wait_until(lambda: not s.windows()[label], 5, message="the undrawn note hidden")
                time.sleep(2)  # past the double-press window, so the next press is a first one
        self.fail(f"the note was never drawn in {language}")

    def test_escape_note_shows_its_whole_hint_in_both_languages(self):
        label = "escape-cancel-notification"
        hints = {"en": "Press ESC again to cancel recording", "zh-TW": "再按一次 ESC 取消錄音"}
        shots = tempfile.mkdtemp(prefix="vumo-escape-note-shots-")
        with Session(compositor=True) as s:
            # The session starts once the main window is up; the note's page may still be loading, and
            # the blank page before it has no storage of its own.
            wait_until(lambda: s.eval(label, "return document.getElementById('root')?.style.background !== ''"
                                             " && !!document.getElementById('root')"),
                       10, message="Escape note page mounted")
            self.assertIsNone(s.invoke("main", "enable_escape_cancel"))
            for language, hint in hints.items():
                s.eval(label, "localStorage.setItem('vumo-voice-ui-locale', %s); location.reload(); return true"
                       % json.dumps(language))
                wait_until(lambda: s.eval(label, "return document.readyState === 'complete' && "
                                                 "document.getElementById('root').style.background !== ''"),
                           10, message=f"Escape note page mounted in {language}")
                drawn, needs, has = self.draw_escape_note(s, "[t.textContent, b.scrollWidth, b.clientWidth]", language)
                self.assertEqual(drawn, hint)
                s.screenshot(os.path.join(shots, f"escape-note-{language}.png"))
                # The text is cut with an ellipsis only where its box is narrower than the text.
                self.assertLessEqual(needs, has, f"{language}: the hint needs {needs} px, has {has}")
                wait_until(lambda: not s.windows()[label], 5, message="note hidden")
            s.invoke("main", "disable_escape_cancel")
        print(f"\nEscape note screenshots: {shots}")

    def status_item(self, s):
        """The bus name that serves the program's status notifier item."""
        def find():
            out = s.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                         "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"], check=True).stdout
            for name in re.findall(r"'(:[0-9.]+)'", out):
                try:
                    got = s.run(["gdbus", "introspect", "--session", "--dest", name, "--object-path",
                                 "/org/ayatana/NotificationItem"], timeout=2)
                except subprocess.TimeoutExpired:
                    continue  # a peer that does not answer is not the program
                if got.returncode == 0 and "vumo_voice_main" in got.stdout:
                    return name
            return None
        return wait_until(find, 10, 0.2, message="status notifier item")

    def test_tray_status_changes_the_indicator(self):
        with Session() as s:
            # The session's start waited for the main window's own report of its state.
            bus_name = self.status_item(s)

            def prop(name):
                return self.item_property(s, bus_name, name)

            self.assertEqual(prop("IconName"), "vumo-voice-tray-idle-dark")
            self.assertEqual(prop("Title"), "VUMO Razuv is idle")
            for status, icon, title in [("recording", "vumo-voice-tray-busy", "VUMO Razuv is recording"),
                                        ("transcribing", "vumo-voice-tray-busy", "VUMO Razuv is transcribing"),
                                        ("idle", "vumo-voice-tray-idle-dark", "VUMO Razuv is idle")]:
                s.invoke("main", "set_tray_status", {"status": status})
                wait_until(lambda: prop("IconName") == icon and prop("Title") == title, 10, message=status)
            self.assertTrue(os.path.exists(os.path.join(s.env["XDG_RUNTIME_DIR"], "com.vumo.voice", "tray",
                                                        "vumo-voice-tray-busy.png")))

    def item_property(self, s, bus_name, name):
        """A property of the status notifier item, as a panel reads it (the title is its tooltip)."""
        out = s.run(["gdbus", "call", "--session", "--dest", bus_name, "--object-path",
                     "/org/ayatana/NotificationItem/vumo_voice_main", "--method",
                     "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", name],
                    check=True).stdout
        return out[out.index("'") + 1:out.rindex("'")]

    def test_the_icon_sits_in_a_system_tray_where_no_panel_shows_indicators(self):
        # A desktop with a system tray of the older kind only (no StatusNotifierWatcher on the bus):
        # the icon goes into the tray, its title follows the status, a click opens its menu, and
        # nothing of it reaches the terminal.
        with Session(app=False) as s:
            s._spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120"])
            wait_until(lambda: s.run(["xdotool", "search", "--class", "trayer"]).stdout.strip(), 10,
                       message="the system tray")
            s.start_app()

            def icon(title):
                found = s.run(["xdotool", "search", "--name", f"^{re.escape(title)}$"]).stdout.split()
                mapped = [w for w in found
                          if "Map State: IsViewable" in s.run(["xwininfo", "-id", w], timeout=5).stdout]
                return mapped[0] if mapped else None
            wid = wait_until(lambda: icon("VUMO Razuv is idle"), 10, 0.1, message="the icon in the tray")
            s.invoke("main", "set_tray_status", {"status": "recording"})
            wait_until(lambda: icon("VUMO Razuv is recording"), 10, 0.1, message="the recording title")
            s.invoke("main", "set_tray_status", {"status": "idle"})
            wid = wait_until(lambda: icon("VUMO Razuv is idle"), 10, 0.1, message="the idle title again")

            def menu_shown():
                for w in s.run(["xdotool", "search", "--onlyvisible", "--class", "vumo_voice"]).stdout.split():
                    if "POPUP_MENU" in s.run(["xprop", "-id", w, "_NET_WM_WINDOW_TYPE"], timeout=5).stdout:
                        return w
                return None
            self.assertIsNone(menu_shown())
            s.xdotool("mousemove", "--window", wid, "8", "8", "click", "1")
            wait_until(menu_shown, 10, 0.1, message="the menu open")
            s.key("Escape")
            wait_until(lambda: not menu_shown(), 10, 0.1, message="the menu closed")
            self.assertEqual(toolkit_warnings(s.app_log()), [])

    def menu_call(self, s, bus_name):
        return ["gdbus", "call", "--session", "--dest", bus_name, "--object-path",
                "/org/ayatana/NotificationItem/vumo_voice_main/Menu", "--method"]

    def menu_items(self, s, bus_name):
        """The exported menu's items as {label: item id}, as a panel reads them."""
        layout = s.run(self.menu_call(s, bus_name) + ["com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "@as []"],
                       check=True).stdout
        return dict((label, item) for item, label in re.findall(r"\((\d+), \{'label': <'([^']*)'>", layout))

    def test_tray_menu_opens_the_main_window_and_quits(self):
        with Session() as s:
            bus_name = self.status_item(s)
            menu = self.menu_call(s, bus_name)
            items = self.menu_items(s, bus_name)
            self.assertEqual(sorted(items), ["Open VUMO Razuv", "Quit"])
            self.assertLess(int(items["Open VUMO Razuv"]), int(items["Quit"]))

            def wm_state():
                ids = s.run(["xdotool", "search", "--name", "^VUMO Razuv$"], check=True).stdout.split()
                return " ".join(s.run(["xprop", "-id", i, "_NET_WM_STATE"]).stdout for i in ids)

            wid = s.activate("^VUMO Razuv$")
            # The user has moved the window away from where it opened; it comes back there.
            s.xdotool("windowmove", "--sync", str(wid), "313", "207")
            placed = wait_until(lambda: (lambda g: g if g[:2] != (0, 0) else None)(window_geometry(s, wid)), 5,
                                message="the window moved")
            s.activate("^VUMO Razuv$")  # the key goes to the window that has the focus
            s.key("alt+F4")  # closing only hides the main window
            wait_until(lambda: not s.windows()["main"], 5, message="main hidden")

            s.run(menu + ["com.canonical.dbusmenu.Event", items["Open VUMO Razuv"], "clicked", "<0>", "0"],
                  check=True)
            wait_until(lambda: s.windows()["main"], 5, message="main shown by Open")
            wait_until(lambda: s.run(["xdotool", "search", "--onlyvisible", "--name", "^VUMO Razuv$"]).stdout.strip(),
                       5, message="main mapped")
            shown = s.run(["xdotool", "search", "--onlyvisible", "--name", "^VUMO Razuv$"]).stdout.split()[0]
            wait_until(lambda: window_geometry(s, shown) == placed, 5,
                       message=f"the main window back at {placed}")
            wait_until(lambda: "_NET_WM_STATE_SKIP_TASKBAR" not in wm_state(), 5, message="main in the taskbar")

            s.run(menu + ["com.canonical.dbusmenu.Event", items["Quit"], "clicked", "<0>", "0"], check=True)
            code = wait_until(lambda: s.app_proc.poll() is not None and (s.app_proc.returncode,), 10,
                              message="program quit")
            self.assertEqual(code, (0,))

    def test_the_tray_menu_and_title_speak_the_interface_language(self):
        english, chinese = ["Open VUMO Razuv", "Quit"], ["結束", "開啟 VUMO Razuv"]
        # Switched to Traditional Chinese in Settings while the program runs.
        with Session(devcloud=True) as s:
            bus_name = self.status_item(s)
            wait_until(lambda: sorted(self.menu_items(s, bus_name)) == english, 10, 0.1, message="the English menu")
            before = self.menu_items(s, bus_name)
            s.activate("^VUMO Razuv$")
            sign_in(s, "tray-language@example.com")
            s.eval("main", "document.querySelector('[data-side-nav-item][data-view=settings]').click(); return true")
            wait_until(lambda: s.eval("main", "return !!document.querySelector('[data-setting=ui-language] select')"),
                       15, 0.1, message="the settings view")
            choose_ui_language(s, "zh-TW")
            items = wait_until(lambda: (lambda m: m if sorted(m) == chinese else None)(self.menu_items(s, bus_name)),
                               10, 0.1, message="the Traditional Chinese menu")
            # The same items, relabelled: choosing the open item still shows the window.
            self.assertEqual(sorted(items.values()), sorted(before.values()))
            # The title, the panel's tooltip, follows the language in every status.
            title = lambda: self.item_property(s, bus_name, "Title")
            wait_until(lambda: title() == "VUMO Razuv 閒置中", 10, 0.1, message="the Traditional Chinese title")
            s.invoke("main", "set_tray_status", {"status": "recording"})
            wait_until(lambda: title() == "VUMO Razuv 正在錄音", 10, 0.1, message="the recording title")
            s.invoke("main", "set_tray_status", {"status": "idle"})
            wait_until(lambda: title() == "VUMO Razuv 閒置中", 10, 0.1, message="the idle title again")
            s.activate("^VUMO Razuv$")
            s.key("alt+F4")  # closing only hides the main window
            wait_until(lambda: not s.windows()["main"], 5, message="main hidden")
            s.run(self.menu_call(s, bus_name) + ["com.canonical.dbusmenu.Event", items["開啟 VUMO Razuv"], "clicked",
                                                 "<0>", "0"], check=True)
            wait_until(lambda: s.windows()["main"], 5, message="main shown by the relabelled item")

        # A Traditional Chinese desktop with the interface on "Auto": Chinese from the start.
        with Session(env=locale_env("zh_TW.UTF-8")) as s:
            self.assertEqual(s.eval("main", "return navigator.language").lower(), "zh-tw")
            bus_name = self.status_item(s)
            wait_until(lambda: sorted(self.menu_items(s, bus_name)) == chinese, 10, 0.1,
                       message="the Traditional Chinese menu")
            wait_until(lambda: self.item_property(s, bus_name, "Title") == "VUMO Razuv 閒置中", 10, 0.1,
                       message="the Traditional Chinese title")


FIXTURE = os.path.join(BUILD_DIR, "e2e_entry_window")
CARD = (28, 28, 30)  # the pills' and notes' colour


class Underneath:
    """A button window under the small windows' see-through parts, counting the clicks that reach it:
    the fixture's button-only window, of the test's own or the dictation's target."""

    def __init__(self, s, area, title="Under Button", report=None):
        self.s = s
        self.report = report or os.path.join(s.home, "under-clicks.txt")
        if report is None:
            s._spawn([FIXTURE, "--title", title, "--button-only", "--report", self.report])
        self.wid = s.find_window("^%s$" % title)
        self.area = area
        # Large enough that the button's label, in its middle, lies beyond the screen's bottom edge.
        x, y, w, h = area
        s.xdotool("windowsize", self.wid, "1000", "600")
        s.xdotool("windowmove", self.wid, str(x - 40), str(y - 60))
        wait_until(self.covers, 10, 0.1, message="the button window under the small windows")
        # Above the other windows (a window that comes while another has the focus is put below it).
        s.activate_window(self.wid)

    def covers(self):
        gx, gy, gw, gh = window_geometry(self.s, self.wid)
        x, y, w, h = self.area
        return gx + 20 <= x and gy + 20 <= y and gx + gw >= x + w and gy + gh >= min(y + h, 900)

    def column(self):
        """A column of the button beside the small windows: the button's face is the same along a row."""
        return self.area[0] - 20

    def clicks(self):
        try:
            with open(self.report) as f:
                return int(f.read() or 0)
        except (OSError, ValueError):
            return 0


class SeeThroughTest(E2ETestCase):
    """Each small window at its first showing, met as a user meets it (a recording started with the
    hotkey, an Escape press, the accessibility switch turned on in the wizard, a dictation with no
    field to paste into): a button of another window under its see-through part takes a click, its own
    controls still take theirs, and without a compositing manager nothing but its card shows."""

    def geometry(self, s, title):
        wid = s.run(["xdotool", "search", "--name", "^%s$" % title], check=True).stdout.split()[-1]
        return window_geometry(s, wid)

    def card(self, s, label, selector):
        """The card's box in window points and its corners' radius, once drawn."""
        return wait_until(lambda: s.eval(label, "const e = document.querySelector(%s); if (!e) return null;"
                                                "const r = e.getBoundingClientRect();"
                                                "return [r.left, r.top, r.width, r.height,"
                                                " Math.min(parseFloat(getComputedStyle(e).borderTopLeftRadius) || 0,"
                                                " r.width / 2, r.height / 2)];" % json.dumps(selector)),
                          10, 0.1, message=f"the card of {label}")

    def see_through_points(self, window, card, compositor):
        """Points of the window where it draws nothing: its corners, and without a compositing
        manager (no shadow then) also just beside the card and in the corners its rounding leaves."""
        x, y, w, h = window
        points = [(x + 4, y + 4), (x + w - 5, y + 4)]
        if not compositor:
            cx, cy, cw, ch, r = card
            cx, cy = x + cx, y + cy
            points += [(cx - 3, cy + ch / 2), (cx + cw + 3, cy + ch / 2), (cx + cw / 2, cy - 3)]
            if cy + ch + 3 < y + h:
                points.append((cx + cw / 2, cy + ch + 3))
            if r >= 8:
                points += [(cx + 1, cy + 1), (cx + cw - 2, cy + 1), (cx + 1, cy + ch - 2), (cx + cw - 2, cy + ch - 2)]
        return [(int(px), int(py)) for px, py in points]

    def assert_only_the_card_shows(self, s, under, name, window, label, selector, compositor):
        """What lies below shows where the window draws nothing, and the card is drawn. The shape
        follows the page's report of its card a moment after the card changes: read until both hold."""
        s.xdotool("mousemove", "5", "5")  # no hover on the button below
        x, y, *_ = window
        seen = {}

        def only_the_card():
            card = self.card(s, label, selector)
            shot = s.screenshot(os.path.join(s.home, f"{name}.png"))
            # Inside the rounded end, short of what the card holds.
            inside = pixel(shot, int(x + card[0] + 7), int(y + card[1] + card[3] / 2))
            wrong = [(p, pixel(shot, *p), pixel(shot, under.column(), p[1]))
                     for p in self.see_through_points(window, card, compositor)
                     if not near(pixel(shot, *p), pixel(shot, under.column(), p[1]), 8)]
            seen.update(card=card, inside=inside, wrong=wrong)
            return near(inside, CARD) and not wrong
        try:
            wait_until(only_the_card, 15, 0.2, message=f"{name}: only the card shown")
        except TimeoutError:
            self.fail(f"{name}: the card {seen.get('card')} drawn as {seen.get('inside')}; where nothing is drawn "
                      f"(point, shown there, the button's face on that row): {seen.get('wrong')}")

    def assert_click_passes(self, s, under, points, message):
        for px, py in points:
            count = under.clicks()
            s.xdotool("mousemove", str(int(px)), str(int(py)))
            s.xdotool("click", "1")
            wait_until(lambda: under.clicks() > count, 5, 0.05, message=f"{message} at {(int(px), int(py))}")

    def test_recordings_their_notes_and_the_escape_note_let_clicks_through(self):
        for compositor in (False, True):
            with self.subTest(compositor=compositor), Session(pulse=True, devcloud=True, compositor=compositor) as s:
                road = Road(self, s, f"see-through-{int(compositor)}@vumo.local", "realtime", target="button")
                # Under the overlay, the Escape note and the transcription note.
                under = Underneath(s, (495, 752, 450, 148), title="Dictation Target", report=road.out)
                for i in range(3):
                    road.focus_target()
                    before = road.hold()
                    wait_until(lambda: s.windows()["recording-overlay"], 10, message="the overlay shown")
                    window = self.geometry(s, "Recording Overlay")
                    self.assertEqual(window, (550, 762, 340, 138))
                    pill = self.card(s, "recording-overlay", ".rec-pill")
                    if i == 0:
                        self.assert_only_the_card_shows(s, under, "overlay", window, "recording-overlay", ".rec-pill",
                                                        compositor)
                    x, y, *_ = window
                    self.assert_click_passes(s, under, [(x + 10, y + 10), (x + pill[0] - 12, y + pill[1] + pill[3] / 2),
                                                        (x + pill[0] + 20, y + pill[1] + pill[3] / 2)],
                                             f"recording {i + 1}: a click on the overlay reached the button below")
                    road.speak(road.audio)
                    s.keyup(HOTKEY)
                    road.wait_idle(before)
                    wait_until(lambda: len(s.events("main", "transcription-notification-show")) > i, 10,
                               message="the text shown, with nothing to paste it into")
                    if i == 0:
                        self.check_transcription_note(s, under, compositor)
                self.check_escape_note(s, under, compositor)

    def check_transcription_note(self, s, under, compositor):
        label = "transcription-notification"
        wait_until(lambda: s.windows()[label], 10, message="the transcription note shown")
        window = self.geometry(s, "Transcription Notification")
        note = self.card(s, label, ".scr-note")
        self.assert_only_the_card_shows(s, under, "transcription-note", window, label, ".scr-note", compositor)
        x, y, *_ = window
        mx, my, mw, mh = self.rect(s, label, ".sn-msg")
        self.assert_click_passes(s, under, [(x + 10, y + 10), (x + note[0] - 12, y + note[1] + note[3] / 2),
                                            (x + mx + 5, y + my + mh / 2)],
                                 "a click beside the note's buttons reached the button below")
        self.click_own_button(s, under, label, window, "[data-testid=copy-button]", "Copy")

    def click_own_button(self, s, under, label, window, selector, name):
        """A click on the window's own button stays there, and the button hides the window."""
        x, y, *_ = window
        bx, by, bw, bh = self.rect(s, label, selector)
        count = under.clicks()
        s.xdotool("mousemove", str(int(x + bx + bw / 2)), str(int(y + by + bh / 2)))
        s.xdotool("click", "1")
        wait_until(lambda: not s.windows()[label], 5, message=f"the note hidden by {name}")
        self.assertEqual(under.clicks(), count, f"{name}'s click stayed on the note")

    def rect(self, s, label, selector):
        return s.eval(label, "const r = document.querySelector(%s).getBoundingClientRect();"
                             "return [r.left, r.top, r.width, r.height];" % json.dumps(selector))

    def check_escape_note(self, s, under, compositor):
        """The note clears itself 1.5 s after it shows, sooner than a busy machine may come to click:
        a click counts only when the note was still shown after it went; else the press is made
        again once the double-press time is over."""
        label = "escape-cancel-notification"
        self.assertIsNone(s.invoke("main", "enable_escape_cancel"))
        for _ in range(5):
            s.key("Escape")
            wait_until(lambda: s.windows()[label], 5, message="the Escape note shown")
            window = self.geometry(s, "Escape Cancel Notification")
            x, y, w, h = window
            count = under.clicks()
            s.xdotool("mousemove", str(x + 10), str(y + h // 2))
            s.xdotool("click", "1")
            if s.windows()[label]:
                wait_until(lambda: under.clicks() > count, 5, 0.05,
                           message="a click beside the Escape note reached the button below")
                break
            wait_until(lambda: not s.windows()[label], 5, message="the Escape note hidden")
            time.sleep(2)  # past the double-press time, so the next press is a first one
        else:
            self.fail("the Escape note never stayed up for a click")
        # Its card alone shows, read from a note drawn again: a screenshot that shows the card drawn
        # shows it while the note was up.
        last = None
        for _ in range(8):
            wait_until(lambda: not s.windows()[label], 5, message="the Escape note hidden")
            time.sleep(2)
            s.key("Escape")
            wait_until(lambda: s.windows()[label], 5, message="the Escape note shown")
            try:
                self.assert_only_the_card_shows(s, under, "escape-note", window, label, ".scr-note", compositor)
                break
            except AssertionError as error:
                if s.windows()[label]:
                    raise
                last = error
        else:
            self.fail(f"the Escape note never stayed up for a screenshot: {last}")
        s.invoke("main", "disable_escape_cancel")

    def test_the_permission_note_lets_the_wizard_below_take_clicks(self):
        label = "permission-restart-notification"
        for compositor in (False, True):
            with self.subTest(compositor=compositor), \
                    Session(pulse=True, devcloud=True, onboarding="fresh", compositor=compositor) as s:
                wizard = "return document.querySelector('[data-testid=onboarding-wizard]')?.dataset.stepIndex"
                wait_until(lambda: s.eval("main", wizard) == "0", 30, 0.1, message="the wizard")
                s.eval("main", "document.querySelector('.wizard-skip').click(); return true")
                wait_until(lambda: s.eval("main", wizard) == "1", 10, 0.1, message="the permissions step")
                granted = "return document.querySelector('[data-testid=wizard-granted]')?.innerText.trim()"
                wait_until(lambda: s.eval("main", granted) == "Granted 1 / 2", 15, 0.1,
                           message="the microphone granted, accessibility not yet")
                # A fresh start loads the small windows' pages after the wizard's first screen; a
                # note shown before its page has loaded would be shown empty.
                wait_until(lambda: s.eval(label, "return !!document.getElementById('root')"
                                                 " && document.getElementById('root').style.background !== ''"),
                           15, message="the permission note's page mounted")
                # The desktop's accessibility switch turned on from the wizard brings the note.
                s.eval("main", "document.querySelector('[data-testid=wizard-permission-2] button').click(); return true")
                wait_until(lambda: s.windows()[label], 15, message="the permission note shown")
                window = self.geometry(s, "Permission Restart Notification")
                self.assertEqual(window, (540, 740, 360, 132))
                under = Underneath(s, window)
                note = self.card(s, label, ".scr-note")
                self.assert_only_the_card_shows(s, under, "permission-note", window, label, ".scr-note", compositor)
                x, y, *_ = window
                # Above the card, where the wizard's buttons were seen to do nothing.
                self.assert_click_passes(s, under, [(x + 10, y + 10), (x + 180, y + note[1] - 6)],
                                         "a click above the permission note reached the button below")
                self.click_own_button(s, under, label, window, ".sn-btn", "Later")

    def test_a_card_that_moves_and_keeps_its_size_is_followed(self):
        """The permission note's card raised in its window, as large as before: clicks where it was
        reach the button below, its own button still takes its click, and without a compositing
        manager the screen shows it at its new place alone."""
        label = "permission-restart-notification"
        for compositor in (False, True):
            with self.subTest(compositor=compositor), Session(compositor=compositor) as s:
                wait_until(lambda: s.eval(label, "return !!document.getElementById('root')"
                                                 " && document.getElementById('root').style.background !== ''"),
                           20, message="the permission note's page mounted")
                under = Underneath(s, (540, 740, 360, 132))
                s.invoke("main", "show_permission_restart_notification", {"permission": "accessibility"})
                wait_until(lambda: s.windows()[label], 15, message="the permission note shown")
                window = self.geometry(s, "Permission Restart Notification")
                self.assert_only_the_card_shows(s, under, "before-the-move", window, label, ".scr-note", compositor)
                before = self.card(s, label, ".scr-note")
                s.eval(label, "document.querySelector('.overlay-dock').style.bottom = '40px'; return true")
                after = wait_until(lambda: (lambda c: c if c[1] < before[1] else None)(self.card(s, label, ".scr-note")),
                                   10, message="the card raised")
                self.assertEqual(after[2:4], before[2:4], "the card kept its size")
                self.assert_only_the_card_shows(s, under, "after-the-move", window, label, ".scr-note", compositor)
                x, y, *_ = window
                # Where the card's lower half was, below its new place.
                self.assert_click_passes(s, under, [(x + 180, y + after[1] + after[3] + 8)],
                                         "a click where the card was reached the button below")
                self.click_own_button(s, under, label, window, ".sn-btn", "Later")

    def test_a_compositing_manager_that_comes_and_goes_is_followed(self):
        """Shadows while one blends the windows, the card alone while none does."""
        with Session(compositor=False) as s:
            under = Underneath(s, (550, 762, 340, 138))
            s.invoke("main", "set_recording_overlay_visible", {"visible": True, "mode": "processing"})
            wait_until(lambda: s.windows()["recording-overlay"], 10, message="the overlay shown")
            window = self.geometry(s, "Recording Overlay")
            self.assert_only_the_card_shows(s, under, "no-compositor", window, "recording-overlay", ".rec-pill", False)
            pill = self.card(s, "recording-overlay", ".rec-pill")
            x, y, *_ = window
            below = (int(x + pill[0] + pill[2] / 2), int(y + pill[1] + pill[3]) + 4)

            def shadow(present):
                shot = s.screenshot(os.path.join(s.home, "shadow.png"))
                dark = not near(pixel(shot, *below), pixel(shot, under.column(), below[1]), 8)
                return dark == present
            compositor = s._spawn(["xcompmgr"])
            wait_until(lambda: shadow(True), 15, 0.2, message="the shadow below the pill once a compositor runs")
            compositor.terminate()
            compositor.wait(10)
            wait_until(lambda: shadow(False), 15, 0.2, message="the pill alone once the compositor went")
            self.assert_only_the_card_shows(s, under, "compositor-gone", window, "recording-overlay", ".rec-pill", False)



FRAME_WATCH = os.path.join(BUILD_DIR, "e2e_frame_watch")
# What the test reads as drawn: the card's colour over a good part of a card; as a black frame:
# black over more than the few pixels an antialiased edge may leave.
CARD_DRAWN = 400
BLACK_FRAME = 100
SHOTS = os.environ.get("WINDOWS_SCREENSHOTS") or tempfile.mkdtemp(prefix="vumo-windows-shots-")


# The permission note's card (box and corners' radius), its buttons and its body, in window points.
PERMISSION_NOTE_SCRIPT = """
const box = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
const note = document.querySelector('.scr-note');
const body = note.querySelector('.sn-body');
return {card: box(note), radius: parseFloat(getComputedStyle(note).borderTopLeftRadius) || 0,
        buttons: [...note.querySelectorAll('.sn-btn')].map((b) => [b.textContent, ...box(b)]),
        text: [...body.children].map((e) => [e.textContent, ...box(e)]),
        body: [body.scrollWidth, body.clientWidth], width: innerWidth, height: innerHeight};
"""


def outside_rounded_card(card, radius, x, y):
    """Whether a point lies outside the card's box with its rounded corners."""
    left, top, right, bottom = card
    r = min(radius, (right - left) / 2, (bottom - top) / 2)
    if not (left <= x <= right and top <= y <= bottom):
        return True
    cx, cy = min(max(x, left + r), right - r), min(max(y, top + r), bottom - r)
    return (x - cx) ** 2 + (y - cy) ** 2 > r * r + 0.5


class PermissionNoteTest(E2ETestCase):
    """The permission note holds its title, its sentence and its buttons inside its rounded card,
    for both permissions, in both languages, drawn on the desktop with a compositing manager and cut
    to its card without one. Screenshots go to WINDOWS_SCREENSHOTS (or a printed temporary folder)."""

    @classmethod
    def tearDownClass(cls):
        print(f"\npermission note screenshots in {SHOTS}")

    def test_the_buttons_lie_inside_the_rounded_card(self):
        label = "permission-restart-notification"
        for compositor in (False, True):
            for language, env in (("en", {}), ("zh-TW", locale_env())):
                with self.subTest(compositor=compositor, language=language), \
                        Session(compositor=compositor, env=env) as s:
                    under = Underneath(s, (540, 740, 360, 132))
                    s.xdotool("mousemove", "5", "5")
                    wait_until(lambda: s.eval(label, "return !!document.getElementById('root')"
                                                     " && document.getElementById('root').style.background !== ''"),
                               20, message="the permission note's page mounted")
                    # Accessibility asks for no restart of this program: its note has Later alone.
                    for permission, buttons in (("accessibility", 1), ("microphone", 2)):
                        s.invoke("main", "show_permission_restart_notification", {"permission": permission})
                        wait_until(lambda: s.windows()[label] and s.eval(label, "return document.querySelectorAll("
                                                                                "'.scr-note .sn-btn').length") == buttons,
                                   15, message=f"the {permission} note shown")
                        note = s.eval(label, PERMISSION_NOTE_SCRIPT)
                        where = f"{permission} ({language})"
                        self.assertGreaterEqual(note["card"][0], 0, where)
                        self.assertGreaterEqual(note["card"][1], 0, where)
                        self.assertLessEqual(note["card"][2], note["width"], where)
                        self.assertLessEqual(note["card"][3], note["height"], where)
                        # Neither title nor sentence is cut short.
                        self.assertLessEqual(note["body"][0], note["body"][1], where)
                        # The buttons, the title and the sentence lie inside the rounded card.
                        for text, left, top, right, bottom in note["buttons"] + note["text"]:
                            corners = [(left, top), (right, top), (left, bottom), (right, bottom)]
                            self.assertEqual([c for c in corners if outside_rounded_card(note["card"], note["radius"], *c)],
                                             [], f"{where}: the corners of {text!r} outside the card {note}")
                        # The screen shows the last button's end, inside the card: not what lies below.
                        x, y, *_ = window_geometry(s, s.run(["xdotool", "search", "--name",
                                                                "^Permission Restart Notification$"],
                                                               check=True).stdout.split()[-1])
                        _, _, _, right, bottom = note["buttons"][-1]
                        top = note["buttons"][-1][2]
                        end = (int(x + right - 3), int(y + (top + bottom) / 2))

                        def drawn():
                            shot = s.screenshot(os.path.join(s.home, "permission-note.png"))
                            inside = pixel(shot, int(x + note["card"][0] + 7), end[1])
                            return (near(inside, CARD) and not near(pixel(shot, *end), pixel(shot, under.column(), end[1]), 8)
                                    and shot)
                        shot = wait_until(drawn, 15, 0.2, message=f"{where}: the note drawn with its last button whole")
                        name = f"permission-{permission}-{language}-{'compositor' if compositor else 'plain'}.png"
                        subprocess.run(["convert", shot, "-crop", "420x180+510+720", "+repage",
                                        os.path.join(SHOTS, name)], check=True)
                        s.invoke("main", "hide_permission_restart_notification")
                        wait_until(lambda: not s.windows()[label], 10, message="the note hidden")



class WatchingFrames(E2ETestCase):
    """Reads a small window's frames from the screen through the frame watcher: at its map, after
    every change of the screen or of its shape, and after its unmap until its card has left the
    screen."""

    def watch(self, s, title, name):
        """Starts reading the frames of the window with that title, each kept as an image in the
        screenshots' folder; returns the file the readings go to."""
        wid = s.run(["xdotool", "search", "--name", "^%s$" % title], check=True).stdout.split()[-1]
        out = self.frames_file(s, name)
        kept = os.path.join(SHOTS, f"frames-{name}")
        os.makedirs(kept, exist_ok=True)
        with open(out, "wb") as f:
            s.procs.append(subprocess.Popen([FRAME_WATCH, wid, kept], env=s.env, stdout=f, stderr=subprocess.STDOUT,
                                            start_new_session=True))
        wait_until(lambda: "ready" in self.lines(out), 10, message=f"the frames of {title} watched")
        return out

    @staticmethod
    def frames_file(s, name):
        return os.path.join(s.home, f"frames-{name}.txt")

    @staticmethod
    def lines(path):
        with open(path) as f:
            return f.read().splitlines()

    @staticmethod
    def frames(lines, kind="frame"):
        """The readings while the window was mapped ("frame") or after its unmap ("after"): each with
        its counts and the box of the card's colour in window pixels (None when there is none)."""
        found = []
        for line in lines:
            m = re.fullmatch(r"frame (\d+) shaped=(\d+) black=(\d+) card=(\d+) box=(\S+)", line) if kind == "frame" \
                else re.fullmatch(r"after (\d+) card=(\d+) box=(\S+)", line)
            if not m:
                continue
            *counts, box = m.groups()
            names = ("n", "shaped", "black", "card") if kind == "frame" else ("n", "card")
            frame = dict(zip(names, map(int, counts)))
            frame["box"] = None if box == "none" else tuple(map(int, box.split(",")))
            found.append(frame)
        return found

    def showing(self, s, title, show, hide, name, before_hide=None):
        """The frames of one showing of the window, from its map to its unmap: shown, read until its
        card is drawn (or until it went: the Escape note goes 1.5 s after it shows, sooner than a
        busy machine may draw it), kept as a screenshot, and hidden. `before_hide` is given the
        file of the readings once the card is drawn."""
        out = self.watch(s, title, name)
        show()

        def drawn():
            lines = self.lines(out)
            if any(f["card"] >= CARD_DRAWN for f in self.frames(lines)):
                return True
            return False if "unmapped" in lines else None
        if wait_until(drawn, 20, message=f"{title} drawn"):
            s.screenshot(os.path.join(SHOTS, name + ".png"))
            if before_hide:
                before_hide(out)
        hide()
        wait_until(lambda: "unmapped" in self.lines(out), 20, message=f"{title} hidden")
        return self.frames(self.lines(out))


class FirstShowingTest(WatchingFrames):
    """The first showing of each small window after a start, read from the screen at its map and
    after every change of the screen or of its shape until it is hidden: no frame shows any of it
    black (a window shown before its page had drawn, cut to its card without a compositing
    manager, showed the card's shape black; so did a repaint of only the part a larger shape
    uncovered), with and without a compositing manager, in both languages. Screenshots of the
    cards once drawn go to WINDOWS_SCREENSHOTS (or a temporary folder that is printed)."""

    @classmethod
    def tearDownClass(cls):
        print(f"\nfirst showing screenshots in {SHOTS}")

    def assert_never_black(self, frames, what):
        black = [f for f in frames if f["black"] >= BLACK_FRAME]
        self.assertEqual(black, [], f"{what}: frames that show the window black, of {frames}")

    def test_no_small_window_shows_black_at_its_first_showing(self):
        labels = ["recording-overlay", "escape-cancel-notification", "permission-restart-notification",
                  "transcription-notification"]
        for compositor in (False, True):
            for language, env in (("en", {}), ("zh-TW", locale_env())):
                with self.subTest(compositor=compositor, language=language), \
                        Session(compositor=compositor, env=env) as s:
                    Underneath(s, (495, 740, 450, 160))
                    s.xdotool("mousemove", "5", "5")
                    for label in labels:
                        wait_until(lambda: s.eval(label, "return !!document.getElementById('root')"
                                                         " && document.getElementById('root').style.background"
                                                         " !== ''"), 20, message=f"the page of {label} mounted")
                    self.assertEqual(s.eval("main", "return document.documentElement.lang"), language)
                    tag = f"{language}-{'compositor' if compositor else 'plain'}"

                    showings = (
                        ("Recording Overlay", "overlay", "the recording overlay",
                         lambda: s.invoke("main", "set_recording_overlay_visible", {"visible": True, "mode": "recording"}),
                         lambda: s.invoke("main", "set_recording_overlay_visible", {"visible": False, "mode": None})),
                        ("Escape Cancel Notification", "escape-note", "the Escape note",
                         lambda: s.key("Escape"),
                         lambda: s.invoke("main", "disable_escape_cancel")),
                        ("Permission Restart Notification", "permission-note", "the permission note",
                         lambda: s.invoke("main", "show_permission_restart_notification", {"permission": "microphone"}),
                         lambda: s.invoke("main", "hide_permission_restart_notification")),
                        ("Transcription Notification", "transcription-note", "the transcription note",
                         lambda: s.invoke("main", "show_transcription_notification", {"text": "Hello there"}),
                         lambda: s.invoke("main", "hide_transcription_notification")),
                    )
                    self.assertIsNone(s.invoke("main", "enable_escape_cancel"))  # for the Escape note's showing
                    for title, name, what, show, hide in showings:
                        self.assert_never_black(self.showing(s, title, show, hide, f"{name}-{tag}"), what)


# Card-coloured pixels that count as a card on the screen, more than an antialiased edge leaves.
STRAY = 20

# The card's box in window points ([left, top, right, bottom]) and its corners' radius as drawn.
CARD_BOX_SCRIPT = """
const e = document.querySelector(%s);
if (!e) return null;
const r = e.getBoundingClientRect();
return [r.left, r.top, r.right, r.bottom, Math.min(parseFloat(getComputedStyle(e).borderTopLeftRadius) || 0,
        r.width / 2, r.height / 2)];
"""


def read_ppm(path):
    """A binary PPM file as (width, height, pixel(x, y) -> (r, g, b))."""
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    width, height = int(fields[1]), int(fields[2])
    body = data[at + 1:]
    return width, height, lambda x, y: tuple(body[(y * width + x) * 3:(y * width + x) * 3 + 3])


def same_box(a, b):
    return a is not None and b is not None and all(abs(p - q) <= 1 for p, q in zip(a, b))


class LastFramesTest(WatchingFrames):
    """The small windows' frames as one note follows another in the same window, as a card leaves
    the screen and along a card's edges, read from the screen in both languages, with a compositing
    manager and without one. A window shown again first paints the page it showed when it was
    hidden (the accessibility note's card in the microphone note's first frame, the last
    dictation's "Processing" in the next one's); a note leaving over the main window's edge stood
    cut in two, its part over the desktop gone, the rest not yet; and without a compositing manager
    a pixel whose centre lies on a straight side of a card stood out of it, half covered and dark.
    Screenshots and frames go to WINDOWS_SCREENSHOTS (or a temporary folder that is printed)."""

    @classmethod
    def tearDownClass(cls):
        print(f"\nlast frames screenshots in {SHOTS}")

    @staticmethod
    def cases(compositors=(False, True)):
        """With a compositing manager and without one, in both languages, each with its tag for the
        screenshots."""
        return [(compositor, language, env, f"{language}-{'compositor' if compositor else 'plain'}")
                for compositor in compositors for language, env in (("en", {}), ("zh-TW", locale_env()))]

    @contextlib.contextmanager
    def session(self, compositor, env, under=True):
        """A session with the small windows' pages mounted, and the button window below them unless
        told not to."""
        with Session(compositor=compositor, env=env) as s:
            if under:
                Underneath(s, (495, 740, 450, 160))
            s.xdotool("mousemove", "5", "5")
            for label in AUX:
                wait_until(lambda: s.eval(label, "return !!document.getElementById('root')"
                                                 " && document.getElementById('root').style.background !== ''"),
                           20, message=f"the page of {label} mounted")
            yield s

    def assert_only_its_own_card(self, frames, what):
        """Every frame that shows a card shows the note's own card, where it settles."""
        drawn = [f for f in frames if f["card"] >= CARD_DRAWN]
        self.assertTrue(drawn, f"{what}: never drawn: {frames}")
        own = drawn[-1]["box"]
        other = [f for f in frames if f["card"] >= STRAY and not same_box(f["box"], own)]
        self.assertEqual(other, [], f"{what}: frames of another card than its own at {own}")

    def test_a_window_shown_again_shows_nothing_of_what_it_showed_before(self):
        for compositor, language, env, tag in self.cases():
            with self.subTest(compositor=compositor, language=language), self.session(compositor, env) as s:
                self.shown_again(s, tag)

    def shown_again(self, s, tag):
        overlay = lambda mode: lambda: s.invoke("main", "set_recording_overlay_visible",
                                                {"visible": mode is not None, "mode": mode})
        # One window for both permissions: each note after the other.
        hide = lambda: s.invoke("main", "hide_permission_restart_notification")
        previous = None
        for i, permission in enumerate(("accessibility", "microphone", "accessibility")):
            show = lambda: s.invoke("main", "show_permission_restart_notification", {"permission": permission})
            frames = self.showing(s, "Permission Restart Notification", show, hide, f"permission-{i}-{tag}")
            if previous:
                self.assert_only_its_own_card(frames, f"the {permission} note after the {previous} one")
            previous = permission

        # A dictation's pill ends in "Processing"; the next one's starts recording.
        def processing_drawn(out):
            recording = self.frames(self.lines(out))[-1]["box"]
            s.invoke("main", "set_recording_overlay_mode", {"mode": "processing"})
            wait_until(lambda: (lambda f: f["card"] >= CARD_DRAWN and not same_box(f["box"], recording))(
                self.frames(self.lines(out))[-1]), 10, message="the processing pill on the screen")
        self.showing(s, "Recording Overlay", overlay("recording"), overlay(None), f"overlay-0-{tag}",
                     before_hide=processing_drawn)
        frames = self.showing(s, "Recording Overlay", overlay("recording"), overlay(None), f"overlay-1-{tag}")
        self.assert_only_its_own_card(frames, "a recording's pill after the last one's processing")

        hide = lambda: s.invoke("main", "hide_transcription_notification")
        for i, text in enumerate(("Hello there", "A second note, longer than the first")):
            show = lambda: s.invoke("main", "show_transcription_notification", {"text": text})
            frames = self.showing(s, "Transcription Notification", show, hide, f"transcription-{i}-{tag}")
        self.assert_only_its_own_card(frames, "a transcription note after a shorter one")

    def edge_across(self, s, bottom):
        """Puts the main window under the small windows with its bottom edge at `bottom`, the desktop
        below it, and waits until it has drawn its new size."""
        wid = s.find_window("^VUMO Razuv$")
        s.xdotool("windowmove", wid, "200", "100")
        wait_until(lambda: abs(window_geometry(s, wid)[0] - 200) < 20, 5, message="main moved")
        _, top, *_ = window_geometry(s, wid)
        s.xdotool("windowsize", wid, "1040", str(bottom - top))
        wait_until(lambda: (lambda g: g[1] + g[3] == bottom)(window_geometry(s, wid)), 5,
                   message=f"the main window's bottom edge at {bottom}")
        wait_page_drawn(s, "main", lambda: window_geometry(s, wid)[:2], (255, 0, 170))

    def assert_left_whole(self, out, what):
        """From the last frame that shows the whole card until its colour has left the screen, each
        frame shows the whole card or none of it."""
        wait_until(lambda: "gone" in self.lines(out), 20, message=f"{what} gone from the screen")
        lines = self.lines(out)
        shown = self.frames(lines)
        self.assertTrue(any(f["card"] >= CARD_DRAWN for f in shown), f"{what}: never drawn: {shown}")
        card = max(shown, key=lambda f: f["card"])
        is_whole = lambda f: same_box(f["box"], card["box"]) and f["card"] >= 0.9 * card["card"]
        last = max(i for i, f in enumerate(shown) if is_whole(f))
        parts = [f for f in shown[last:] + self.frames(lines, "after") if f["card"] >= STRAY and not is_whole(f)]
        self.assertEqual(parts, [], f"{what}: frames that show part of the card {card}")

    def test_a_card_leaves_whole_over_the_main_windows_edge(self):
        for compositor, language, env, tag in self.cases():
            with self.subTest(compositor=compositor, language=language), \
                    self.session(compositor, env, under=False) as s:
                self.leaving(s, tag)

    def leaving(self, s, tag):
        # Across the Escape note's card and the permission note's, a third of the way up.
        self.edge_across(s, 808)
        # The Escape note leaves by itself, 1.5 s after the press. On a busy machine the page can
        # take the note's show and its own clear in one render and never draw it: Escape cancel
        # is then turned off and on again, so the next press is a first press again.
        for attempt in range(3):
            self.assertIsNone(s.invoke("main", "enable_escape_cancel"))
            out = self.watch(s, "Escape Cancel Notification", f"escape-leaving-{attempt}-{tag}")
            s.key("Escape")
            wait_until(lambda: "unmapped" in self.lines(out), 20, message="the Escape note hidden")
            s.invoke("main", "disable_escape_cancel")
            if any(f["card"] >= CARD_DRAWN for f in self.frames(self.lines(out))):
                break
        self.assert_left_whole(out, "the Escape note")
        for permission in ("microphone", "accessibility"):
            show = lambda: s.invoke("main", "show_permission_restart_notification", {"permission": permission})
            hide = lambda: s.invoke("main", "hide_permission_restart_notification")
            name = f"{permission}-leaving-{tag}"
            self.showing(s, "Permission Restart Notification", show, hide, name)
            self.assert_left_whole(self.frames_file(s, name), f"the {permission} note")

    def edge_profile(self, frame_file, card, background):
        """Per pixel row of the card's box, the outermost pixels the screen shows of it on the left
        and on the right (window pixels), read from the frame kept as `frame_file`: the first and last
        that differ from what lies beside the window on that row."""
        width, height, at = read_ppm(frame_file)
        left, top, right, bottom, _ = card
        profile = {}
        for y in range(int(top), min(height, int(bottom) + 1)):
            beside = at(background, y)
            shown = [x for x in range(width) if not near(at(x, y), beside, 8)]
            if shown:
                profile[y] = (shown[0], shown[-1])
        return profile

    def assert_straight_sides(self, frame_file, card, what):
        """Along a straight side of the card every pixel shown is more than half covered by it, and
        no row reaches out beyond both rows beside it."""
        left, top, right, bottom, radius = card
        profile = self.edge_profile(frame_file, card, 1)
        self.assertTrue(profile, f"{what}: nothing of the card in {frame_file}")
        straight = [y for y in profile if top + radius <= y + 0.5 <= bottom - radius]
        half = [(y, profile[y]) for y in straight if not (profile[y][0] + 0.5 > left and profile[y][1] + 0.5 < right)]
        self.assertEqual(half, [], f"{what}: rows of a straight side whose outermost pixel the card {card} covers "
                                   f"half or less ({frame_file})")
        rows = sorted(profile)
        spurs = [(y, profile[y]) for a, y, b in zip(rows, rows[1:], rows[2:])
                 if profile[y][0] < min(profile[a][0], profile[b][0]) or profile[y][1] > max(profile[a][1], profile[b][1])]
        self.assertEqual(spurs, [], f"{what}: rows that reach out beyond both rows beside them ({frame_file})")

    def test_straight_sides_without_a_spur(self):
        # With a compositing manager the window is whole and the engine blends the card's edge.
        for compositor, language, env, tag in self.cases(compositors=(False,)):
            with self.subTest(compositor=compositor, language=language), self.session(compositor, env) as s:
                self.edges(s, tag)

    def edges(self, s, tag):
        seen = {}

        def measure(label, selector):
            return lambda _: seen.update(card=wait_until(lambda: s.eval(label, CARD_BOX_SCRIPT % json.dumps(selector)),
                                                         5, message=f"the card of {label}"))
        cards = [
            ("Recording Overlay", "recording-overlay", ".rec-pill", "the pill",
             lambda: s.invoke("main", "set_recording_overlay_visible", {"visible": True, "mode": "recording"}),
             lambda: s.invoke("main", "set_recording_overlay_visible", {"visible": False, "mode": None})),
            ("Transcription Notification", "transcription-notification", ".scr-note", "the transcription note",
             lambda: s.invoke("main", "show_transcription_notification", {"text": "Hello there"}),
             lambda: s.invoke("main", "hide_transcription_notification")),
        ] + [("Permission Restart Notification", "permission-restart-notification", ".scr-note",
              f"the {permission} note",
              lambda permission=permission: s.invoke("main", "show_permission_restart_notification",
                                                     {"permission": permission}),
              lambda: s.invoke("main", "hide_permission_restart_notification"))
             for permission in ("microphone", "accessibility")]
        for i, (title, label, selector, what, show, hide) in enumerate(cards):
            frames = self.showing(s, title, show, hide, f"edges-{i}-{tag}", before_hide=measure(label, selector))
            drawn = [f for f in frames if f["card"] >= CARD_DRAWN]
            self.assertTrue(drawn, f"{what}: never drawn")
            kept = os.path.join(SHOTS, f"frames-edges-{i}-{tag}", f"frame-{drawn[-1]['n']}.ppm")
            self.assert_straight_sides(kept, seen["card"], f"{what} ({tag})")


if __name__ == "__main__":
    unittest.main()
