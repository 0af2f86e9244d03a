"""Dictation into real programs from Debian's packages: a signed-in application, the virtual
microphone and the local stand-in, as in test_dictation, with the target one of the programs people
type in. Each client has a reader of what landed in it, so a test sees the text arrive once, the
user's previous clipboard never arrive, and no key other than the paste keys reach the program.

The client test files import this module; each holds one kind of client, so they run side by side."""

import contextlib
import json
import os
import shutil
import subprocess
import sys
import time
import unittest

from harness import E2ETestCase, Session, as_the_user, wait_until
from test_dictation import CLIPBOARD_BEFORE, DIGITS, HOTKEY, Road

TITLE = "VT"  # every client window's title starts with it

# A page with a focused text area that puts its value and every key it got into the title, which
# the window manager carries to the window's name; "field=0" leaves the page without any field.
PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>VT|{}</title></head><body>
<p>Dictation target</p><div id="slot"></div>
<script>
const keys = [];
const field = new URLSearchParams(location.search).get('field') !== '0';
let area = null;
function show() { document.title = 'VT|' + JSON.stringify({v: area ? area.value : null, k: keys}); }
document.addEventListener('keydown', (e) => { keys.push(e.key); show(); }, true);
if (field) {
  area = document.createElement('textarea');
  area.id = 't';
  area.addEventListener('input', show);
  document.getElementById('slot').appendChild(area);
  area.focus();
}
show();
</script></body></html>
"""

# A program at the terminal's prompt that records every byte the terminal sends it, with bracketed
# paste switched on as shells do, so a stray key or a control character shows in the record.
TERMINAL_LOGGER = r"""
import os, sys, tty
out = open(sys.argv[1], 'ab', buffering=0)
sys.stdout.write('\x1b[?2004h$ ')
sys.stdout.flush()
tty.setraw(0)
while True:
    data = os.read(0, 4096)
    if not data:
        break
    out.write(data)
"""

BRACKETED = b"\x1b[200~%s\x1b[201~"

# The terminals among the clients, each at the prompt of that recording program.
TERMINALS = ("xfce4-terminal", "xterm", "rxvt-unicode")

# Prints the text of the first editable text element of the named application on the
# accessibility bus, or of the first one with the given accessible name (how an editor's buffer is
# read back).
ATSPI_TEXT_SOURCE = r"""
#include <atspi/atspi.h>
#include <stdio.h>
#include <string.h>
static const char* wanted_name;
static AtspiAccessible* find(AtspiAccessible* a, int depth, int* budget) {
  if (!a || depth > 40 || (*budget)-- <= 0) return NULL;
  AtspiStateSet* states = atspi_accessible_get_state_set(a);
  gboolean editable = states && atspi_state_set_contains(states, ATSPI_STATE_EDITABLE);
  if (states) g_object_unref(states);
  if (editable && wanted_name) {
    char* name = atspi_accessible_get_name(a, NULL);
    editable = name && strcmp(name, wanted_name) == 0;
    g_free(name);
  }
  AtspiText* text = editable ? atspi_accessible_get_text_iface(a) : NULL;
  if (text) { g_object_unref(text); return g_object_ref(a); }
  int n = atspi_accessible_get_child_count(a, NULL);
  for (int i = 0; i < n; ++i) {
    AtspiAccessible* c = atspi_accessible_get_child_at_index(a, i, NULL);
    AtspiAccessible* hit = find(c, depth + 1, budget);
    if (c) g_object_unref(c);
    if (hit) return hit;
  }
  return NULL;
}
int main(int argc, char** argv) {
  if (argc < 2 || atspi_init() < 0) return 2;
  wanted_name = argc > 2 ? argv[2] : NULL;
  AtspiAccessible* desk = atspi_get_desktop(0);
  int n = atspi_accessible_get_child_count(desk, NULL);
  for (int i = 0; i < n; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desk, i, NULL);
    char* name = app ? atspi_accessible_get_name(app, NULL) : NULL;
    if (name && strcmp(name, argv[1]) == 0) {
      int budget = 4000;
      AtspiAccessible* hit = find(app, 0, &budget);
      if (hit) {
        AtspiText* text = atspi_accessible_get_text_iface(hit);
        gint count = atspi_text_get_character_count(text, NULL);
        gchar* value = atspi_text_get_text(text, 0, count, NULL);
        fputs(value ? value : "", stdout);
        return 0;
      }
    }
    g_free(name);
  }
  return 1;
}
"""


def require(*programs):
    missing = [p for p in programs if not shutil.which(p)]
    if missing:
        raise unittest.SkipTest(f"not installed: {', '.join(missing)} (scripts/setup.sh installs them)")


# The text editors: how each starts, its window's title, its name on the accessibility bus and the
# accessible name of the text that holds the document (None: its only editable text). Kate opens a
# file named on its command line; started without one it shows no window here. Writer starts with a
# new document, in a profile of its own that has seen its first start, with the GTK 3 plugin that
# GNOME gives it (this desktop is no GNOME, so it would pick its plain X11 one).
EDITORS = {
    "gedit": (["gedit", "--standalone", "-s"], "gedit", "gedit", None),
    "gnome-text-editor": (["gnome-text-editor", "--standalone"], "Text Editor$", "gnome-text-editor", None),
    "kate": (["kate", "-n", "{home}/notes.txt"], "^notes\\.txt", "kate", "notes.txt"),
    "writer": (["lowriter", "--norestore", "--nologo", "-env:UserInstallation=file://{home}/libreoffice"],
               "LibreOffice Writer$", "soffice", None),
}

# Writer's settings as after its first start: no first-start wizard, no tip of the day.
WRITER_PROFILE = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema"
 xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value></prop></item>
</oor:items>
"""

# A loop that keeps one core busy until it is ended.
SPIN = "while True:\n    pass\n"


@contextlib.contextmanager
def busy_desktop(loops=None):
    """A desktop at work: a busy loop on every core while the block runs."""
    procs = [subprocess.Popen([sys.executable, "-c", SPIN]) for _ in range(loops or os.cpu_count() or 4)]
    try:
        yield
    finally:
        for p in procs:
            p.kill()
        for p in procs:
            p.wait()


class Editor:
    """One of EDITORS started in the session, with its window and a reader of its text on the
    accessibility bus; it is ready once that text is there."""

    def __init__(self, session, kind):
        self.s = session
        self.kind = kind
        command, title, self.app, self.node = EDITORS[kind]
        env = None
        if kind == "writer":
            profile = os.path.join(session.home, "libreoffice", "user")
            os.makedirs(profile, exist_ok=True)
            with open(os.path.join(profile, "registrymodifications.xcu"), "w") as f:
                f.write(WRITER_PROFILE)
            env = dict(session.env, SAL_USE_VCLPLUGIN="gtk3")
        self.reader = os.path.join(session.home, "atspi_text")
        with open(self.reader + ".c", "w") as f:
            f.write(ATSPI_TEXT_SOURCE)
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "atspi-2", "gobject-2.0"], capture_output=True,
                               text=True, check=True).stdout.split()
        subprocess.run(["cc", "-O1", "-o", self.reader, self.reader + ".c", *flags], check=True)
        self.proc = session._spawn([arg.format(home=session.home) for arg in command], env=env)
        self.window = session.find_window(title, 60)
        wait_until(lambda: self.text() is not None, 30, 0.2, message=f"{kind}'s text on the bus")

    def text(self):
        out = self.s.run([self.reader, self.app, *([self.node] if self.node else [])], timeout=10)
        return out.stdout if out.returncode == 0 else None


class ClientRoad(Road):
    """The dictation road of test_dictation with a real program as the target. `kind` is one of
    "chromium", "chromium-nofield", "firefox", "xclock", one of TERMINALS or one of EDITORS."""

    def _start_target(self, kind):
        self.kind = kind
        self.typed = ""  # what an editor held before the dictation, after its clearing
        self.keys_seen = 0  # keys the page saw before the test's own clearing keys
        self.window = None
        self.proc = None
        home = self.s.home
        if kind.startswith("chromium") or kind == "firefox":
            page = os.path.join(home, "page.html")
            with open(page, "w") as f:
                f.write(PAGE)
            url = "file://" + page + ("?field=0" if kind == "chromium-nofield" else "")
            if kind == "firefox":
                profile = os.path.join(home, "firefox-profile")
                os.makedirs(profile, exist_ok=True)
                with open(os.path.join(profile, "user.js"), "w") as f:
                    f.write('user_pref("browser.aboutwelcome.enabled", false);\n'
                            'user_pref("browser.startup.homepage_override.mstone", "ignore");\n'
                            'user_pref("datareporting.policy.dataSubmissionEnabled", false);\n'
                            'user_pref("browser.shell.checkDefaultBrowser", false);\n'
                            'user_pref("trailhead.firstrun.didSeeAboutWelcome", true);\n')
                self.proc = self.s._spawn(["firefox-esr", "--no-remote", "--profile", profile, url])
            else:
                self.proc = self.s._spawn(["chromium", "--no-sandbox", "--user-data-dir=" + os.path.join(home, "chromium"),
                                           "--no-first-run", "--no-default-browser-check", "--password-store=basic",
                                           "--disable-gpu", url])
        elif kind in TERMINALS:
            logger = os.path.join(home, "terminal_logger.py")
            with open(logger, "w") as f:
                f.write(TERMINAL_LOGGER)
            self.out = os.path.join(home, "terminal.bytes")
            open(self.out, "wb").close()
            command = ["python3", logger, self.out]
            if kind == "xterm":
                self.proc = self.s._spawn(as_the_user(["xterm", "-T", TITLE + " term", "-e", *command]))
            elif kind == "rxvt-unicode":
                self.proc = self.s._spawn(as_the_user(["urxvt", "-title", TITLE + " term", "-e", *command]))
            else:
                self.proc = self.s._spawn(["xfce4-terminal", "--disable-server", "--title", TITLE + " term",
                                           "-x", *command])
        elif kind in EDITORS:
            self.editor = Editor(self.s, kind)
            self.proc, self.window = self.editor.proc, self.editor.window
        elif kind == "xclock":
            self.proc = self.s._spawn(["xclock", "-title", TITLE + " clock"])
        else:
            raise ValueError(kind)
        if self.window is None:
            self.window = self.s.find_window("^VT clock$" if kind == "xclock" else "^VT", 60)
        self.focus_target()

    def focus_target(self):
        self.s.activate_window(self.window)
        time.sleep(0.3)  # the tracker looks every 100 ms

    def dictate_held(self):
        """As dictate, with the hotkey held through two seconds of silence before the digits, so
        its auto-repeats go on all that time."""
        self.focus_target()
        before = self.hold()
        self.speak(None)
        self.speak(self.audio)
        self.s.keyup(HOTKEY)
        return before

    def dictate_toggled(self):
        """A tap of the hotkey starts the recording hands-free and a second press stops it; that
        press is held until the stop has its answers, so all of the stop happens while the hotkey's
        grab holds the keyboard."""
        self.focus_target()
        before = len(self.flow())
        levels = len(self.s.events("main", "audio-level"))
        self.s.key(HOTKEY)
        wait_until(lambda: "recording-started" in self.flow_types()[before:], 10, message="recording started")
        wait_until(lambda: len(self.s.events("main", "audio-level")) > levels, 10, 0.02, message="audio flowing")
        self.speak(self.audio)
        self.s.keydown(HOTKEY)
        try:
            wait_until(lambda: "toggle-stop-recording-resolved" in self.flow_types()[before:], 20, 0.02,
                       message="the stop resolved")
        finally:
            self.s.keyup(HOTKEY)
        return before

    # ---- what landed ----
    def _title(self):
        name = self.s.run(["xdotool", "getwindowname", self.window], timeout=5).stdout.strip()
        if not name.startswith("VT|"):
            return None
        # The browser adds its own name after the page's title.
        body = name[3:]
        for suffix in (" - Chromium", " \u2014 Mozilla Firefox", " - Mozilla Firefox"):
            if body.endswith(suffix):
                body = body[: -len(suffix)]
        try:
            return json.loads(body)
        except ValueError:
            return None

    def landed(self):
        """The text the program holds now (bytes for terminals, None where it cannot hold any)."""
        if self.kind in TERMINALS:
            with open(self.out, "rb") as f:
                return f.read()
        if self.kind in EDITORS:
            return self.editor.text()
        if self.kind == "xclock":
            return None
        page = self._title()
        return page["v"] if page else None

    def stray_keys(self):
        """Keys the program saw besides the paste keys and the test's own hotkey modifiers."""
        if self.kind.startswith("chromium") or self.kind == "firefox":
            page = self._title() or {"k": []}
            return [k for k in page["k"][self.keys_seen:] if k not in ("Control", "Shift", "v")]
        if self.kind in TERMINALS:
            data = self.landed()
            for digits in (BRACKETED % DIGITS.encode(), DIGITS.encode()):
                data = data.replace(digits, b"")
            return list(data)
        return []

    def expected(self, text=DIGITS):
        if self.kind in TERMINALS:
            return BRACKETED % text.encode()
        return self.typed + text

    def clear(self):
        if self.kind in TERMINALS:
            open(self.out, "wb").close()
        elif self.kind in EDITORS or self.kind.startswith("chromium") or self.kind == "firefox":
            self.focus_target()
            self.s.key("ctrl+a", "BackSpace")
            self.typed = ""
            wait_until(lambda: self.landed() in ("", None), 20, 0.05, message="target cleared")
            if self.kind not in EDITORS:
                # The keys this test typed are no stray keys.
                self.keys_seen = len(wait_until(lambda: (lambda p: p and "Backspace" in p["k"][self.keys_seen:] and p["k"])(
                    self._title()), 20, 0.05, message="the clearing keys seen"))


def client_session():
    return Session(pulse=True, devcloud=True)


class RealClientTest(E2ETestCase):
    """Dictates into one client and checks it the way a user would see it."""

    programs = ()

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        require(*cls.programs)

    def dictate_into(self, road, held=False, dictate=None):
        """One dictation with the user's own text on the clipboard (the hotkey held for seconds
        with `held`, or made by `dictate`, which returns the flow log's length before it); returns
        the new flow events and the time from the hotkey's release to the text in the program
        (None when none came)."""
        road.set_clipboard(CLIPBOARD_BEFORE)
        before = dictate() if dictate else road.dictate_held() if held else road.dictate()
        released = time.time()
        landed_at = None
        try:
            landed_at = wait_until(lambda: road.landed() == road.expected() and time.time(), 20, 0.005,
                                   message="the text in the program")
        except TimeoutError:
            pass
        road.wait_idle(before)
        # The notification or the restore comes after the paste keys; give the flow its end.
        wait_until(lambda: {"toggle-paste-succeeded", "toggle-notification-shown", "toggle-paste-timeout"} &
                   set(road.flow_types()[before:]), 15, 0.1, message="the delivery to finish")
        events = road.flow()[before:]
        return events, (landed_at - released) * 1000 if landed_at else None

    def assert_pasted_once(self, road, events, elapsed_ms):
        types = [e["type"] for e in events]
        self.assertIsNotNone(elapsed_ms, f"{road.kind}: the text never arrived; it holds {road.landed()!r}")
        self.assertIn("toggle-paste-succeeded", types)
        # The old clipboard comes back, and only after the program read the text: it never lands.
        wait_until(lambda: road.clipboard() == CLIPBOARD_BEFORE, 10, 0.1, message="the user's clipboard back")
        time.sleep(0.5)
        self.assertEqual(road.landed(), road.expected(), "the text once, and nothing else")
        self.assertEqual(road.stray_keys(), [], "no key besides the paste keys")
        self.report(road.kind, "pasted", elapsed_ms)

    def assert_copied_and_shown(self, road, events):
        types = [e["type"] for e in events]
        self.assertNotIn("toggle-paste-succeeded", types)
        self.assertIn("toggle-copy-succeeded", types)
        self.assertIn("toggle-notification-shown", types)
        self.assertEqual(road.clipboard(), DIGITS, "the text stays on the clipboard")
        self.assertTrue(road.s.events("main", "transcription-notification-show"), "the text is shown")
        self.assertEqual(road.stray_keys(), [], "no key reaches the program")
        self.report(road.kind, "copied and shown", None)

    def report(self, kind, outcome, elapsed_ms):
        line = f"[client] {kind}: {outcome}" + (f", release to text {elapsed_ms:.0f} ms" if elapsed_ms else "")
        print(line, flush=True)
        path = os.environ.get("VUMO_CLIENT_REPORT")
        if path:
            with open(path, "a") as f:
                f.write(line + "\n")
