"""The application configuration end to end: the embedded assets as the real web engine receives
them, the command permissions of each window through the real bridge, the main window's size, and
the log file the running program writes."""

import base64
import hashlib
import os
import re
import unittest

from harness import BUILD_DIR, CommandError, E2ETestCase, Session

AUX = ["recording-overlay", "escape-cancel-notification", "permission-restart-notification",
       "transcription-notification"]

FETCH = ("const r = await fetch(%s); const b = new Uint8Array(await r.arrayBuffer());"
         "const d = new Uint8Array(await crypto.subtle.digest('SHA-256', b));"
         "let s = ''; for (const x of d) s += String.fromCharCode(x);"
         "return {status: r.status, size: b.length, sha: btoa(s),"
         " csp: r.headers.get('content-security-policy')};")


def fetch(s, label, path):
    return s.eval(label, FETCH % repr(path))


def built_assets():
    dist = os.path.join(BUILD_DIR, "ui-dist")
    out = {}
    for root, _, files in os.walk(dist):
        for name in files:
            full = os.path.join(root, name)
            with open(full, "rb") as f:
                out["/" + os.path.relpath(full, dist)] = f.read()
    return out


class ConfigTest(E2ETestCase):
    def test_assets_permissions_window_and_log(self):
        assets = built_assets()
        script_key = next(k for k in assets if k.endswith(".js"))
        page = assets["/index.html"]
        with open(os.path.join(BUILD_DIR, "generated", "embedded_assets.cpp")) as f:
            hashes = re.findall(r"'sha256-[A-Za-z0-9+/=]{44}'", f.read())

        with Session() as s:
            # Every asset reaches the page whole.
            for key, plain in assets.items():
                got = fetch(s, "main", key)
                self.assertEqual(got["status"], 200, key)
                self.assertEqual(got["size"], len(plain), key)
                self.assertEqual(got["sha"], base64.b64encode(hashlib.sha256(plain).digest()).decode(), key)
                self.assertIsNone(got["csp"], key)
            self.assertEqual(hashes, ["'sha256-%s'" % base64.b64encode(hashlib.sha256(assets[script_key]).digest())
                                      .decode()])

            # Paths that name no asset end at the page.
            page_sha = base64.b64encode(hashlib.sha256(page).digest()).decode()
            for path in ["/", "/index.html/", "/settings", "/assets/missing.css", "/Index.html", "/no%20such"]:
                got = fetch(s, "recording-overlay", path)
                self.assertEqual((got["status"], got["sha"]), (200, page_sha), path)

            # The permissions of each window, through the real bridge.
            cases = [("main", "plugin:window|set_position", False), ("main", "plugin:window|set_title", False),
                     ("main", "plugin:webview|create_webview_window", False),
                     ("main", "plugin:clipboard-manager|read_text", False),
                     ("main", "plugin:notification|notify", False),
                     # A plugin name without a command meets the same refusal.
                     ("main", "plugin:store", False), ("recording-overlay", "plugin:window", False)]
            for label in AUX:
                cases += [(label, "plugin:event|emit", False), (label, "plugin:store|get", False),
                          (label, "plugin:process|exit", False), (label, "plugin:app|version", False)]
            cases.append(("recording-overlay", "plugin:process|restart", False))
            for label, cmd, _ in cases:
                with self.assertRaises(CommandError, msg=f"{cmd} from {label}") as refused:
                    s.invoke(label, cmd, {})
                self.assertEqual(refused.exception.text, f"Command {cmd} not allowed by ACL")
            self.assertEqual(s.invoke("main", "plugin:app|version"), "1.3.3")
            # The program's own commands are open to every window.
            for label in AUX:
                self.assertIsInstance(s.invoke(label, "is_recording_active"), bool)

            self.assertEqual(s.eval("main", "return [window.innerWidth, window.innerHeight]"), [950, 700])

            log = os.path.join(s.home, ".local", "state", "com.vumo.voice", "logs", "VUMO Razuv.log")
            self.assertTrue(os.path.exists(log), "the log file is in the per-user log folder")
            with open(log, encoding="utf-8", errors="replace") as f:
                lines = f.read().splitlines()
            self.assertTrue(lines, "the program wrote log lines")
            shape = re.compile(r"^\[\d{4}-\d\d-\d\d\]\[\d\d:\d\d:\d\d\]\[(ERROR|WARN|INFO)\]\[[A-Za-z0-9_:]+\] ")
            for line in lines:
                self.assertRegex(line, shape)


if __name__ == "__main__":
    unittest.main()
