"""Paste at the cursor, the focus check and the text around the caret end to end: the real program
and a real GTK window with a text entry under Xvfb and openbox, the clipboard read back with xclip,
the accessibility tree over the session's AT-SPI bus."""

import os
import subprocess
import threading
import time
import unittest

from harness import BUILD_DIR, CommandError, E2ETestCase, Session, wait_until

FIXTURE = os.path.join(BUILD_DIR, "e2e_entry_window")
CLIP_CLIENT = os.path.join(BUILD_DIR, "e2e_clip_client")
SLOW_OWNER_TEXT = "slow owner text \u2713".encode()


def slow_owner_targets(count):
    """What the slow clip client offers: target name -> bytes."""
    targets = {"UTF8_STRING": SLOW_OWNER_TEXT, "text/plain;charset=utf-8": SLOW_OWNER_TEXT}
    for k in range(2, count):
        targets[f"application/x-vumo-slow-{k}"] = bytes((k * 31 + i) & 255 for i in range(1000))
    return targets


class ClipClient:
    """The clip client fixture, with the events it prints ("owner", "asked T", "lost", "armed",
    "copied") collected as they come."""

    def __init__(self, test, session, *args):
        self.lines = []
        self.proc = subprocess.Popen([CLIP_CLIENT, *args], env=session.env, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, start_new_session=True)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        test.addCleanup(self._stop)

    def _stop(self):
        self.proc.terminate()
        self.proc.wait(5)
        self.reader.join(5)
        self.proc.stdout.close()

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.decode().strip())

    def wait_for(self, event, timeout=10):
        return wait_until(lambda: event in self.lines, timeout, message=f"clip client: {event}")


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
        wait_until(lambda: self.clipboard(s) == text.encode(), 20, message="clipboard text")

    def test_paste_restores_the_users_clipboard(self):
        with Session() as s:
            wid, report = self.open_fixture(s, "Paste Target", "--text", "Note: ")
            self.set_clipboard_text(s, "what the user copied")

            self.assertIsNone(s.invoke("main", "paste_at_cursor", {"text": "dictated words"}))
            wait_until(lambda: self.read(report) == "Note: dictated words", 20, message="pasted text")
            self.assertEqual(wait_until(lambda: self.clipboard(s) == b"what the user copied", 5,
                                        message="restored clipboard"), True)

            # With this application in front, the paste goes back to the window the user came from.
            main = s.run(["xdotool", "search", "--name", "^VUMO Razuv$"]).stdout.split()
            self.assertTrue(main, "the main window is on screen")
            self.focus(s, main[-1])
            self.assertIsNone(s.invoke("main", "paste_at_cursor", {"text": " again"}))
            wait_until(lambda: self.read(report) == "Note: dictated words again", 20, message="second paste")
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
            wait_until(lambda: self.clipboard(s, "image/png") == png_bytes, 20, message="image on clipboard")
            wid, report = self.open_fixture(s, "Image Target", "--text", "")

            self.assertIsNone(s.invoke("main", "paste_at_cursor", {"text": "hi"}))
            wait_until(lambda: self.read(report) == "hi", 20, message="pasted text")
            wait_until(lambda: self.clipboard(s) == b"owner text", 20, message="restored text")
            self.assertEqual(self.clipboard(s, "image/png"), png_bytes)

    def test_a_copy_by_another_application_during_a_paste_survives(self):
        with Session() as s:
            _, report = self.open_fixture(s, "Race Target", "--text", "Note: ")
            self.set_clipboard_text(s, "what the user copied")
            # Copies about 100 ms after this program wrote the dictated text, before the keys go out.
            other = ClipClient(self, s, "--copy-after-owner-change", "100", "--text", "newer copy")
            other.wait_for("armed")

            with self.assertRaises(CommandError) as raised:
                s.invoke("main", "paste_at_cursor", {"text": "dictated words"})
            self.assertEqual(str(raised.exception),
                             "Paste stopped: another application copied to the clipboard meanwhile")
            other.wait_for("copied")
            # The command has ended: no keys were sent, nothing was restored over the newer copy.
            self.assertEqual(self.clipboard(s), b"newer copy")
            self.assertEqual(self.read(report), "Note: ")

    def test_a_slow_clipboard_owner_still_pastes_in_time_and_comes_back_whole(self):
        with Session() as s:
            _, report = self.open_fixture(s, "Slow Target", "--text", "")
            owner = ClipClient(self, s, "--owner", "--delay", "500", "--targets", "8")
            owner.wait_for("owner")
            expected = slow_owner_targets(8)

            # Asked one after the other, eight slow targets would take 4 s and the snapshot's deadline
            # would leave most of them out; asked at once, every one is back below.
            self.assertIsNone(s.invoke("main", "paste_at_cursor", {"text": "dictated words"}))
            self.assertEqual(sorted(t.split(" ", 1)[1] for t in owner.lines if t.startswith("asked ")
                                    and t != "asked TARGETS"), sorted(expected))
            wait_until(lambda: self.read(report) == "dictated words", 20, message="pasted text")
            # The command answers once the user's clipboard is back: every target, byte for byte.
            listed = self.clipboard(s, "TARGETS").decode().split()
            self.assertLessEqual(set(expected), set(listed))
            for target, data in expected.items():
                self.assertEqual(self.clipboard(s, target), data, target)

    def test_a_hung_clipboard_owner_neither_stops_the_paste_nor_delays_quitting(self):
        with Session() as s:
            _, report = self.open_fixture(s, "Hung Target", "--text", "")
            owner = ClipClient(self, s, "--owner", "--delay", "60000", "--targets", "4")
            owner.wait_for("owner")
            self.assertIsNone(s.invoke("main", "paste_at_cursor", {"text": "first"}))
            wait_until(lambda: self.read(report) == "first", 20, message="pasted text")
            self.assertIn("Clipboard targets not answered within 1500ms are left out", s.app_log())

            # Quitting while a paste waits for such an owner.
            owner2 = ClipClient(self, s, "--owner", "--delay", "60000", "--targets", "4")
            owner2.wait_for("owner")
            s.eval("main", "window.__VUMO_IPC__.invoke('paste_at_cursor', {text: 'second'}); return true")
            owner2.wait_for("asked UTF8_STRING")
            # A quit that waited on the owner would take its 60 s.
            self.assertEqual(s.stop_app(timeout=10), 0)

    def test_quitting_hands_the_clipboard_to_a_clipboard_manager_when_one_runs(self):
        with Session() as s:
            _, report = self.open_fixture(s, "Manager Target", "--text", "")

            def paste_and_quit(user_text, dictated):
                self.set_clipboard_text(s, user_text)
                self.assertIsNone(s.invoke("main", "paste_at_cursor", {"text": dictated}))
                wait_until(lambda: self.read(report).endswith(dictated), 20, message="pasted text")
                # After the restore this program offers the user's copy; quitting never waits on it.
                self.assertEqual(self.clipboard(s), user_text.encode())
                self.assertEqual(s.stop_app(timeout=5), 0)

            # Without a clipboard manager the copy ends with the program.
            paste_and_quit("what the user copied", "first")
            wait_until(lambda: self.clipboard(s) is None, 20, message="the clipboard emptied")

            s.start_app()
            manager = ClipClient(self, s, "--manager")
            manager.wait_for("manager")
            self.focus(s, s.find_window("^Manager Target$"))
            paste_and_quit("kept by the manager", " second")
            # The text targets GTK offers for it, each stored by the manager.
            self.assertTrue(any(line.startswith("stored ") and line != "stored 0" for line in manager.lines))
            self.assertEqual(self.clipboard(s), b"kept by the manager")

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

    def test_focus_event_names_a_field_beyond_the_tree_search(self):
        # More elements before the entry than a search of the tree looks at: only the focus event
        # the window sends when it takes the focus names the entry.
        with Session() as s:
            self.open_fixture(s, "Crowded Window", "--labels", "5000", "--text", "crowded", "--caret", "3")
            # The window takes a while to answer on the bus with so many elements; the bound is
            # generous, and the time it took is printed, so a slow run shows how slow.
            began = time.monotonic()
            self.assertTrue(wait_until(lambda: s.invoke("main", "is_focused_on_input_field"), 120, 0.2,
                                       message="the focused entry"))
            print(f"[crowded] the focused entry found after {time.monotonic() - began:.1f} s", flush=True)
            text = s.invoke("main", "get_surrounding_text")
            self.assertEqual((text["contextBefore"], text["contextAfter"]), ("cro", "wded"))


if __name__ == "__main__":
    unittest.main()
