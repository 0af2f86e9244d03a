"""Self-update end to end: the stand-in blocks this build, the main window shows the update screen,
"Update now" downloads a package signed with a key made for the test, installs it into the test's
install folder, and "Restart now" runs the new program; a package whose signature does not verify
is reported and leaves the old program in place; with a warning the application stays usable and
the sidebar's pill offers the update; a download that trickles fails, a running one is cancelled
from beside the pill, and the check's endpoints share one time limit."""

import base64
import hashlib
import io
import json
import os
import platform
import shutil
import socket
import subprocess
import tarfile
import tempfile
import unittest

from harness import BUILD_DIR, APP, CommandError, E2ETestCase, Session, present, sign_in, stand_in, wait_until

KEYGEN = os.path.join(BUILD_DIR, "update_keygen")
NEW_VERSION = "1.3.4"
CHECK_URL = "http://127.0.0.1:13388/api/v1/updates/check/{{target}}/{{arch}}/{{current_version}}"
RECORD = "vumo-voice-install.json"
# The new "program", a small program of this processor (the installer takes nothing else), tells
# the test that it ran, with its version and its arguments, and ends.
PROGRAM_SOURCE = r'''
#include <stdio.h>
#include <stdlib.h>
int main(int argc, char **argv) {
  FILE *f = fopen(getenv("VUMO_E2E_UPDATE_MARKER"), "w");
  if (!f) return 1;
  fputs(VERSION, f);
  fputs(" ", f);
  for (int i = 1; i < argc; ++i) fprintf(f, i > 1 ? " %s" : "%s", argv[i]);
  fputs("\n", f);
  return fclose(f) != 0;
}
'''
_programs = {}


def program(version):
    """The program file of a package of `version`, built once per version."""
    if version not in _programs:
        with tempfile.TemporaryDirectory() as work:
            source, binary = os.path.join(work, "program.c"), os.path.join(work, "program")
            with open(source, "w") as f:
                f.write(PROGRAM_SOURCE)
            subprocess.run(["cc", "-O1", '-DVERSION="%s"' % version, "-o", binary, source], check=True)
            with open(binary, "rb") as f:
                _programs[version] = f.read()
    return _programs[version]


def tar_member(tar, name, data, mode=0o644):
    info = tarfile.TarInfo(name)
    info.size = len(data)
    info.mode = mode
    tar.addfile(info, io.BytesIO(data))


def make_package(path, version=NEW_VERSION):
    """A program folder as a gzip'd tar: the install record, the program and a large data file, so
    the download takes many pieces."""
    record = {"identifier": "com.vumo.voice", "version": version, "target": "linux", "arch": platform.machine()}
    with tarfile.open(path, "w:gz", compresslevel=1) as tar:
        tar_member(tar, "./" + RECORD, json.dumps(record).encode())
        tar_member(tar, "./vumo_voice", program(version), 0o755)
        tar_member(tar, "./data.bin", os.urandom(6 * 1024 * 1024))
    return path


def queued_connections(server):
    """How many connections wait in that listening socket's queue, taken out of it."""
    server.setblocking(False)
    taken = 0
    while True:
        try:
            client, _ = server.accept()
        except BlockingIOError:
            return taken
        client.close()
        taken += 1


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def text_of(s, selector):
    return s.eval("main", "const el = document.querySelector(%s); return el ? el.textContent : null"
                  % json.dumps(selector))


def click(s, selector):
    return s.eval("main", "const el = document.querySelector(%s); if (!el) return false; el.click(); return true"
                  % json.dumps(selector))


# Keeps what the update screen showed while the page changed: statuses and progress widths.
WATCH_SCREEN = """
window.__seenUpdate = {status: [], widths: []};
new MutationObserver(() => {
  const status = document.querySelector('.ug-status');
  const bar = document.querySelector('.ug-prog > div');
  if (status) window.__seenUpdate.status.push(status.textContent);
  if (bar) window.__seenUpdate.widths.push(parseInt(bar.style.width || '0', 10));
}).observe(document.body, {subtree: true, childList: true, attributes: true, characterData: true});
return true;
"""


class UpdateTest(E2ETestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        if not os.path.exists(KEYGEN):
            raise unittest.SkipTest(f"{KEYGEN} is not built")

    def setUp(self):
        self.work = os.path.join(os.environ.get("TMPDIR", "/tmp"), f"vumo-update-{os.getpid()}-{self._testMethodName}")
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.addCleanup(shutil.rmtree, self.work, True)
        self.key = os.path.join(self.work, "test-signing.key")
        self.pubkey = subprocess.run([KEYGEN, "generate", self.key], capture_output=True, text=True,
                                     check=True).stdout.strip()
        self.package = self.signed_package(NEW_VERSION)
        # The installed program: a copy of the build in a folder of its own, with its install record.
        self.install_dir = os.path.join(self.work, "opt", "vumo-voice")
        os.makedirs(self.install_dir)
        self.program = os.path.join(self.install_dir, "vumo_voice")
        shutil.copy2(APP, self.program)
        with open(os.path.join(self.install_dir, RECORD), "w") as f:
            json.dump({"identifier": "com.vumo.voice", "version": "1.3.3"}, f)
        self.marker = os.path.join(self.work, "new-program-ran")

    def signed_package(self, version):
        package = make_package(os.path.join(self.work, f"package-{version}.tar.gz"), version)
        subprocess.run([KEYGEN, "sign", package, self.key], check=True, capture_output=True)
        return package

    def session(self, **env):
        return Session(devcloud=True, app=False, app_path=self.program, env={
            "VUMO_TEST_UPDATE_ENDPOINTS": CHECK_URL,
            "VUMO_TEST_UPDATE_PUBKEY": self.pubkey,
            "VUMO_E2E_UPDATE_MARKER": self.marker,
            **env,
        })

    def staging_folders(self):
        parent = os.path.dirname(self.install_dir)
        return sorted(n for n in os.listdir(parent) if n != os.path.basename(self.install_dir))

    def offer(self, s, decision, serve="normal", version=NEW_VERSION, package=None):
        package = package or self.package
        with open(package, "rb") as f:
            data = base64.b64encode(f.read()).decode()
        with open(package + ".sig") as f:
            signature = f.read()
        stand_in(s, "/__test/update-offer", "POST", {"version": version, "package": data,
                                                     "signature": signature, "notes": "- Faster start", "serve": serve})
        stand_in(s, "/__test/version-policy", "POST", {"decision": decision})

    def installed_version(self):
        with open(os.path.join(self.install_dir, RECORD)) as f:
            return json.load(f)["version"]

    def install_through_the_gate(self, s):
        s.start_app()
        self.wait_heading(s, "Update required")
        click(s, ".update-gate button")
        self.wait_heading(s, "Restart to finish updating", 60)

    def wait_heading(self, s, text, timeout=30):
        wait_until(lambda: text_of(s, "#update-gate-title") == text, timeout, 0.1, message=f"the heading {text!r}")

    def test_blocked_build_updates_and_restarts_into_the_new_program(self):
        with self.session() as s:
            # Paced, so the page renders between the progress events it shows.
            self.offer(s, "block", serve="paced")
            s.start_app()
            self.wait_heading(s, "Update required")
            self.assertIn("v1.3.3", text_of(s, ".ug-versions"))
            self.assertEqual(text_of(s, ".update-gate button"), "Update now")

            s.record_events("main", ["updater://download-event"])
            s.eval("main", WATCH_SCREEN)
            click(s, ".update-gate button")
            self.wait_heading(s, "Restart to finish updating", 60)
            self.assertEqual(text_of(s, ".ug-lead"),
                             "Update v1.3.4 finished installing. Restart VUMO Razuv to apply it.")

            # The page heard the whole download, and showed it.
            events = [e["payload"] for e in s.events("main", "updater://download-event")]
            size = os.path.getsize(self.package)
            self.assertEqual(events[0]["event"], "Started")
            self.assertEqual(events[0]["data"], {"contentLength": size})
            self.assertEqual(events[-1]["event"], "Finished")
            self.assertEqual(sum(e["data"]["chunkLength"] for e in events if e["event"] == "Progress"), size)
            self.assertGreater(len(events), 10)
            seen = s.eval("main", "return window.__seenUpdate")
            self.assertIn("Downloading update...", seen["status"])
            self.assertTrue(any(0 < w <= 100 for w in seen["widths"]), seen["widths"][:40])

            # The folder was replaced whole: the package's files, nothing left beside it.
            with open(self.program, "rb") as f:
                self.assertEqual(f.read(), program(NEW_VERSION))
            with open(os.path.join(self.install_dir, RECORD)) as f:
                self.assertEqual(json.load(f)["version"], NEW_VERSION)
            self.assertEqual(os.listdir(os.path.dirname(self.install_dir)), ["vumo-voice"])

            try:
                click(s, ".update-gate button")
            except ConnectionError:
                pass  # the program was replaced before the page's answer left it
            wait_until(lambda: os.path.exists(self.marker), 20, 0.1, message="the new program to run")
            with open(self.marker) as f:
                self.assertTrue(f.read().startswith(NEW_VERSION))

    def test_package_with_a_bad_signature_is_never_installed(self):
        before = digest(self.program)
        with self.session() as s:
            self.offer(s, "block", serve="bad_signature")
            s.start_app()
            self.wait_heading(s, "Update required")
            click(s, ".update-gate button")
            wait_until(lambda: (text_of(s, ".ug-status") or "").startswith("Last update attempt failed:"), 60, 0.1,
                       message="the failure on the update screen")
            self.assertEqual(text_of(s, ".ug-status"),
                             "Last update attempt failed: The update signature does not match the package")
            self.assertEqual(text_of(s, "#update-gate-title"), "Update required")
            self.assertEqual(text_of(s, ".update-gate button"), "Update now")
        self.assertEqual(digest(self.program), before)
        self.assertEqual(sorted(os.listdir(self.install_dir)), [RECORD, "vumo_voice"])
        self.assertEqual(os.listdir(os.path.dirname(self.install_dir)), ["vumo-voice"])
        self.assertFalse(os.path.exists(self.marker))

    def test_truncated_download_fails_and_leaves_the_old_program(self):
        before = digest(self.program)
        with self.session() as s:
            self.offer(s, "block", serve="truncated")
            s.start_app()
            self.wait_heading(s, "Update required")
            click(s, ".update-gate button")
            wait_until(lambda: (text_of(s, ".ug-status") or "").startswith("Last update attempt failed: Download failed"),
                       60, 0.1, message="the failure on the update screen")
        self.assertEqual(digest(self.program), before)
        self.assertEqual(os.listdir(os.path.dirname(self.install_dir)), ["vumo-voice"])

    def test_warned_build_is_usable_and_the_pill_offers_the_update(self):
        with self.session() as s:
            self.offer(s, "warn", serve="no_content_length")
            s.start_app()
            sign_in(s, "warned@example.com")
            self.assertFalse(present(s, ".update-gate"))
            wait_until(lambda: s.eval("main", "const p = document.querySelector('.update-pill');"
                                              " return !!p && !p.classList.contains('hidden')"), 20, 0.1,
                       message="the visible pill")
            self.assertEqual(text_of(s, ".update-pill .up-title"), "Update available")
            self.assertEqual(text_of(s, ".update-pill .up-ver"), "v1.3.3 → v1.3.4")
            self.assertEqual(s.eval("main", "return document.querySelector('.update-pill').getAttribute('aria-label')"),
                             "Update available v1.3.3 → v1.3.4")

            # Without a length announced the download still completes.
            s.record_events("main", ["updater://download-event"])
            click(s, ".update-pill")
            wait_until(lambda: text_of(s, ".update-pill .up-title") == "Restart to apply", 60, 0.1,
                       message="the pill's restart state")
            started = s.events("main", "updater://download-event")[0]["payload"]
            self.assertEqual(started["event"], "Started")
            self.assertEqual(started["data"], {})
            with open(self.program, "rb") as f:
                self.assertEqual(f.read(), program(NEW_VERSION))

    def test_a_trickling_download_fails_and_a_running_one_can_be_cancelled(self):
        # 512 MiB announced, 4 bytes a second: the stretch below the floor is short for the test.
        with self.session(VUMO_TEST_UPDATE_STALL_MS="1500") as s:
            self.offer(s, "warn", serve="trickle")
            s.start_app()
            sign_in(s, "trickle@example.com")
            wait_until(lambda: s.eval("main", "const p = document.querySelector('.update-pill');"
                                              " return !!p && !p.classList.contains('hidden')"), 20, 0.1,
                       message="the visible pill")
            attempt = "return JSON.parse(localStorage.getItem('vumo.voice.updaterAttempt') || 'null')"

            click(s, ".update-pill")
            wait_until(lambda: present(s, ".update-pill-cancel"), 20, 0.1, message="the cancel beside the pill")
            self.assertEqual(text_of(s, ".update-pill .up-title"), "Downloading update…")
            self.assertEqual(s.eval("main", "return document.querySelector('.update-pill-cancel')"
                                            ".getAttribute('aria-label')"), "Cancel download")
            wait_until(lambda: (s.eval("main", attempt) or {}).get("phase") == "error", 60, 0.2,
                       message="the stalled download's failure")
            self.assertTrue(s.eval("main", attempt)["message"].startswith(
                "Download failed: the transfer stayed below 1024 bytes a second for 1.5 s"))
            self.assertEqual(text_of(s, ".update-pill .up-title"), "Update available")
            self.assertFalse(present(s, ".update-pill-cancel"))
            self.assertEqual(self.staging_folders(), [])

            # Again, and cancelled while it runs: offered again, nothing stored, nothing left.
            click(s, ".update-pill")
            wait_until(lambda: present(s, ".update-pill-cancel"), 20, 0.1, message="the cancel beside the pill")
            wait_until(lambda: self.staging_folders() != [], 20, 0.1, message="the download's staging folder")
            click(s, ".update-pill-cancel")
            wait_until(lambda: text_of(s, ".update-pill .up-title") == "Update available", 10, 0.1,
                       message="the pill offering the update again")
            self.assertIsNone(s.eval("main", attempt))
            self.assertFalse(present(s, ".update-pill-cancel"))
            wait_until(lambda: self.staging_folders() == [], 10, 0.1, message="the staging folder gone")
            with open(self.program, "rb") as f:
                self.assertNotEqual(f.read(), program(NEW_VERSION))

    def test_the_check_holds_one_limit_for_all_of_its_endpoints(self):
        # Two endpoints that take the connection and never answer: the kernel completes each
        # handshake into the listening socket's queue, which is read only once the check has failed.
        # The limit leaves a busy machine's slow start of the first request well inside it.
        listeners = []
        for _ in range(2):
            server = socket.socket()
            server.bind(("127.0.0.1", 0))
            server.listen(4)
            listeners.append(server)
            self.addCleanup(server.close)
        endpoints = " ".join("http://127.0.0.1:%d/check" % server.getsockname()[1] for server in listeners)
        with Session(app=False, app_path=self.program,
                     env={"VUMO_TEST_UPDATE_ENDPOINTS": endpoints, "VUMO_TEST_UPDATE_PUBKEY": self.pubkey,
                          "VUMO_TEST_UPDATE_CHECK_MS": "4500"}) as s:
            s.start_app()
            with self.assertRaises(CommandError) as failed:
                s.invoke("main", "plugin:updater|check", timeout=60)
            self.assertEqual(str(failed.exception), "Update check failed: the check did not finish within 4.5 s")
            # The first endpoint used up the check's time: the second was never asked.
            self.assertEqual([queued_connections(server) for server in listeners], [1, 0])

    def test_replayed_older_package_does_not_undo_an_installed_update(self):
        # 1.3.5 is installed and not yet restarted into; then the server offers the validly signed
        # 1.3.4, newer than the running 1.3.3 but older than what is on disk.
        newer = self.signed_package("1.3.5")
        with self.session() as s:
            self.offer(s, "block", version="1.3.5", package=newer)
            self.install_through_the_gate(s)
            self.assertEqual(self.installed_version(), "1.3.5")
            installed = digest(self.program)

            self.offer(s, "block", version=NEW_VERSION, package=self.package)
            self.assertIsNone(s.invoke("main", "plugin:updater|check"))
            self.assertIn("Update 1.3.4 is not newer than the installed 1.3.5", s.app_log())
        self.assertEqual(self.installed_version(), "1.3.5")
        self.assertEqual(digest(self.program), installed)
        self.assertEqual(os.listdir(os.path.dirname(self.install_dir)), ["vumo-voice"])

    def test_failed_restart_is_answered_and_the_program_keeps_running(self):
        with self.session() as s:
            self.offer(s, "block")
            self.install_through_the_gate(s)
            # The new program cannot be started: the restart fails, and this program goes on.
            os.chmod(self.program, 0o644)
            click(s, ".update-gate button")
            wait_until(lambda: "Restart failed: Permission denied" in s.app_log(), 20, 0.1,
                       message="the failed restart in the log")
            with self.assertRaises(CommandError) as failure:
                s.invoke("main", "plugin:process|restart")
            self.assertEqual(str(failure.exception), "Restart failed: Permission denied")
            self.assertIsNone(s.app_proc.poll())
            self.assertEqual(text_of(s, ".update-gate button"), "Restart now")
            self.assertFalse(os.path.exists(self.marker))

            # Once it can start, the same button starts it.
            os.chmod(self.program, 0o755)
            try:
                click(s, ".update-gate button")
            except ConnectionError:
                pass
            wait_until(lambda: os.path.exists(self.marker), 20, 0.1, message="the new program to run")


class MissingLibcurlTest(E2ETestCase):
    """libcurl is loaded at the first update request: a library that cannot be used fails the
    check with its reason, every time, and the program goes on."""

    def test_an_unusable_libcurl_fails_the_check_and_nothing_else(self):
        work = tempfile.mkdtemp(prefix="vumo-no-curl-")
        self.addCleanup(shutil.rmtree, work, True)
        cases = {"a library without its functions": None, "a file that is no library": b"not a library\n"}
        for name, content in cases.items():
            with self.subTest(name):
                folder = os.path.join(work, str(len(os.listdir(work))))
                os.makedirs(folder)
                library = os.path.join(folder, "libcurl.so.4")
                if content is None:
                    source = os.path.join(folder, "empty.c")
                    with open(source, "w") as f:
                        f.write("int not_curl(void) { return 0; }\n")
                    subprocess.run(["cc", "-shared", "-fPIC", "-o", library, source], check=True)
                else:
                    with open(library, "wb") as f:
                        f.write(content)
                with Session(devcloud=True, env={"VUMO_TEST_UPDATE_ENDPOINTS": CHECK_URL,
                                                 "LD_LIBRARY_PATH": folder}) as s:
                    for _ in range(2):
                        with self.assertRaises(CommandError) as failure:
                            s.invoke("main", "plugin:updater|check")
                        self.assertTrue(str(failure.exception).startswith("Update check failed: could not load libcurl: "),
                                        str(failure.exception))
                        if content is None:
                            self.assertTrue(str(failure.exception).endswith("it has no curl_global_init"))
                    self.assertIsNone(s.app_proc.poll())
                    self.assertTrue(s.eval("main", "return !!document.querySelector('input[name=email]')"),
                                    "the page goes on")
