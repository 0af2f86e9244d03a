"""Dictation hotkeys end to end: real X11 key grabs and XInput 2 raw keys under Xvfb, keys pressed
on the display's own keyboard device, events observed in the main window's page, commands through
the bridge."""

import ctypes
import ctypes.util
import shutil
import time
import unittest

from harness import CommandError, E2ETestCase, Session, wait_until
from test_dictation import use_settings

PRESS = "recording-toggle-requested"
RELEASE = "recording-released"
CAPTURE = "recording-modifier-capture"
CANCEL = "recording-cancel-requested"
FIRST_ESCAPE = "escape-cancel-first-press"
FORMATTED_PRESS = "recording-formatted-toggle-requested"
FORMATTED_RELEASE = "recording-formatted-released"
EVENTS = [PRESS, RELEASE, FORMATTED_PRESS, FORMATTED_RELEASE, CAPTURE, CANCEL, FIRST_ESCAPE]

ShiftMask, ControlMask, Mod1Mask = 1, 4, 8
BadAccess = 10


class OtherXClient:
    """Another program on the same display that grabs keys for itself (Xlib through ctypes)."""

    def __init__(self, display):
        self.x = ctypes.CDLL(ctypes.util.find_library("X11"))
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XStringToKeysym.restype = ctypes.c_ulong
        self.x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int,
                                    ctypes.c_int, ctypes.c_int]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.errors = []

        class XErrorEvent(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("display", ctypes.c_void_p), ("resourceid", ctypes.c_ulong),
                        ("serial", ctypes.c_ulong), ("error_code", ctypes.c_ubyte),
                        ("request_code", ctypes.c_ubyte), ("minor_code", ctypes.c_ubyte)]

        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(XErrorEvent))
        self.handler = handler_type(lambda _d, e: self.errors.append(e.contents.error_code) or 0)
        self.x.XSetErrorHandler.argtypes = [handler_type]
        self.x.XSetErrorHandler(self.handler)
        self.display = self.x.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError("cannot open the display")
        self.root = self.x.XDefaultRootWindow(self.display)

    def grab(self, key, modifiers):
        """Grabs the key as the application would; True when the server allowed it."""
        self.errors.clear()
        code = self.x.XKeysymToKeycode(self.display, self.x.XStringToKeysym(key.encode()))
        self.x.XGrabKey(self.display, code, modifiers, self.root, 0, 1, 1)
        self.x.XSync(self.display, 0)
        return BadAccess not in self.errors

    def close(self):
        self.x.XCloseDisplay(self.display)


class HotkeyTest(E2ETestCase):
    def setUp(self):
        self.s = Session()
        self.s.__enter__()
        self.addCleanup(self.s.__exit__, None, None, None)
        # The fresh installation's modifier trigger, whatever the onboarding state chose.
        use_settings(self.s, {"recordingTrigger": "right_control"})
        self.s.record_events("main", EVENTS)
        self.wait_for_settings()

    def count(self, name):
        return len(self.s.events("main", name))

    def wait_for_settings(self):
        # The main page applies its settings once it loads (the modifier trigger by default); only
        # after that do the triggers a test sets stay set. Right Ctrl is tapped until it toggles.
        def fired():
            self.s.key("Control_R")
            return self.count(PRESS) > 0

        wait_until(fired, 30, 0.3, message="the page's hotkey settings to apply")
        self.settle_modifier_keys()

    def settle_modifier_keys(self):
        """Returns once every key sent so far has reached the page: the modifier listener reports
        keys in the order they came, and a tap of Right Shift (no trigger here) comes after them."""
        captures = self.count(CAPTURE)
        self.s.key("Shift_R")
        wait_until(lambda: {"code": "ShiftRight", "active": False} in
                   [e["payload"] for e in self.s.events("main", CAPTURE)[captures:]], 10, 0.05,
                   message="a tap of Right Shift reported after the keys before it")

    def set_trigger(self, kind, shortcut=""):
        return self.s.invoke("main", "set_recording_trigger", {"recordingTrigger": kind, "shortcut": shortcut})

    def test_shortcut_press_and_release_once_per_hold(self):
        s = self.s
        self.assertIsNone(self.set_trigger("shortcut", "CommandOrControl+Shift+Space"))
        presses, releases = self.count(PRESS), self.count(RELEASE)

        s.keydown("ctrl+shift+space")
        s.wait_events("main", PRESS, presses + 1)
        # Held: the key goes down again without coming up, as a repeating key does.
        for _ in range(3):
            time.sleep(0.1)
            s.keydown("space")
        time.sleep(0.3)
        s.keyup("ctrl+shift+space")
        s.wait_events("main", RELEASE, releases + 1)
        time.sleep(0.5)
        self.assertEqual(self.count(PRESS), presses + 1)
        self.assertEqual(self.count(RELEASE), releases + 1)
        self.assertIsNone(s.events("main", PRESS)[-1]["payload"])

        # Caps Lock and Num Lock on do not stop the shortcut.
        s.key("Caps_Lock")
        s.key("Num_Lock")
        s.key("ctrl+shift+space")
        s.wait_events("main", RELEASE, releases + 2)
        s.key("Caps_Lock")
        s.key("Num_Lock")

        # With a modifier trigger instead, the old shortcut is released and emits nothing.
        self.assertIsNone(self.set_trigger("right_shift"))
        s.key("ctrl+shift+space")
        time.sleep(0.5)
        self.assertEqual(self.count(PRESS), presses + 2)

    def test_right_control_alone_with_modifier_captures(self):
        s = self.s
        self.assertIsNone(self.set_trigger("right_control"))
        presses, releases = self.count(PRESS), self.count(RELEASE)
        captures = self.count(CAPTURE)

        s.keydown("Control_R")
        s.wait_events("main", PRESS, presses + 1)
        for _ in range(3):
            time.sleep(0.1)
            s.keydown("Control_R")
        time.sleep(0.3)
        s.keyup("Control_R")
        s.wait_events("main", RELEASE, releases + 1)
        self.settle_modifier_keys()
        self.assertEqual(self.count(PRESS), presses + 1)
        self.assertEqual(self.count(RELEASE), releases + 1)

        seen = [e["payload"] for e in s.events("main", CAPTURE)[captures:] if e["payload"]["code"] == "ControlRight"]
        self.assertIn({"code": "ControlRight", "active": True}, seen)
        self.assertEqual(seen[-1], {"code": "ControlRight", "active": False})

        # The left Control key is another key: it fires nothing.
        s.key("Control_L")
        self.settle_modifier_keys()
        self.assertEqual(self.count(PRESS), presses + 1)

    def test_a_held_shortcut_outlives_another_programs_key(self):
        # Another program's synthetic key comes from the XTest device: the keyboard's source device
        # switches away from the user's keyboard and back while the shortcut is held. (Right Ctrl
        # held with another key is a chord, which dictates nothing.)
        s = self.s
        self.assertIsNone(self.set_trigger("shortcut", "CommandOrControl+Shift+Space"))
        presses, releases = self.count(PRESS), self.count(RELEASE)
        s.keydown("ctrl+shift+space")
        s.wait_events("main", PRESS, presses + 1)
        captures = self.count(CAPTURE)
        s.xdotool("key", "Shift_R")
        # Its press and its release (Shift stays active through both: the user holds Left Shift).
        wait_until(lambda: len([e for e in s.events("main", CAPTURE)[captures:]
                                if e["payload"]["code"] == "ShiftRight"]) >= 2, 10, 0.05,
                   message="the other program's key heard")
        self.assertEqual(self.count(RELEASE), releases, "still held")
        s.keyup("ctrl+shift+space")
        s.wait_events("main", RELEASE, releases + 1)
        self.settle_modifier_keys()
        self.assertEqual((self.count(PRESS), self.count(RELEASE)), (presses + 1, releases + 1))

    def test_formatted_hotkey_as_global_and_as_side_shortcut(self):
        s = self.s

        def set_formatted(kind, shortcut=""):
            return s.invoke("main", "set_action_trigger",
                            {"actionId": "recording_formatted", "recordingTrigger": kind, "shortcut": shortcut})

        self.assertIsNone(set_formatted("shortcut", "Ctrl+Alt+F"))
        s.key("ctrl+alt+f")
        s.wait_events("main", FORMATTED_RELEASE, 1)

        # Left Ctrl+Left Shift+K is the listener's: it fires on K with exactly those keys held.
        self.assertIsNone(set_formatted("shortcut", "Left Control+Left Shift+K"))
        s.keydown("Shift_R", "k")
        s.keyup("k", "Shift_R")
        s.keydown("Control_L", "Shift_L", "k")
        s.wait_events("main", FORMATTED_PRESS, 2)
        s.keyup("Shift_L", "Control_L")
        time.sleep(0.3)
        self.assertEqual(self.count(FORMATTED_RELEASE), 1, "the release comes with the key, not the modifiers")
        s.keyup("k")
        s.wait_events("main", FORMATTED_RELEASE, 2)
        time.sleep(0.3)
        self.assertEqual(self.count(FORMATTED_PRESS), 2)
        self.assertEqual(self.count(FORMATTED_RELEASE), 2)

        with self.assertRaises(CommandError) as clash:
            set_formatted("right_control")
        self.assertEqual(clash.exception.text, "That shortcut is already used by the recording hotkey.")

    @unittest.skipUnless(shutil.which("setxkbmap"), "setxkbmap is not installed")
    def test_shortcut_follows_a_layout_change(self):
        s = self.s
        self.assertIsNone(self.set_trigger("shortcut", "Ctrl+Alt+Z"))
        # The German layout swaps Y and Z: the grab must move to the key that now types Z.
        s.run(["setxkbmap", "de"], check=True)
        # The grab moves when the program hears of the new layout; a tap before that reaches no one,
        # so taps go on, each once the one before has had its time, until one fires.
        presses = self.count(PRESS)

        def tapped():
            releases = self.count(RELEASE)
            s.key("ctrl+alt+z")
            try:
                return s.wait_events("main", RELEASE, releases + 1, 3)
            except TimeoutError:
                return None
        wait_until(tapped, 30, 0, message="Ctrl+Alt+Z on the new layout")
        after = self.count(PRESS)
        s.key("ctrl+alt+y")
        time.sleep(0.5)
        self.assertEqual(self.count(PRESS), after, "the key that typed Z before no longer fires")

        # The listener reads keys by what they type on the new layout too.
        self.assertIsNone(self.set_trigger("shortcut", "Left Ctrl+Z"))
        s.key("Control_L+z")
        s.wait_events("main", PRESS, after + 1)
        s.key("Control_L+y")
        time.sleep(0.5)
        self.assertEqual(self.count(PRESS), after + 1)

    def test_a_shortcut_another_program_holds_is_refused(self):
        s = self.s
        other = OtherXClient(s.env["DISPLAY"])
        self.addCleanup(other.close)
        self.assertTrue(other.grab("t", ControlMask | Mod1Mask))
        self.assertIsNone(self.set_trigger("shortcut", "Ctrl+Shift+Space"))

        with self.assertRaises(CommandError) as refused:
            self.set_trigger("shortcut", "Ctrl+Alt+T")
        self.assertEqual(refused.exception.text,
                         "Failed to register hotkey Ctrl+Alt+T: it is already in use by another application")

        # The previous shortcut is registered again and still works.
        presses = self.count(PRESS)
        s.key("ctrl+shift+space")
        s.wait_events("main", PRESS, presses + 1)
        self.assertFalse(other.grab("space", ControlMask | ShiftMask), "the application holds it again")

    def test_two_escapes_cancel_once_and_escape_is_released_after(self):
        s = self.s
        self.assertIsNone(s.invoke("main", "enable_escape_cancel"))
        other = OtherXClient(s.env["DISPLAY"])
        self.addCleanup(other.close)
        self.assertFalse(other.grab("Escape", 0), "Escape is taken while cancel is enabled")

        s.key("Escape")
        s.wait_events("main", FIRST_ESCAPE, 1)
        wait_until(lambda: s.windows()["escape-cancel-notification"], 20, message="the countdown note shown")
        s.key("Escape")
        s.wait_events("main", CANCEL, 1)
        wait_until(lambda: not s.windows()["escape-cancel-notification"], 20, message="the countdown note hidden")
        time.sleep(0.3)
        self.assertEqual(self.count(CANCEL), 1)
        self.assertEqual(self.count(FIRST_ESCAPE), 1)

        self.assertIsNone(s.invoke("main", "disable_escape_cancel"))
        s.key("Escape")
        s.key("Escape")
        time.sleep(0.3)
        self.assertEqual(self.count(CANCEL), 1)
        self.assertTrue(other.grab("Escape", 0), "Escape is free for other programs once disabled")


    def test_escape_held_by_another_program_is_watched_instead(self):
        s = self.s
        other = OtherXClient(s.env["DISPLAY"])
        self.addCleanup(other.close)
        self.assertTrue(other.grab("Escape", 0))
        self.assertIsNone(s.invoke("main", "enable_escape_cancel"))
        wait_until(lambda: "falling back to the key monitor" in s.app_log(), 20, message="the fallback logged")

        s.key("Escape")
        s.wait_events("main", FIRST_ESCAPE, 1)
        s.key("Escape")
        s.wait_events("main", CANCEL, 1)
        self.assertIsNone(s.invoke("main", "disable_escape_cancel"))
        s.key("Escape")
        time.sleep(0.3)
        self.assertEqual(self.count(FIRST_ESCAPE), 1)
        self.assertEqual(self.count(CANCEL), 1)


if __name__ == "__main__":
    unittest.main()
