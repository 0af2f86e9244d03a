"""What a new user meets, in both languages, at the window's default size: the sign-in page, the
wizard's hotkey step, the settings view and the profile editor. Every select and key cap shows its
whole text (the text fits the control's width, on one line), and the sign-in page is a centred
card. Chinese is set as Chinese: no letter spacing, balanced headings, key names in one piece.
Screenshots go to SCREENS_SCREENSHOTS (or a temporary folder that is printed)."""

import json
import os
import re
import subprocess
import tempfile

from harness import ROOT, E2ETestCase, Session, choose_ui_language, locale_env, sign_in, wait_until
from test_onboarding import step
from test_panels import api, api_token, settle, show_view

SHOTS = os.environ.get("SCREENS_SCREENSHOTS") or tempfile.mkdtemp(prefix="vumo-screens-shots-")
LOCALES = ("en", "zh-TW")
# The longest hotkey a user is likely to pick, as the settings store it.
SHORTCUT = {"recordingTrigger": "shortcut", "hotkey": "Left Control+Left Shift+Space"}
CONTROLS = "select, .hotkey, .wizard-key, .mic-picker-button-text"

# The controls in the page whose text does not fit: a select's chosen option must fit between its
# paddings, any other control's text must fit its box (no scrolling, no ellipsis) on one line.
CUT_OFF_SCRIPT = """
const measure = document.createElement('canvas').getContext('2d');
function textWidth(el, text) {
  const cs = getComputedStyle(el);
  measure.font = `${cs.fontStyle} ${cs.fontWeight} ${cs.fontSize} ${cs.fontFamily}`;
  return measure.measureText(text).width;
}
function lineCount(el) {
  const tops = new Set();
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const range = document.createRange();
    range.selectNodeContents(node);
    for (const rect of range.getClientRects()) if (rect.width > 0) tops.add(Math.round(rect.top));
  }
  return tops.size;
}
const found = [];
for (const el of document.querySelectorAll(%s)) {
  if (el.getClientRects().length === 0) continue;
  if (el.tagName === 'SELECT') {
    const cs = getComputedStyle(el);
    const text = el.options[el.selectedIndex]?.text ?? '';
    const needed = textWidth(el, text) + parseFloat(cs.paddingLeft) + parseFloat(cs.paddingRight);
    if (needed > el.clientWidth + 0.5) found.push(`select "${text}": needs ${Math.ceil(needed)} px, has ${el.clientWidth}`);
  } else {
    const text = el.textContent.trim();
    if (el.scrollWidth > el.clientWidth) found.push(`"${text}": ${el.scrollWidth} px of text in ${el.clientWidth}`);
    if (lineCount(el) > 1) found.push(`"${text}": wraps onto ${lineCount(el)} lines`);
  }
}
return {count: document.querySelectorAll(%s).length, found};
""" % (json.dumps(CONTROLS), json.dumps(CONTROLS))


# The face the engine drew an element's text in: the element's characters of one script, drawn
# with the element's own font and with each candidate family alone, on one baseline (so the first
# face's line metrics do not shift the drawing); the candidate whose drawing is the same, pixel for
# pixel, is the face that was used (null when none is). A face without the script's characters
# would draw them with the engine's fallback, so the candidates are faces of that script.
USED_FACE_SCRIPT = """
const el = document.querySelector(selector);
if (!el) return null;
const text = [...el.textContent].filter((c) => new RegExp(script, 'u').test(c)).join('');
if (!text) return null;
const cs = getComputedStyle(el);
const draw = (family) => {
  const canvas = document.createElement('canvas');
  canvas.width = 900; canvas.height = 120;
  const g = canvas.getContext('2d');
  g.font = `${cs.fontStyle} ${cs.fontWeight} ${cs.fontSize} ${family}`;
  g.textBaseline = 'alphabetic';
  g.fillText(text, 4, 90);
  return canvas.toDataURL();
};
const used = draw(cs.fontFamily);
return [text, candidates.find((family) => draw(`"${family}"`) === used) ?? null];
"""
# Each script's pattern, and its installed faces: those the stacks name and those the desktop
# falls back on.
LATIN = ("[A-Za-z0-9]", ["Noto Serif Display", "Noto Serif", "Inter", "Noto Sans", "DejaVu Sans", "DejaVu Serif",
                         "JetBrains Mono"])
HAN = ("\\p{Script=Han}", ["Noto Serif CJK TC", "Noto Sans CJK TC", "Noto Serif CJK JP", "Noto Sans CJK JP",
                            "Noto Serif CJK SC", "Noto Sans CJK SC", "Noto Sans Mono CJK TC"])
# Words a stack may hold that are not families (the engine resolves them itself).
FONT_KEYWORDS = {"serif", "sans-serif", "monospace", "system-ui", "-apple-system", "inherit"}
STYLE_SHEETS = ["design/styles/tokens.css", "windows/overlay.css"]


def used_face(s, selector, script):
    pattern, faces = script
    args = "const [selector, script, candidates] = %s;" % json.dumps([selector, pattern, faces])
    return s.eval("main", args + USED_FACE_SCRIPT)


# The letter spacing of the element's text, in pixels (0 for "normal").
LETTER_SPACING_SCRIPT = """
const value = getComputedStyle(document.querySelector(%s)).letterSpacing;
return value === 'normal' ? 0 : parseFloat(value);
"""

# The widths of the element's lines of text, top to bottom.
LINE_WIDTHS_SCRIPT = """
const el = document.querySelector(%s);
const range = document.createRange();
range.selectNodeContents(el);
const lines = new Map();
for (const r of range.getClientRects()) {
  if (r.width === 0) continue;
  const top = Math.round(r.top);
  lines.set(top, (lines.get(top) ?? 0) + r.width);
}
return {widths: [...lines.keys()].sort((a, b) => a - b).map((top) => lines.get(top)),
        fontSize: parseFloat(getComputedStyle(el).fontSize)};
"""

# The widths of the element at which the key name in its text falls on two lines: the element is
# narrowed step by step, so the name meets the end of a line at some width.
KEY_NAME_SPLIT_SCRIPT = """
const [selector, name] = %s;
const el = document.querySelector(selector);
const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
let node = walker.nextNode();
const words = new RegExp(name.split(' ').join('[ \\u00a0]'));
while (node && !words.test(node.textContent)) node = walker.nextNode();
if (!node) return null;
const at = node.textContent.search(words);
const range = document.createRange();
range.setStart(node, at);
range.setEnd(node, at + name.length);
const split = [];
const width = el.style.width;
for (let w = 120; w <= 480; w += 2) {
  el.style.width = `${w}px`;
  const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
  if (tops.size > 1) split.push(w);
}
el.style.width = width;
return split;
"""


def set_locale_and_reload(s, locale, settings=None):
    """Stores the interface language (and further settings) the way the settings view does, then
    reloads the page so it starts in it."""
    stored = dict(settings or {}, uiLocale=locale)
    s.eval("main", "const stored = JSON.parse(localStorage.getItem('vumo-voice.settings') || '{}');"
                   " localStorage.setItem('vumo-voice.settings', JSON.stringify(Object.assign(stored, %s)));"
                   " localStorage.setItem('vumo-voice-ui-locale', %s);"
                   " window.__beforeReload = true; location.reload(); return true"
                   % (json.dumps(stored), json.dumps(locale)))
    wait_until(lambda: s.eval("main", "return !window.__beforeReload && document.readyState === 'complete'"
                                      " && !!window.__VUMO_IPC__"), 20, 0.1, message="the page after the reload")


# Each element's lines of text, top to bottom, each as the characters it holds.
TEXT_LINES_SCRIPT = """
return [...document.querySelectorAll(%s)].map((el) => {
  const lines = new Map();
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    for (let i = 0; i < node.length; i++) {
      const range = document.createRange();
      range.setStart(node, i);
      range.setEnd(node, i + 1);
      const rect = [...range.getClientRects()].find((r) => r.width > 0);
      if (!rect) continue;
      const top = Math.round(rect.top);
      lines.set(top, (lines.get(top) ?? '') + node.data[i]);
    }
  }
  return [...lines.keys()].sort((a, b) => a - b).map((top) => lines.get(top).trim());
});
"""


# The sidebar's box, how far it scrolls, the boxes of its entries and footer ([left, top, right,
# bottom]), and each entry's top and its title's top.
SIDEBAR_SCRIPT = """
const box = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom]; };
const bar = document.querySelector('.main-sidebar');
const entries = [...bar.querySelectorAll('[data-side-nav-item]')];
return {sidebar: box(bar), scrollHeight: bar.scrollHeight, clientHeight: bar.clientHeight,
        parts: [...entries.map((e) => [e.innerText.split('\\n')[0], box(e)]),
                ['footer', box(bar.querySelector('.main-sidebar-footer'))]],
        entries: entries.map((e) => ({label: e.querySelector('.vumo-side-nav-label').textContent,
                                      top: e.getBoundingClientRect().top,
                                      title: e.querySelector('.vumo-side-nav-label').getBoundingClientRect().top}))};
"""


def alone_on_last_line(lines, locale):
    """The last line of a wrapped text when it holds a single word (in Chinese, a character)."""
    if len(lines) < 2:
        return None
    last = lines[-1]
    single = len(re.sub(r"\W", "", last)) <= 1 if locale == "zh-TW" else len(last.split()) <= 1
    return last if single else None


class ScreensTest(E2ETestCase):
    @classmethod
    def tearDownClass(cls):
        print(f"\nscreen screenshots in {SHOTS}")

    def shot(self, s, name):
        os.makedirs(SHOTS, exist_ok=True)
        settle(s)
        s.screenshot(os.path.join(SHOTS, name + ".png"))

    def assert_nothing_cut_off(self, s, where, at_least):
        report = s.eval("main", CUT_OFF_SCRIPT)
        self.assertGreaterEqual(report["count"], at_least, f"{where}: the selects and key caps")
        self.assertEqual(report["found"], [], where)

    def wait_text(self, s, selector, texts):
        """Waits for the element to show one of the two languages' texts; returns the one shown."""
        def shown():
            value = s.eval("main", "const el = document.querySelector(%s); return el ? el.innerText.trim() : null"
                           % json.dumps(selector))
            return value if value in texts else None
        return wait_until(shown, 20, message=f"{selector} in {texts}")

    def test_wizard_hotkey_step(self):
        for locale in LOCALES:
            with self.subTest(locale=locale), Session(pulse=True, devcloud=True, onboarding="fresh") as s:
                s.activate("^VUMO Razuv$")
                wait_until(lambda: step(s) == 0, 30, message="the wizard's first step")
                set_locale_and_reload(s, locale, SHORTCUT)
                wait_until(lambda: step(s) == 0, 30, message="the wizard after the reload")
                s.eval("main", "document.querySelector('.wizard-primary').click(); return true")
                wait_until(lambda: step(s) == 1, 10, message="the permissions step")
                s.eval("main", "document.querySelector('[data-testid=wizard-permission-2] button').click(); return true")
                wait_until(lambda: s.eval("main", "return !document.querySelector('.wizard-primary').disabled"), 15,
                           message="both permissions granted")
                self.shot(s, f"wizard-permissions-{locale}")
                s.eval("main", "document.querySelector('.wizard-primary').click(); return true")
                wait_until(lambda: step(s) == 2, 10, message="the hotkey step")
                self.wait_text(s, ".wizard-hotkey-control button.hotkey", ["Left Ctrl + Left Shift + Space"])
                self.shot(s, f"wizard-hotkey-{locale}")
                self.assert_nothing_cut_off(s, f"the wizard's hotkey step ({locale})", 2)

    def test_sign_in_page(self):
        for locale in LOCALES:
            with self.subTest(locale=locale), Session(pulse=True, devcloud=True) as s:
                s.activate("^VUMO Razuv$")
                wait_until(lambda: s.eval("main", "return !!window.__VUMO_IPC__"), 20, message="the page")
                set_locale_and_reload(s, locale)
                wait_until(lambda: s.eval("main", "return !!document.querySelector('input[name=email]')"), 30,
                           message="the sign-in page")
                self.shot(s, f"sign-in-{locale}")
                card = s.eval("main", "const c = document.querySelector('.login-card').getBoundingClientRect();"
                                      " const b = document.querySelector('.login-form button[type=submit]')"
                                      ".getBoundingClientRect();"
                                      " const title = getComputedStyle(document.querySelector('.login-title'));"
                                      " return {left: c.left, right: innerWidth - c.right, width: c.width,"
                                      " top: c.top, bottom: innerHeight - c.bottom,"
                                      " window: innerWidth, button: b.width, font: title.fontFamily}")
                # A centred card much narrower than the window, its button within the card.
                self.assertAlmostEqual(card["left"], card["right"], delta=1)
                self.assertAlmostEqual(card["top"], card["bottom"], delta=1)
                self.assertLess(card["width"], card["window"] / 2)
                self.assertLess(card["button"], card["width"])
                self.assertEqual(used_face(s, ".login-title", LATIN), ["VUMORazuv", "Noto Serif Display"])

    def test_the_stacks_name_only_installed_faces(self):
        families = set(subprocess.run(["fc-list", ":", "family"], capture_output=True, text=True,
                                      check=True).stdout.replace("\n", ",").split(","))
        missing = []
        for sheet in STYLE_SHEETS:
            with open(os.path.join(ROOT, "ui", sheet)) as f:
                for stack in re.findall(r"(?:font-family|--font-[a-z]+)\s*:\s*([^;]*);", f.read()):
                    for name in (part.strip().strip('"') for part in stack.split(",")):
                        if name and not name.startswith("var(") and name not in FONT_KEYWORDS | families:
                            missing.append(f"{sheet}: {name}")
        self.assertEqual(missing, [])

    def test_a_zh_tw_desktop_draws_headings_in_the_serif_faces(self):
        # The interface on "Auto" on a Traditional Chinese desktop: the wizard's heading in the CJK
        # serif face, its Latin text in the display face, the body text in the sans faces.
        with Session(pulse=True, devcloud=True, onboarding="fresh", env=locale_env()) as s:
            wait_until(lambda: step(s) == 0, 30, message="the wizard's first step")
            self.assertEqual(s.eval("main", "return navigator.language").lower(), "zh-tw")
            self.assertEqual(used_face(s, ".wizard-title", HAN)[1], "Noto Serif CJK TC")
            self.assertEqual(used_face(s, ".wizard-primary", HAN)[1], "Noto Sans CJK TC")
            s.eval("main", "document.querySelector('.wizard-title').textContent = 'VUMO 1234'; return true")
            self.assertEqual(used_face(s, ".wizard-title", LATIN), ["VUMO1234", "Noto Serif Display"])

    def test_settings_and_profile_editor(self):
        for locale in LOCALES:
            with self.subTest(locale=locale), Session(pulse=True, devcloud=True) as s:
                email = f"screens-{locale.lower()}@example.com"
                s.activate("^VUMO Razuv$")
                token = api_token(s, email)
                status, _ = api(s, token, "POST", "/api/v1/power-profiles", {
                    "name": "Mail", "description": None, "isEnabled": True, "isDefault": False,
                    "appTriggers": [{"appName": "Mail", "bundleId": "org.gnome.Evolution", "sortOrder": 0}],
                    "websiteDomains": [], "dictionaryIds": [],
                    "overrides": {"language": None, "pasteAfterTranscription": None}})
                self.assertEqual(status, 201)
                wait_until(lambda: s.eval("main", "return !!window.__VUMO_IPC__"), 20, message="the page")
                set_locale_and_reload(s, locale, SHORTCUT)
                sign_in(s, email)

                show_view(s, "settings")
                self.wait_text(s, "[data-setting=hotkey] button.hotkey", ["Left Ctrl + Left Shift + Space"])
                self.shot(s, f"settings-{locale}")
                self.assert_nothing_cut_off(s, f"settings ({locale})", 3)

                show_view(s, "app-rules")
                wait_until(lambda: s.eval("main", "return document.querySelectorAll('[data-testid=app-rules-panel]"
                                                  " select').length >= 2"), 20, message="the profile editor")
                s.eval("main", "[...document.querySelectorAll('[data-testid=app-rules-panel] select')].at(-1)"
                               ".scrollIntoView({block: 'center'}); return true")
                self.shot(s, f"profile-editor-{locale}")
                self.assert_nothing_cut_off(s, f"the profile editor ({locale})", 2)

    def test_the_sidebar_at_the_smallest_window(self):
        # At 600 x 450 the sidebar stacks above the content and shows whole: no entry or footer cut
        # at the edge of its scroll area, the titles of a row at one height, and a hint that wraps
        # keeps more than one word (in Chinese, one character) on its last line.
        for locale in LOCALES:
            with self.subTest(locale=locale), Session(pulse=True, devcloud=True) as s:
                wid = s.activate("^VUMO Razuv$")
                wait_until(lambda: s.eval("main", "return !!window.__VUMO_IPC__"), 20, message="the page")
                set_locale_and_reload(s, locale)
                sign_in(s, f"sidebar-{locale.lower()}@example.com")
                s.xdotool("windowsize", wid, "600", "450")
                wait_until(lambda: s.eval("main", "return [innerWidth, innerHeight]") == [600, 450], 10,
                           message="the window at 600 x 450")
                wait_until(lambda: s.eval("main", "return document.querySelector('.main-layout')?.dataset.columns")
                           == "one", 10, message="the one-column layout")
                show_view(s, "app-rules")
                self.shot(s, f"sidebar-600x450-{locale}")
                layout = s.eval("main", SIDEBAR_SCRIPT)
                bar = layout["sidebar"]
                self.assertLessEqual(layout["scrollHeight"], layout["clientHeight"], f"{locale}: the sidebar scrolls")
                cut = [(what, box) for what, box in layout["parts"] if box[1] < bar[1] or box[3] > bar[3]]
                self.assertEqual(cut, [], f"{locale}: parts of the sidebar {bar} beyond its edge")
                rows = {}
                for entry in layout["entries"]:
                    rows.setdefault(round(entry["top"]), []).append(entry)
                self.assertGreater(len(rows), 1, f"{locale}: the entries in rows: {layout['entries']}")
                uneven = [[(e["label"], e["title"]) for e in row] for row in rows.values()
                          if max(e["title"] for e in row) - min(e["title"] for e in row) > 0.5]
                self.assertEqual(uneven, [], f"{locale}: the titles of a row at different heights")
                texts = s.eval("main", TEXT_LINES_SCRIPT % json.dumps(".vumo-side-nav-label, .vumo-side-nav-hint"))
                # At this width some hint wraps; else the check below would hold of nothing.
                self.assertTrue(any(len(lines) > 1 for lines in texts), texts)
                alone = [(lines, alone_on_last_line(lines, locale)) for lines in texts
                         if alone_on_last_line(lines, locale)]
                self.assertEqual(alone, [], f"{locale}: sidebar texts that leave a word alone on their last line")

    def test_chinese_is_set_as_chinese(self):
        # The page names its language, so Chinese is set solid where Latin labels are spaced out;
        # headings balance their lines, a key name never ends a line halfway and the permission
        # note's title and sentence are a line each.
        with Session(pulse=True, devcloud=True) as s:
            email = "screens-zh@example.com"
            s.activate("^VUMO Razuv$")
            wait_until(lambda: s.eval("main", "return !!window.__VUMO_IPC__"), 20, message="the page")
            set_locale_and_reload(s, "zh-TW")
            spacing = lambda selector: s.eval("main", LETTER_SPACING_SCRIPT % json.dumps(selector))
            wait_until(lambda: s.eval("main", "return !!document.querySelector('input[name=email]')"), 30,
                       message="the sign-in page")
            self.assertEqual(s.eval("main", "return document.documentElement.lang"), "zh-TW")
            sign_in(s, email)

            show_view(s, "overview")
            self.wait_text(s, ".eyebrow", ["你的聲音 · 省回的時間"])
            self.assertEqual(spacing(".eyebrow"), 0)

            show_view(s, "referral")
            self.wait_text(s, ".vumo-referral-hero-headline", ["邀請越多，賺得越多。"])
            lines = s.eval("main", LINE_WIDTHS_SCRIPT % json.dumps(".vumo-referral-hero-headline"))
            self.assertEqual(len(lines["widths"]), 2, lines)
            self.assertLessEqual(max(lines["widths"]) - min(lines["widths"]), 1.5 * lines["fontSize"], lines)

            show_view(s, "settings")
            description = "[data-setting=hotkey] .vumo-setting-row-description"
            self.assertEqual(s.eval("main", KEY_NAME_SPLIT_SCRIPT % json.dumps([description, "Right Ctrl"])), [])
            self.assertEqual(s.eval("main", "return getComputedStyle(document.querySelector("
                                            "'[data-setting=hotkey] button.hotkey')).whiteSpace"), "nowrap")

            s.invoke("main", "show_permission_restart_notification", {"permission": "accessibility"})
            note = "permission-restart-notification"
            wait_until(lambda: s.eval(note, "return document.querySelector('.sn-title')?.textContent") == "無障礙已開啟",
                       15, message="the permission note")
            title, message = s.eval(note, "return ['.sn-title', '.sn-msg'].map((q) => {"
                                          " const r = document.querySelector(q).getBoundingClientRect();"
                                          " return {top: r.top, bottom: r.bottom, left: r.left}; })")
            self.assertLessEqual(title["bottom"], message["top"])
            self.assertEqual(title["left"], message["left"])
            s.invoke("main", "hide_permission_restart_notification")

            # Switched to English, the page says so and the labels are spaced again.
            choose_ui_language(s, "en")
            wait_until(lambda: s.eval("main", "return document.documentElement.lang") == "en", 10,
                       message="the page in English")
            show_view(s, "overview")
            self.wait_text(s, ".eyebrow", ["YOUR VOICE · TIME RECLAIMED"])
            self.assertGreater(spacing(".eyebrow"), 0)
