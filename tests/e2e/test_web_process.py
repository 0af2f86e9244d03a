"""The pages' web process dies (killed, or a crash): the program logs it, loads its pages again and
answers the bridge as before."""

import os
import signal
import subprocess
import unittest

from harness import E2ETestCase, Session, wait_until


def web_processes(root):
    """The web processes among the program's descendants (a sandbox may stand between them)."""
    out = subprocess.run(["ps", "-e", "-o", "pid=,ppid=,comm="], capture_output=True, text=True).stdout
    rows = [line.split(None, 2) for line in out.splitlines() if line.strip()]
    children = {}
    for pid, ppid, comm in rows:
        children.setdefault(int(ppid), []).append((int(pid), comm))
    found, todo = [], [root]
    while todo:
        for pid, comm in children.get(todo.pop(), []):
            todo.append(pid)
            if "WebKitWebProces" in comm:
                found.append(pid)
    return found


class WebProcessTest(E2ETestCase):
    def test_pages_come_back_after_the_web_process_is_killed(self):
        with Session() as s:
            self.assertEqual(s.invoke("main", "plugin:app|version"), "1.3.3")
            before = web_processes(s.app_proc.pid)
            self.assertTrue(before, "the program runs a web process of its own")
            for pid in before:
                os.kill(pid, signal.SIGKILL)

            wait_until(lambda: "loading its page again" in s.app_log(), 30, message="the log line")

            def answers():
                try:
                    return s.eval("main", "return !!window.__VUMO_IPC__ && document.readyState === 'complete'",
                                  timeout=5)
                except Exception:
                    return False

            wait_until(answers, 60, 0.2, message="the main page loaded again")
            self.assertEqual(s.invoke("main", "plugin:app|version"), "1.3.3")
            self.assertEqual(s.eval("recording-overlay", "return location.hash"), "#recording-overlay")
            for label in s.windows():
                wait_until(lambda: s.eval(label, "return document.readyState === 'complete'", timeout=5), 60, 0.2,
                           message=f"the page of {label} loaded again")
            self.assertIsNone(s.app_proc.poll())
            after = web_processes(s.app_proc.pid)
            self.assertTrue(set(after).isdisjoint(before))
            # The pages share one web process again, as at start, not one each.
            self.assertEqual(len(after), len(before), (before, after))


if __name__ == "__main__":
    unittest.main()
