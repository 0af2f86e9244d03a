"""A dictation on a desktop that runs IBus with the Chewing input method: the session's own
ibus-daemon with its X input method server, a GTK window typing through it, Chewing as the global
engine. The paste switches to the US engine for its keys and back; the text lands once, the user's
clipboard comes back, no copy note is shown, and Chewing is the engine again afterwards. And an
IBus that lets the program in but never answers: the window goes on answering, and the text is
copied and shown."""

import json
import os
import shutil
import socket
import tempfile
import threading
import time
import unittest
import uuid

from harness import E2ETestCase, Session, wait_until
from test_dictation import CLIPBOARD_BEFORE, DIGITS, Road

# GTK programs of this desktop, the program's own included, type through IBus.
IBUS_DESKTOP = {"GTK_IM_MODULE": "xim", "XMODIFIERS": "@im=ibus"}
# The delivery's last word: pasted (in time or after the page stopped waiting), or shown in a note.
DELIVERED = {"toggle-paste-succeeded", "toggle-paste-landed-late", "toggle-notification-shown",
             "toggle-notification-timeout"}


def ibus(s, *args):
    return s.run(["ibus", *args], capture_output=True, text=True, timeout=30)


def global_engine(s):
    out = ibus(s, "engine")
    return out.stdout.strip() if out.returncode == 0 else None


def start_ibus(s):
    """Starts the session's ibus-daemon with its X input method server, on the US engine."""
    s._spawn(["ibus-daemon", "--xim", "--panel=disable"])
    wait_until(lambda: "@server=ibus" in s._xprop_root("XIM_SERVERS"), 60, 0.1,
               message="IBus's X input method server")
    use_engine(s, "xkb:us::eng")


def use_engine(s, name):
    wait_until(lambda: ibus(s, "engine", name).returncode == 0 and global_engine(s) == name, 60, 0.2,
               message=f"{name} as the engine")


class IbusPasteTest(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        missing = [p for p in ("ibus-daemon", "ibus") if not shutil.which(p)]
        if missing or not os.path.exists("/usr/libexec/ibus-engine-chewing"):
            raise unittest.SkipTest("IBus with Chewing is not installed")

    def chewing_road(self, s, email):
        start_ibus(s)
        s.start_app()
        # Signed in on the US engine: Chewing would compose the typed address.
        road = Road(self, s, email, "realtime")
        use_engine(s, "chewing")
        return road

    def deliver(self, s, road):
        """Dictates into the target: the text lands once, without a note, and Chewing is back."""
        shown_before = len(s.events("main", "transcription-notification-show"))
        before = road.dictate()
        road.wait_idle(before)
        wait_until(lambda: DELIVERED & set(road.flow_types()[before:]), 30, 0.1, message="the text delivered")
        # The paste's line is written once the clipboard is back and the engine with it.
        wait_until(lambda: "Paste into " in s.app_log(), 20, 0.1, message="the paste finished")
        paste = [line for line in s.app_log().splitlines() if "Paste into " in line][-1]
        flow = road.flow()[before:]
        started = next(e["timestamp"] for e in flow if e["type"] == "toggle-paste-started")
        ended = next(e for e in flow if e["type"] in DELIVERED)
        print(f"[ibus] the page saw {ended['type']} {ended['timestamp'] - started} ms after the paste began; {paste}",
              flush=True)

        wait_until(lambda: road.entry_text() == DIGITS, 10, 0.1, message=f"{DIGITS} in the entry: {paste}")
        types = [e["type"] for e in flow]
        self.assertNotIn("toggle-notification-shown", types)
        self.assertNotIn("toggle-copy-succeeded", types)
        self.assertEqual(len(s.events("main", "transcription-notification-show")), shown_before)
        self.assertEqual(global_engine(s), "chewing")
        self.assertIn("clipboard restored", paste)
        self.assertEqual(road.entry_text(), DIGITS, f"the text lands once: {paste}")

    def test_a_dictation_under_chewing_lands_once_and_chewing_stays_the_engine(self):
        with Session(pulse=True, devcloud=True, app=False, env=IBUS_DESKTOP) as s:
            road = self.chewing_road(s, "chewing@vumo.local")
            road.set_clipboard(CLIPBOARD_BEFORE)
            self.deliver(s, road)
            self.assertEqual(road.clipboard(), CLIPBOARD_BEFORE)


class SilentBus:
    """A bus on a Unix socket that lets every client in (D-Bus's authentication) and then never
    answers anything, its Hello included: an IBus daemon wedged after accepting."""

    def __init__(self, path):
        self.path = path
        self.guid = uuid.uuid4().hex.encode()
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(path)
        self.server.listen(16)
        self.peers = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                peer, _ = self.server.accept()
            except OSError:
                return
            self.peers.append(peer)
            threading.Thread(target=self._let_in, args=(peer,), daemon=True).start()

    def _let_in(self, peer):
        replies = {b"AUTH": b"REJECTED EXTERNAL", b"NEGOTIATE_UNIX_FD": b"AGREE_UNIX_FD"}
        pending = b""
        try:
            while True:
                data = peer.recv(4096)
                if not data:
                    return
                pending += data
                while b"\r\n" in pending:
                    line, pending = pending.split(b"\r\n", 1)
                    command = line.lstrip(b"\0")
                    if command == b"BEGIN":
                        # The messages from here on are read and never answered.
                        while peer.recv(4096):
                            pass
                        return
                    if command.startswith((b"AUTH ", b"DATA")):
                        peer.sendall(b"OK " + self.guid + b"\r\n")
                    else:
                        peer.sendall(replies.get(command, b"ERROR") + b"\r\n")
        except OSError:
            return

    def close(self):
        self.server.close()
        for peer in self.peers:
            peer.close()


class WedgedIbusTest(E2ETestCase):
    def test_a_daemon_that_never_answers_stalls_nothing_and_the_text_is_copied(self):
        with tempfile.TemporaryDirectory() as folder:
            bus = SilentBus(os.path.join(folder, "bus"))
            try:
                with Session(pulse=True, devcloud=True, env={"IBUS_ADDRESS": "unix:path=" + bus.path}) as s:
                    road = Road(self, s, "wedged@vumo.local", "realtime")
                    road.set_clipboard(CLIPBOARD_BEFORE)
                    before = road.dictate()
                    released = time.time()
                    # Each look at the page waits for its main thread: the longest look is the
                    # longest the window went without answering.
                    longest = 0.0
                    delivered = False
                    while not delivered and time.time() - released < 60:
                        asked = time.time()
                        delivered = "toggle-copy-succeeded" in road.flow_types()[before:]
                        longest = max(longest, time.time() - asked)
                        time.sleep(0.05)
                    copied = time.time() - released
                    paste = [line for line in s.app_log().splitlines() if "Paste into " in line]
                    print(f"[ibus] wedged daemon: copied {copied:.1f} s after the release, the window's longest "
                          f"answer {longest:.2f} s; {paste[-1] if paste else 'no paste line'}", flush=True)
                    self.assertTrue(delivered, "the text was not copied")
                    # The guard is far above our own time-out and far below GLib's 25 s.
                    self.assertLess(longest, 10, "the window went without answering")
                    self.assertTrue(paste and "IBus did not answer in time" in paste[-1], paste)
                    self.assertEqual(road.clipboard(), DIGITS)
                    shown = s.wait_events("main", "transcription-notification-show", 1, 10)
                    self.assertIn(DIGITS, json.dumps(shown[-1]["payload"]))
                    self.assertEqual(road.entry_text(), "")
            finally:
                bus.close()
