"""One instance per user, whatever a second start brings: it says that the running instance was
shown; the restart switch in its environment, a stopped first instance or an application id held
by another program never give two instances; the program's own restart keeps the one."""

import os
import re
import signal
import subprocess
import unittest

from harness import BUILD_DIR, CommandError, E2ETestCase, Session, wait_until

HOLDER = os.path.join(BUILD_DIR, "e2e_app_id_holder")
APP_ID = "com.vumo.voice"
SHOWN = "VUMO Razuv is already running; its main window was shown.\n"


def bus(s, method, *args):
    out = s.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                 "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus." + method, *args], timeout=10)
    return out.stdout.strip() if out.returncode == 0 else None


def owner(s):
    """The unique bus name that owns the application id, or None."""
    reply = bus(s, "GetNameOwner", APP_ID)
    return re.search(r"'(:[\d.]+)'", reply).group(1) if reply else None


def owner_pid(s):
    reply = bus(s, "GetConnectionUnixProcessID", APP_ID)
    return int(re.search(r"uint32 (\d+)", reply).group(1)) if reply else None


def start_again(s, env=None, timeout=60):
    """A second start of the program, as a user would make it, to its end."""
    env = dict(s.env, **(env or {}))
    env.pop("VUMO_TEST_CONTROL_SOCKET", None)
    return subprocess.run([s.app_path], env=env, capture_output=True, text=True, timeout=timeout)


class SingleInstanceTest(E2ETestCase):
    def assert_one_instance(self, s):
        self.assertIsNone(s.app_proc.poll(), "the first instance keeps running")
        self.assertEqual(owner_pid(s), s.app_proc.pid, "the first instance keeps the application id")
        self.assertEqual(s.invoke("main", "plugin:app|version"), "1.3.3")
        second = start_again(s)
        self.assertEqual((second.returncode, second.stdout), (0, SHOWN), second.stderr)

    def test_a_second_start_says_the_running_instance_was_shown(self):
        with Session() as s:
            second = start_again(s)
            self.assertEqual(second.returncode, 0, second.stderr)
            self.assertEqual(second.stdout, SHOWN)
            self.assertEqual(owner_pid(s), s.app_proc.pid)

    def test_the_restart_switch_on_a_second_start_gives_no_second_instance(self):
        with Session() as s:
            # The old switch, and the restart marker copied with the first instance's own number.
            for env in ({"VUMO_REPLACE_INSTANCE": "1"}, {"VUMO_RESTARTING_PID": str(s.app_proc.pid)}):
                with self.subTest(env=env):
                    second = start_again(s, env)
                    self.assertEqual((second.returncode, second.stdout), (0, SHOWN), second.stderr)
                    self.assert_one_instance(s)

    def test_a_second_start_beside_a_stopped_instance_says_so_and_exits(self):
        with Session() as s:
            first = owner(s)
            os.kill(s.app_proc.pid, signal.SIGSTOP)
            try:
                second = start_again(s)
            finally:
                os.kill(s.app_proc.pid, signal.SIGCONT)
            self.assertNotEqual(second.returncode, 0)
            self.assertEqual(second.stdout, "")
            self.assertEqual(second.stderr.strip(),
                             f"VUMO Razuv is already running (bus name {first}) but did not answer within 3 "
                             "seconds; not starting a second instance.")
            self.assert_one_instance(s)

    def test_an_application_id_held_by_another_program_is_named_and_refused(self):
        with Session(app=False) as s:
            holder = subprocess.Popen([HOLDER, APP_ID], env=s.env, stdout=subprocess.PIPE, text=True,
                                      start_new_session=True)
            try:
                self.assertEqual(holder.stdout.readline().strip(), "primary")
                held_by = owner(s)
                refused = start_again(s)
                self.assertNotEqual(refused.returncode, 0)
                self.assertEqual(refused.stdout, "")
                self.assertEqual(refused.stderr.strip(),
                                 f"The application id {APP_ID} is held by another process (bus name {held_by}), "
                                 "which is not VUMO Razuv; not starting.")
                self.assertIsNone(holder.poll(), "the id is not taken from its holder")
                self.assertEqual(owner(s), held_by)
            finally:
                holder.kill()
                holder.wait()
                holder.stdout.close()

    def test_a_program_asking_to_replace_the_running_instance_takes_nothing(self):
        with Session() as s:
            taker = subprocess.run([HOLDER, APP_ID, "--replace"], env=s.env, capture_output=True, text=True,
                                   timeout=60)
            self.assertNotEqual(taker.stdout.strip(), "primary", taker.stdout + taker.stderr)
            self.assert_one_instance(s)

    def test_the_programs_own_restart_keeps_one_instance(self):
        with Session() as s:
            pid = s.app_proc.pid
            s.eval("main", "window.__beforeRestart = true; return true")
            try:
                s.invoke("main", "plugin:process|restart", timeout=5)
            except (ConnectionError, OSError, CommandError):
                pass  # the program was replaced before the page's answer left it

            def restarted():
                if s.sock:
                    s.sock.close()
                    s.sock = None
                return s.eval("main", "return !!window.__VUMO_IPC__ && !window.__beforeRestart"
                                      " && document.readyState === 'complete'", timeout=5)
            wait_until(restarted, 60, 0.2, message="the restarted program's main page")
            self.assertEqual(s.app_proc.pid, pid)
            self.assertIn("Restarting the application", s.app_log())
            self.assert_one_instance(s)


if __name__ == "__main__":
    unittest.main()
