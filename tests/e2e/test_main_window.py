"""The signed-in main window in the real web engine: every sidebar entry switches the view (with
a screenshot of each in English and in Traditional Chinese), a right click opens no context menu,
the account menu opens with real clicks, switches the workspace, closes on Escape with the focus
back on its trigger, and signs out, and the view survives signing in again; the window moves when
its top strip is dragged with the mouse and a double click on the strip maximizes it."""

import json
import os
import tempfile
import time
import unittest

from harness import E2ETestCase, Session, present, sign_in, stand_in, wait_until

EMAIL = "owner@example.com"
VIEWS = ["overview", "settings", "history", "dictionary", "app-rules", "referral", "team"]


def window_geometry(s, wid):
    """The client area's absolute position and size (xdotool's own reading is off under a
    reparenting window manager)."""
    out = s.run(["xwininfo", "-id", str(wid)], timeout=5).stdout
    fields = {k.strip(): v.strip() for k, v in (line.split(":", 1) for line in out.splitlines() if ":" in line)}
    return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]), int(fields["Width"]),
            int(fields["Height"]))


def element_center(s, selector):
    rect = s.eval("main", "const r = document.querySelector(%s).getBoundingClientRect();"
                          " return [r.left + r.width / 2, r.top + r.height / 2]" % json.dumps(selector))
    return int(rect[0]), int(rect[1])


def boxes(s, selector):
    """The laid-out boxes of every element the selector finds, in CSS pixels."""
    return s.eval("main", "return [...document.querySelectorAll(%s)].map((el) => {"
                          " const r = el.getBoundingClientRect();"
                          " return {left: r.left, top: r.top, width: r.width, height: r.height,"
                          " fontSize: parseFloat(getComputedStyle(el).fontSize),"
                          " overflows: el.scrollWidth > el.clientWidth}; })" % json.dumps(selector))


class MainWindowTest(E2ETestCase):
    def setUp(self):
        self.shots = tempfile.mkdtemp(prefix="vumo-main-window-shots-")

    def click(self, s, selector, button="1"):
        """A real mouse click on the element's centre."""
        x, y = window_geometry(s, self.wid)[:2]
        cx, cy = element_center(s, selector)
        s.xdotool("mousemove", "--sync", str(x + cx), str(y + cy))
        s.xdotool("click", button)

    def current_view(self, s):
        return s.eval("main", "const m = document.querySelector('main.main-content');"
                              " const c = document.querySelector('[data-side-nav-item][aria-current=page]');"
                              " return m && [m.dataset.view, c ? c.dataset.view : null, m.innerText.trim()]")

    def visit_every_view(self, s, language):
        for view in VIEWS:
            self.click(s, f"[data-side-nav-item][data-view={view}]")
            shown = wait_until(lambda: (lambda c: c if c and c[0] == view and c[2] else None)(self.current_view(s)),
                               10, message=f"the {view} view")
            self.assertEqual(shown[1], view, "the entry of the shown view carries the current-page mark")
            self.assertTrue(shown[2], f"the {view} view is not blank")
            s.eval("main", "return new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))")
            s.screenshot(os.path.join(self.shots, f"{language}-{view}.png"))
            # Named by its label alone and described by the hint shown under it.
            named = s.eval("main", "const b = document.querySelector('[data-side-nav-item][data-view=%s]');"
                                   " const text = (ids) => (b.getAttribute(ids) || '').split(' ').filter(Boolean)"
                                   ".map((id) => document.getElementById(id).textContent.trim()).join(' | ');"
                                   " const hint = b.querySelector('.vumo-side-nav-hint');"
                                   " return [text('aria-labelledby'), text('aria-describedby'),"
                                   " b.querySelector('.vumo-side-nav-label').textContent.trim(),"
                                   " hint ? hint.textContent.trim() : '']" % view)
            self.assertEqual(named[0], named[2], f"the {view} entry's name")
            self.assertEqual(named[1], named[3], f"the {view} entry's description")

    def test_navigation_account_menu_and_drag(self):
        with Session(devcloud=True, app=False) as s:
            stand_in(s, "/__test/accounts", "POST",
                     {"email": EMAIL, "organization": {"key": "acme", "name": "Acme", "role": "owner"}})
            s.start_app()
            self.wid = s.activate("^VUMO Razuv$")
            sign_in(s, EMAIL)

            # The engine's own modal dialogs and colour mixing are there; the style sheet keeps
            # fallbacks for engines without them.
            engine = s.eval("main", "return [typeof HTMLDialogElement.prototype.showModal,"
                                    " CSS.supports('color', 'color-mix(in oklch, red 50%, blue)')]")
            self.assertEqual(engine, ["function", True])

            # The personal context first: the team entry opens the web page and keeps the view.
            wait_until(lambda: present(s, "[data-side-nav-item][data-view=team]"), 10, message="the team entry")

            # Workspace switch through the account menu: Acme (owner) makes the team view in-app.
            self.click(s, ".account-menu-trigger")
            wait_until(lambda: present(s, "[role=menu]"), 20, message="the account menu")
            self.assertTrue(s.eval("main", "return document.querySelector('.account-menu-trigger')"
                                           ".getAttribute('aria-expanded') === 'true'"))
            self.click(s, "[role=menuitemradio][data-context-key=acme]")
            wait_until(lambda: not present(s, "[role=menu]"), 20, message="the menu closed after the choice")
            wait_until(lambda: s.eval("main", "return localStorage.getItem('vumo.activeCtx')") == "acme", 5,
                       message="the chosen workspace stored")
            wait_until(lambda: "Acme" in s.eval("main", "return document.querySelector('.account-menu-trigger')"
                                                        ".innerText"), 10, message="the trigger showing Acme")

            for language in ("en", "zh-TW"):
                s.eval("main", "localStorage.setItem('vumo-voice-ui-locale', %s); window.__oldPage = true;"
                               " location.reload(); return true" % json.dumps(language))
                wait_until(lambda: s.eval("main", "return !window.__oldPage && document.readyState === 'complete' &&"
                                                  " !!document.querySelector('[data-testid=signed-in-view]')"),
                           20, message=f"the signed-in view in {language}")
                wait_until(lambda: s.eval("main", "return document.querySelector('[data-view=team]') !== null"), 10,
                           message="the team entry of an owner")
                label = s.eval("main", "return document.querySelector('[data-view=overview]').innerText")
                self.assertIn("Overview" if language == "en" else "總覽", label)
                self.visit_every_view(s, language)

            # A right click reaches the page and is swallowed before the engine's menu.
            s.eval("main", "window.__contextMenus = []; window.addEventListener('contextmenu', e =>"
                           " setTimeout(() => window.__contextMenus.push(e.defaultPrevented)), true); return true")
            self.click(s, "main.main-content", button="3")
            menus = wait_until(lambda: s.eval("main", "return window.__contextMenus.length ? window.__contextMenus : null"),
                               20, message="the right click")
            self.assertEqual(menus, [True])

            # Escape inside the menu closes it and gives the focus back to the trigger.
            self.click(s, ".account-menu-trigger")
            wait_until(lambda: present(s, "[role=menu]"), 20, message="the account menu again")
            s.eval("main", "document.querySelector('[role=menu] [role=menuitem]').focus(); return true")
            s.key("Escape")
            wait_until(lambda: not present(s, "[role=menu]"), 20, message="the menu closed by Escape")
            self.assertTrue(s.eval("main", "return document.activeElement ==="
                                           " document.querySelector('.account-menu-trigger')"))

            # Dragging the top strip moves the window; a double click on it maximizes.
            x0, y0, _, _ = window_geometry(s, self.wid)
            s.eval("main", "window.__stripPresses = 0; document.addEventListener('mousedown', e =>"
                           " { if (e.target.closest('[data-window-drag]')) window.__stripPresses++; }); return true")
            s.xdotool("mousemove", "--sync", str(x0 + 400), str(y0 + 12))
            s.xdotool("mousedown", "1")
            # The page has asked for the drag once its press handler ran; the shell answers page
            # requests in order, so one more script round trip passes the request.
            wait_until(lambda: s.eval("main", "return window.__stripPresses") == 1, 20, message="the press on the strip")
            s.eval("main", "return true")
            for step in range(1, 11):
                s.xdotool("mousemove", "--sync", str(x0 + 400 + step * 12), str(y0 + 12 + step * 8))
            s.xdotool("mouseup", "1")
            moved = wait_until(lambda: (lambda g: g if (g[0], g[1]) != (x0, y0) else None)(window_geometry(s, self.wid)),
                               20, message="the window moved")
            self.assertAlmostEqual(moved[0] - x0, 120, delta=12)
            self.assertAlmostEqual(moved[1] - y0, 80, delta=12)

            self.assertFalse(s.invoke("main", "plugin:window|is_maximized"))
            s.xdotool("mousemove", "--sync", str(moved[0] + 400), str(moved[1] + 12))
            s.xdotool("click", "--repeat", "2", "--delay", "80", "1")
            wait_until(lambda: s.invoke("main", "plugin:window|is_maximized"), 20, message="the window maximized")

            # Sign out from the menu: the sign-in form replaces the layout; signed in again, the
            # window shows the view it had.
            self.click(s, "[data-side-nav-item][data-view=history]")
            wait_until(lambda: (self.current_view(s) or [None])[0] == "history", 10, message="the history view")
            self.click(s, ".account-menu-trigger")
            wait_until(lambda: present(s, "[role=menu]"), 20, message="the account menu for sign-out")
            self.click(s, ".account-menu-item--danger")
            wait_until(lambda: present(s, "input[name=email]"), 10, message="the sign-in form after sign-out")
            sign_in(s, EMAIL)
            self.assertEqual(self.current_view(s)[:2], ["history", "history"])
            print(f"\nmain window screenshots: {self.shots}")


if __name__ == "__main__":
    unittest.main()
