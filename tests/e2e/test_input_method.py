"""The main window under an X input method: a Traditional Chinese desktop (where GTK's X input method
module is the default when no other input method is set up, with the locale made for the test) and
an English one with GTK_IM_MODULE=xim. A new user walks the wizard, types a term into the dictionary
step's field and signs in, with real pointer clicks and key events, then closes the window and has
it shown again; at every step the page lays a colour of its own over itself and the screen must
show it. Then GTK's own input method (its simple context, no server behind it): a Unicode entry
typed into the sign-in field shows its preedit at the caret and commits the character."""

import json
import os
import re
import subprocess
import urllib.parse

from harness import E2ETestCase, Session, locale_env, present, stand_in, wait_page_drawn, wait_until
from test_main_window import window_geometry
from test_onboarding import PRIMARY, WIZARD, step, text_of

# Colours no page of the program uses, one per look at the screen, so an old frame never passes.
COLOURS = [(255, 0, 170), (0, 190, 255), (120, 255, 0), (255, 140, 0), (90, 0, 255), (0, 255, 170),
           (255, 255, 0), (200, 0, 40), (0, 90, 60), (170, 120, 255), (255, 90, 200), (60, 60, 255)]
# No input method of the machine's own: the desktop's defaults decide.
NO_INPUT_METHOD = {"GTK_IM_MODULE": "", "XMODIFIERS": ""}


def diff_box(before, after, x, y, width, height):
    """The box (left, top, width, height) on the screen of the pixels that differ between two
    screenshots inside the given rectangle, or None when none do."""
    out = subprocess.run(["convert", before, after, "-crop", f"{width}x{height}+{x}+{y}", "+repage",
                          "-compose", "difference", "-composite", "-colorspace", "gray", "-threshold", "12%",
                          "-format", "%[fx:maxima] %@", "info:"], capture_output=True, text=True, check=True).stdout
    maxima, box = out.split()
    if float(maxima) == 0:
        return None
    w, h, left, top = (int(v) for v in re.fullmatch(r"(\d+)x(\d+)\+(\d+)\+(\d+)", box).groups())
    return x + left, y + top, w, h


class InputMethodTest(E2ETestCase):
    def click(self, s, selector):
        x, y = window_geometry(s, self.wid)[:2]
        rect = s.eval("main", "const r = document.querySelector(%s).getBoundingClientRect();"
                              " return [r.left + r.width / 2, r.top + r.height / 2]" % json.dumps(selector))
        s.xdotool("mousemove", "--sync", str(int(x + rect[0])), str(int(y + rect[1])))
        s.xdotool("click", "1")

    def assert_drawn(self, s, where):
        """Lays the next colour over the page and waits for the screen to show it."""
        colour = COLOURS[self.looks % len(COLOURS)]
        self.looks += 1
        try:
            wait_page_drawn(s, "main", lambda: window_geometry(s, self.wid)[:2], colour)
        except AssertionError as error:
            self.fail(f"{where}: {error}")

    def next_step(self, s, selector, expected):
        self.click(s, selector)
        wait_until(lambda: step(s) == expected, 15, message=f"step {expected}")

    def test_a_new_user_walks_the_wizard_and_signs_in_under_an_x_input_method(self):
        desktops = {
            "zh_TW": dict(NO_INPUT_METHOD, **locale_env()),
            "English with xim": dict(NO_INPUT_METHOD, GTK_IM_MODULE="xim"),
        }
        for desktop, env in desktops.items():
            with self.subTest(desktop=desktop), Session(pulse=True, devcloud=True, onboarding="fresh", env=env) as s:
                self.looks = 0
                self.wid = s.activate("^VUMO Razuv$")
                wait_until(lambda: step(s) == 0, 30, message="the wizard")
                if desktop == "zh_TW":
                    self.assertEqual(s.eval("main", "return navigator.language").lower(), "zh-tw")
                self.assert_drawn(s, "the welcome step")
                self.next_step(s, PRIMARY, 1)
                self.click(s, "[data-testid=wizard-permission-2] button")
                wait_until(lambda: s.eval("main", "return !document.querySelector(%s).disabled" % json.dumps(PRIMARY)),
                           15, message="both permissions granted")
                self.assert_drawn(s, "the permissions step")
                self.next_step(s, PRIMARY, 2)
                self.assert_drawn(s, "the hotkey step")
                # The practice dictation has no field to type into: the guide is skipped to its end
                # and walked back to the dictionary step.
                self.next_step(s, ".wizard-skip", 5)
                self.next_step(s, ".wizard-footer [data-button-variant=ghost]", 4)
                self.click(s, ".wizard-term-input input")
                s.xdotool("type", "--delay", "20", "Razuv")
                s.key("Return")
                wait_until(lambda: "Razuv" in (text_of(s, "[data-testid=wizard-terms]") or ""), 10,
                           message="the typed term")
                self.assert_drawn(s, "the dictionary step with a typed term")
                self.next_step(s, PRIMARY, 5)
                self.assert_drawn(s, "the last step")
                self.click(s, PRIMARY)
                wait_until(lambda: s.eval("main", "return !document.querySelector(%s) && !!document.querySelector("
                                                  "'input[name=email]')" % json.dumps(WIZARD)), 20,
                           message="the sign-in form")
                self.assert_drawn(s, "the sign-in form")

                email = "ime.user@example.com"
                self.click(s, "input[name=email]")
                s.xdotool("type", "--delay", "15", email)
                self.assert_drawn(s, "the sign-in form with a typed address")
                s.key("Return")
                wait_until(lambda: present(s, "input[name=code]"), 15, message="the code step")
                self.assert_drawn(s, "the code step")
                code = stand_in(s, "/__test/otp?email=" + urllib.parse.quote(email))["code"]
                self.click(s, "input[name=code]")
                s.xdotool("type", "--delay", "15", code)
                s.key("Return")
                wait_until(lambda: present(s, "[data-testid=signed-in-view]"), 15, message="the signed-in view")
                self.assert_drawn(s, "the signed-in view")

                # Closed, which only hides it, and shown again by a second start.
                s.activate("^VUMO Razuv$")
                s.key("alt+F4")
                wait_until(lambda: not s.windows()["main"], 10, message="the main window hidden")
                second = dict(s.env)
                second.pop("VUMO_TEST_CONTROL_SOCKET", None)
                self.assertEqual(subprocess.run([s.app_path], env=second, capture_output=True, timeout=60).returncode, 0)
                self.wid = s.activate("^VUMO Razuv$")
                self.assert_drawn(s, "the main window shown again")

    def test_gtk_input_method_shows_its_preedit_at_the_caret_and_commits(self):
        with Session(env=dict(NO_INPUT_METHOD, GTK_IM_MODULE="gtk-im-context-simple")) as s:
            self.wid = s.activate("^VUMO Razuv$")
            field = "input[name=email]"
            wait_until(lambda: present(s, field), 20, message="the sign-in form")
            self.click(s, field)
            s.xdotool("type", "a")
            value = "return document.querySelector(%s).value" % json.dumps(field)
            wait_until(lambda: s.eval("main", value) == "a", 10, message="the typed letter")
            s.eval("main", "window.__composition = []; const el = document.querySelector(%s);"
                           " for (const type of ['compositionupdate', 'compositionend'])"
                           "   el.addEventListener(type, (e) => window.__composition.push([e.type, e.data]));"
                           " return true" % json.dumps(field))
            # Where the caret stands on the screen: after the "a", in the field's own font.
            x, y = window_geometry(s, self.wid)[:2]
            box = s.eval("main", "const el = document.querySelector(%s); const r = el.getBoundingClientRect();"
                                 " const cs = getComputedStyle(el); const g = document.createElement('canvas')"
                                 ".getContext('2d'); g.font = `${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;"
                                 " return [r.left, r.top, r.width, r.height, parseFloat(cs.borderLeftWidth)"
                                 " + parseFloat(cs.paddingLeft) + g.measureText('a').width]" % json.dumps(field))
            left, top, width, height, caret = box
            field_box = (int(x + left), int(y + top), int(width), int(height))
            caret_x = x + left + caret
            before = s.screenshot(os.path.join(s.home, "before-preedit.png"))

            # GTK's Unicode entry: Ctrl+Shift+U, the code point in hex, then space.
            s.key("ctrl+shift+u")
            s.xdotool("type", "--delay", "30", "4f60")
            wait_until(lambda: ["compositionupdate", "u4f60"] in s.eval("main", "return window.__composition"), 10,
                       message="the preedit in the field")

            def preedit_drawn():
                drawn = diff_box(before, s.screenshot(os.path.join(s.home, "preedit.png")), *field_box)
                return drawn if drawn and drawn[2] >= 20 else None
            drawn = wait_until(preedit_drawn, 15, 0.2, message="the preedit drawn")
            self.assertLessEqual(abs(drawn[0] - caret_x), 6, f"the preedit starts at the caret ({caret_x:.0f}): {drawn}")

            s.key("space")
            wait_until(lambda: s.eval("main", value) == "a你", 10, message="the committed character")
            self.assertEqual(s.eval("main", "return window.__composition")[-1], ["compositionend", "你"])
