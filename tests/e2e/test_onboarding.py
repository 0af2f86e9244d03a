"""A new user's first start in the real window: the onboarding wizard instead of the main window;
all six steps walked (a hotkey recorded from the keyboard, a practice dictation of DTMF digits played
into the virtual microphone and recognised by the stand-in, a dictionary term added); finishing
it shows the main window at 950 x 700, and a restart goes straight there. A rate-limited
stand-in shows the demo limit. Screenshots of the steps are kept in a temporary folder named in
the output."""

import json
import os
import tempfile
import unittest
import urllib.request

from harness import E2ETestCase, Session, wait_until
from test_dictation import make_dtmf_wav
from test_main_window import boxes, element_center, window_geometry

DIGITS = "4711"
WIZARD = "[data-testid=onboarding-wizard]"
PRIMARY = ".wizard-primary"
SHOTS = tempfile.mkdtemp(prefix="vumo-onboarding-shots-")


def text_of(s, selector):
    return s.eval("main", "const el = document.querySelector(%s); return el ? el.innerText.trim() : null"
                  % json.dumps(selector))


def step(s):
    value = s.eval("main", "return document.querySelector(%s)?.dataset.stepIndex ?? null" % json.dumps(WIZARD))
    return None if value is None else int(value)


# Installed before each press: the first pointer event says whether the press landed on the
# element; a press elsewhere is stopped before the page acts on it.
PRESS_GUARD = """
const element = document.querySelector(%s);
if (window.__pressGuard) for (const kind of window.__pressGuard.kinds) removeEventListener(kind, window.__pressGuard, true);
window.__pressLanded = null;
let hit = null;
const guard = (event) => {
  if (hit === null) {
    hit = !!element && element.contains(event.target);
    window.__pressLanded = hit ? "on the element" : "elsewhere";
  }
  if (!hit) { event.preventDefault(); event.stopImmediatePropagation(); }
  if (event.type === "click") for (const kind of guard.kinds) removeEventListener(kind, guard, true);
};
guard.kinds = ["pointerdown", "mousedown", "pointerup", "mouseup", "click"];
for (const kind of guard.kinds) addEventListener(kind, guard, true);
window.__pressGuard = guard;
"""


def stand_in(s, path, body):
    request = urllib.request.Request(f"http://127.0.0.1:{s.api_port}{path}", data=json.dumps(body).encode(),
                                     headers={"Content-Type": "application/json"}, method="POST")
    with urllib.request.urlopen(request, timeout=5) as answer:
        return json.loads(answer.read() or b"null")


# The main window's gate shows the wizard only once the native permission commands answer; until
# then the program opens on the main window and this walk cannot start.
class OnboardingTest(E2ETestCase):
    def click(self, s, selector):
        """A real click on the element's centre. The window takes each step's height as the step
        comes, so a press can land where the element was: the page swallows a press that lands
        elsewhere and says where it landed, and only then is it made again."""
        def press():
            s.eval("main", PRESS_GUARD % json.dumps(selector))
            x, y = window_geometry(s, self.wid)[:2]
            cx, cy = element_center(s, selector)
            s.xdotool("mousemove", "--sync", str(x + cx), str(y + cy))
            s.xdotool("click", "1")
            landed = wait_until(lambda: s.eval("main", "return window.__pressLanded"), 10,
                                message=f"the press on {selector} to reach the page")
            return landed == "on the element"
        wait_until(press, 40, 0, message=f"a press on {selector}")

    def shot(self, s, name):
        s.screenshot(os.path.join(SHOTS, name + ".png"))

    def next_step(self, s, expected):
        wait_until(lambda: s.eval("main", "return !document.querySelector(%s).disabled" % json.dumps(PRIMARY)), 15,
                   message=f"the button of step {expected - 1} enabled")
        self.click(s, PRIMARY)
        wait_until(lambda: step(s) == expected, 10, message=f"step {expected}")

    def practise(self, s, audio):
        self.click(s, ".wizard-practice-button")
        wait_until(lambda: s.eval("main", "return document.querySelector('.wizard-practice-button').dataset.phase")
                   == "recording", 15, message="the practice recording")
        self.assertIn("Recording… tap again to insert", text_of(s, ".wizard-practice-button"))
        s.run(["paplay", "-d", "vsink", audio], check=True)
        self.click(s, ".wizard-practice-button")

    def test_a_new_user_walks_the_wizard_to_the_main_window(self):
        with Session(pulse=True, devcloud=True, onboarding="fresh") as s:
            self.wid = s.activate("^VUMO Razuv$")
            wait_until(lambda: step(s) == 0, 30, message="the wizard's first step")
            wait_until(lambda: text_of(s, "[data-testid=wizard-welcome-text]") ==
                       "Say it however it comes out, and it turns into clear, organized text.", 15,
                       message="the typed welcome sentence")
            self.assertEqual(text_of(s, ".wizard-count"), "1 / 6")
            # The wizard fits the window below the screen's work area, as the window manager gives it.
            workarea = s.run(["xprop", "-root", "_NET_WORKAREA"], timeout=5).stdout
            if "=" in workarea:
                height = int(workarea.split("=")[1].split(",")[3])
                self.assertEqual(s.eval("main", "return screen.availHeight"), height)
            self.shot(s, "0-welcome")

            self.next_step(s, 1)
            # A new user's desktop has its accessibility switch off: the row says what its button
            # does, the button turns the switch on, and the note asks to restart programs opened before.
            s.record_events("permission-restart-notification", ["permission-restart-notification-show"])
            wait_until(lambda: text_of(s, "[data-testid=wizard-granted]") == "Granted 1 / 2", 15,
                       message="the microphone granted, accessibility not yet")
            self.assertIn("turns on the desktop's accessibility switch", text_of(s, "[data-testid=wizard-permission-2]"))
            self.click(s, "[data-testid=wizard-permission-2] button")
            wait_until(lambda: text_of(s, "[data-testid=wizard-granted]") == "Granted 2 / 2", 15,
                       message="both permissions granted")
            shown = s.wait_events("permission-restart-notification", "permission-restart-notification-show")
            self.assertEqual(shown[0]["payload"]["permission"], "accessibility")
            self.shot(s, "1-permissions")
            # The index is a column of its own width, so every title starts at one place whether its
            # row shows the check or not.
            index = boxes(s, ".wizard-perm-index")
            titles = boxes(s, ".wizard-perm-body strong")
            self.assertEqual(len(index), 2)
            for box in index:
                self.assertAlmostEqual(box["width"], 3.2 * box["fontSize"], delta=0.5)
                self.assertFalse(box["overflows"])
            self.assertEqual(len({round(box["left"], 1) for box in titles}), 1, titles)

            self.next_step(s, 2)
            self.assertEqual(text_of(s, ".wizard-hotkey-control button.hotkey"), "Right Ctrl")
            self.click(s, ".wizard-hotkey-control button.hotkey")
            wait_until(lambda: text_of(s, "[data-testid=wizard-hotkey-hint]") == "Listening for keys — press Esc to cancel.",
                       10, message="the hotkey capture")
            s.key("Alt_R")
            wait_until(lambda: text_of(s, ".wizard-hotkey-control button.hotkey") == "Right Alt", 10,
                       message="the recorded hotkey")
            self.shot(s, "2-hotkey")

            self.next_step(s, 3)
            self.assertTrue(s.eval("main", "return document.querySelector(%s).disabled" % json.dumps(PRIMARY)))
            audio = make_dtmf_wav(os.path.join(s.home, "digits.wav"), DIGITS)
            self.practise(s, audio)
            wait_until(lambda: text_of(s, "[data-testid=wizard-practice-result]") == DIGITS, 45,
                       message=f"the practice result {DIGITS}")
            self.shot(s, "3-practice")

            self.next_step(s, 4)
            input_selector = ".wizard-term-input input"
            self.click(s, input_selector)
            s.xdotool("type", "--delay", "20", "Razuv")
            s.key("Return")
            wait_until(lambda: "Razuv" in (text_of(s, "[data-testid=wizard-terms]") or ""), 10, message="the new term")
            self.shot(s, "4-terms")
            # Both boxes from one look: the step still rising in its last frames moves them both.
            pair = boxes(s, ".wizard-term-input input, .wizard-term-input > button")
            self.assertEqual(len(pair), 2)
            field, button = pair
            self.assertEqual(button["height"], field["height"], "the add button is as high as the field")
            self.assertEqual(button["top"], field["top"])

            self.next_step(s, 5)
            self.shot(s, "5-done")
            self.click(s, PRIMARY)
            wait_until(lambda: s.eval("main", "return !document.querySelector(%s) && !!document.querySelector('input[name=email]')"
                                      % json.dumps(WIZARD)), 20, message="the main window")
            wait_until(lambda: window_geometry(s, self.wid)[2:4] == (950, 700), 10, message="the main window's size")
            self.shot(s, "6-main-window")
            print(f"\nonboarding screenshots: {SHOTS}")

            s.restart_app()
            self.wid = s.activate("^VUMO Razuv$")
            wait_until(lambda: s.eval("main", "return !!document.querySelector('input[name=email]')"), 30,
                       message="the main window after the restart")
            self.assertIsNone(step(s))

    def test_a_rate_limited_stand_in_shows_the_demo_limit(self):
        with Session(pulse=True, devcloud=True, onboarding="fresh") as s:
            stand_in(s, "/__test/demo-limit", {"limit": 0, "reset": True})
            self.wid = s.activate("^VUMO Razuv$")
            wait_until(lambda: step(s) == 0, 30, message="the wizard")
            # The user's desktop has its accessibility switch on already, and the permission step
            # shows both granted before it lets the user on.
            s.set_accessibility_switch(True)
            self.next_step(s, 1)
            wait_until(lambda: text_of(s, "[data-testid=wizard-granted]") == "Granted 2 / 2", 15,
                       message="both permissions granted")
            for expected in (2, 3):
                self.next_step(s, expected)
            self.click(s, ".wizard-practice-button")
            wait_until(lambda: text_of(s, ".wizard-practice-error") == "Demo limit reached — try again in a bit.", 15,
                       message="the demo limit")
            self.assertEqual(s.eval("main", "return document.querySelector('.wizard-practice-button').dataset.phase"), "error")

    def test_accessibility_stays_missing_while_the_accessibility_bus_does_not_answer(self):
        # The switch is on, but the bus where other programs' fields are read cannot be reached.
        with Session(pulse=True, onboarding="fresh", env={"AT_SPI_BUS_ADDRESS": "unix:path=/nonexistent/at-spi"}) as s:
            s.set_accessibility_switch(True)
            self.assertEqual(s.invoke("main", "get_permission_statuses"),
                             {"microphone": "authorized", "accessibility": "denied"})
