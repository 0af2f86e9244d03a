"""Paste at the cursor, the focus check and the text around the caret end to end: the real program
and a real GTK window with a text entry under Xvfb and openbox, the clipboard read back with xclip,
the accessibility tree over the session's AT-SPI bus."""

import os
import subprocess
import time
import unittest

from harness import BUILD_DIR, E2ETestCase, Session, wait_until

FIXTURE = os.path.join(BUILD_DIR, "e2e_entry_window")


class PasteTest(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if not os.path.exists(FIXTURE):
            raise unittest.SkipTest(f"{FIXTURE} is not built")

    def open_fixture(self, s, title, *args):
        report = os.path.join(s.home, title.replace(" ", "_") + ".txt")
        proc = subprocess.Popen([FIXTURE, "--title", title, "--report", report, *args], env=s.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(lambda: (proc.terminate(), proc.wait(5)))
        wid = s.find_window("^%s$" % title)
        self.focus(s, wid)
        return wid, report

    def focus(self, s, wid):
        s.activate_window(wid)
        time.sleep(0.3)  # the tracker looks every 100 ms

    def read(self, path):
        with open(path, encoding="utf-8") as f:
            return f.read()

    def clipboard(self, s, target=None):
        args = ["xclip", "-o", "-selection", "clipboard"] + (["-t", target] if target else [])
        out = s.run(args, text=False, timeout=10)
        return out.stdout if out.returncode == 0 else None

    def set_clipboard_text(self, s, text):
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=text.encode(), env=s.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10)
        wait_until(lambda: self.clipboard(s) == text.encode(), 5, message="clipboard text")

    def test_paste_restores_the_users_clipboard(self):
        with Session() as s:
            wid, report = self.open_fixture(s, "Paste Target", "--text", "Note: ")
            self.set_clipboard_text(s, "what the user copied")

            self.assertIsNone(s.invoke("main", "paste_at_cursor", {"text": "dictated words"}))
            wait_until(lambda: self.read(report) == "Note: dictated words", 5, message="pasted text")
            self.assertEqual(wait_until(lambda: self.clipboard(s) == b"what the user copied", 5,
                                        message="restored clipboard"), True)

            # With this application in front, the paste goes back to the window the user came from.
            main = s.run(["xdotool", "search", "--name", "^VUMO Razuv$"]).stdout.split()
            self.assertTrue(main, "the main window is on screen")
            self.focus(s, main[-1])
            self.assertIsNone(s.invoke("main", "paste_at_cursor", {"text": " again"}))
            wait_until(lambda: self.read(report) == "Note: dictated words again", 5, message="second paste")
            self.assertEqual(s.run(["xdotool", "getactivewindow"]).stdout.strip(), wid)

            # An empty text touches nothing.
            self.assertIsNone(s.invoke("main", "paste_at_cursor", {"text": ""}))
            self.assertEqual(self.clipboard(s), b"what the user copied")

    def test_an_image_and_a_text_on_the_clipboard_both_come_back(self):
        with Session() as s:
            png = os.path.join(s.home, "dot.png")
            s.run(["convert", "-size", "3x2", "xc:#ff0000", png], check=True)
            with open(png, "rb") as f:
                png_bytes = f.read()
            # The owner of the clipboard is a separate window offering both targets.
            self.open_fixture(s, "Clip Owner", "--clip-text", "owner text", "--clip-png", png)
            wait_until(lambda: self.clipboard(s, "image/png") == png_bytes, 5, message="image on clipboard")
            wid, report = self.open_fixture(s, "Image Target", "--text", "")

            self.assertIsNone(s.invoke("main", "paste_at_cursor", {"text": "hi"}))
            wait_until(lambda: self.read(report) == "hi", 5, message="pasted text")
            wait_until(lambda: self.clipboard(s) == b"owner text", 5, message="restored text")
            self.assertEqual(self.clipboard(s, "image/png"), png_bytes)

    def test_copy_and_diagnostics(self):
        with Session() as s:
            self.assertIsNone(s.invoke("main", "copy_to_clipboard", {"text": "copied text"}))
            self.assertEqual(self.clipboard(s), b"copied text")
            diagnostics = s.invoke("main", "get_paste_diagnostics")
            self.assertEqual(diagnostics["pasteStrategy"], "clipboard-cmd-v")
            self.assertEqual(diagnostics["currentInputSourceId"], "xkb:us")
            self.assertEqual(diagnostics["clipboardRestoreDelayMs"], 250)
            self.assertFalse(diagnostics["currentInputSourceIsIme"])
            self.assertFalse(diagnostics["willSwitchToQwerty"])

    def test_focus_and_text_around_the_caret(self):
        with Session() as s:
            wid, _ = self.open_fixture(s, "Caret Window", "--text", "hello world", "--caret", "5")
            self.assertTrue(wait_until(lambda: s.invoke("main", "is_focused_on_input_field"), 10,
                                       message="focused entry"))
            self.assertFalse(s.invoke("main", "is_frontmost_app_chromium_browser"))
            self.assertFalse(s.invoke("main", "is_frontmost_app_chromium_based"))
            text = s.invoke("main", "get_surrounding_text")
            self.assertEqual(text, {"contextBefore": "hello", "contextAfter": " world", "appName": "Entry-window",
                                    "bundleId": "Entry-window", "websiteDomain": ""})
            log = s.app_log()
            self.assertNotIn("hello world", log)

            # Characters beyond the 16-bit range and a selection, read from the real accessibility tree.
            self.open_fixture(s, "Emoji Window", "--text", "a\U0001F600b", "--caret", "2")
            text = s.invoke("main", "get_surrounding_text")
            self.assertEqual((text["contextBefore"], text["contextAfter"]), ("a\U0001F600", "b"))
            self.open_fixture(s, "Selection Window", "--text", "abcdefgh", "--select", "2", "5")
            text = s.invoke("main", "get_surrounding_text")
            self.assertEqual((text["contextBefore"], text["contextAfter"]), ("ab", "cdefgh"))

            self.open_fixture(s, "Button Window", "--button-only")
            self.assertFalse(s.invoke("main", "is_focused_on_input_field"))


if __name__ == "__main__":
    unittest.main()
