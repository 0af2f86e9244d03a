#!/usr/bin/env python3
"""Start-up of the signed-in main window: from the program's start to the first frame drawn after
the signed-in layout is in the page, over N starts, for one build or two side by side (the runs
alternate, so both meet the same machine load). Also the idle memory (PSS, summed over the program
and its web processes) with the five windows created and the main window shown, and the Brotli
size of each build's script bundle.

    BUILD_DIR=build-new python3 bench/main_window_start.py [--runs 10] [--old build-old]
"""

import argparse
import glob
import json
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import harness  # noqa: E402
from harness import Session, wait_until  # noqa: E402
from test_signin import present, stand_in, type_into  # noqa: E402

EMAIL = "bench.user@example.com"
SIGNED_IN = "[data-testid=signed-in-view]"

# Resolves with the page clock's time of the first frame after the signed-in layout appears.
DRAWN = """
const selector = %s;
return await new Promise((resolve) => {
  const drawn = (already) => requestAnimationFrame(() => resolve([Date.now(), already]));
  if (document.querySelector(selector)) return drawn(true);
  const watch = new MutationObserver(() => {
    if (!document.querySelector(selector)) return;
    watch.disconnect();
    drawn(false);
  });
  watch.observe(document, { childList: true, subtree: true });
});
""" % json.dumps(SIGNED_IN)


def start_timed(s, app):
    """Starts `app` and returns (seconds to the signed-in window drawn, whether it was drawn before
    the page could be watched)."""
    harness.APP = app
    s.control_path = os.path.join(s.home, "control.sock")
    if os.path.exists(s.control_path):
        os.unlink(s.control_path)
    env = dict(s.env, VUMO_TEST_CONTROL_SOCKET=s.control_path)
    started = time.time()
    with open(s.log_path, "ab") as log:
        s.app_proc = subprocess.Popen([app], env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    wait_until(lambda: os.path.exists(s.control_path), 60, 0.005, message="control socket")
    s._connect()
    connected = time.time() - started
    # A script sent while the page is still loading is lost with the old document.
    wait_until(lambda: s.eval("main", "return !!window.__VUMO_IPC__ && document.readyState === 'complete'"), 60, 0.005,
               message="the main page loaded")
    loaded = time.time() - started

    def watched():
        try:
            return s.eval("main", DRAWN, timeout=30)
        except (harness.ScriptError, harness.CommandError):
            return None
    at, already = wait_until(watched, 60, 0.005, message="the signed-in main window")
    if os.environ.get("VUMO_BENCH_STEPS"):
        print(f"  control socket {connected:.3f} s, page loaded {loaded:.3f} s, drawn {at / 1000.0 - started:.3f} s")
    return at / 1000.0 - started, already


def app_processes(root_pid):
    children = {}
    for status in glob.glob("/proc/[0-9]*/status"):
        try:
            with open(status) as f:
                fields = dict(line.split(":", 1) for line in f if ":" in line)
            children.setdefault(int(fields["PPid"]), []).append(int(fields["Pid"]))
        except (OSError, KeyError, ValueError):
            continue
    out, todo = [], [root_pid]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def pss_mib(pids):
    total_kib = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total_kib += int(line.split()[1])
        except OSError:
            continue
    return total_kib / 1024.0


def other_webkit_processes(own):
    count = 0
    for comm in glob.glob("/proc/[0-9]*/comm"):
        pid = int(comm.split("/")[2])
        try:
            with open(comm) as f:
                name = f.read().strip()
        except OSError:
            continue
        if name.startswith("WebKit") and pid not in own:
            count += 1
    return count


def bundle_brotli_bytes(build_dir):
    scripts = glob.glob(os.path.join(build_dir, "ui-dist", "assets", "*.js"))
    if not scripts:
        return None, None
    code = ("const zlib = require('zlib'); const data = require('fs').readFileSync(process.argv[1]);"
            " const out = zlib.brotliCompressSync(data, {params: {[zlib.constants.BROTLI_PARAM_QUALITY]: 11}});"
            " console.log(data.length + ' ' + out.length)")
    plain, packed = subprocess.run(["node", "-e", code, scripts[0]], capture_output=True, text=True,
                                   check=True).stdout.split()
    return int(plain), int(packed)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--old", help="build folder of the build to compare with")
    parser.add_argument("--settle", type=float, default=8.0, help="idle seconds before the memory reading")
    options = parser.parse_args()

    builds = {"new": harness.BUILD_DIR}
    if options.old:
        builds["old"] = os.path.abspath(options.old)
    times = {name: [] for name in builds}
    early = {name: 0 for name in builds}
    memory = {}

    with Session(devcloud=True, app=False) as s:
        # Sign in once through the form; every later start finds the stored session.
        s.start_app()
        wait_until(lambda: present(s, "input[name=email]"), 30, message="the sign-in form")
        type_into(s, "input[name=email]", EMAIL)
        wait_until(lambda: present(s, "input[name=code]"), 15, message="the code step")
        type_into(s, "input[name=code]", stand_in(s, f"/__test/otp?email={EMAIL}")["code"])
        wait_until(lambda: present(s, SIGNED_IN), 15, message="signed in")
        s.stop_app()

        for run in range(options.runs):
            for name, build in builds.items():
                seconds, already = start_timed(s, os.path.join(build, "vumo_voice"))
                times[name].append(seconds)
                early[name] += already
                if run == options.runs - 1:
                    # The main window is shown at start; the four small windows exist hidden.
                    assert s.invoke("main", "plugin:window|is_visible")
                    time.sleep(options.settle)
                    pids = app_processes(s.app_proc.pid)
                    if os.environ.get("VUMO_BENCH_STEPS"):
                        for pid in pids:
                            with open(f"/proc/{pid}/comm") as f:
                                print(f"  {name} {f.read().strip()}: {pss_mib([pid]):.1f} MiB PSS")
                    memory[name] = (pss_mib(pids), len(pids), other_webkit_processes(set(pids)))
                s.stop_app()

    for name, build in builds.items():
        plain, packed = bundle_brotli_bytes(build)
        values = times[name]
        print(f"{name} ({build}):")
        print(f"  start to signed-in main window drawn: median {statistics.median(values):.3f} s,"
              f" min {min(values):.3f}, max {max(values):.3f} over {len(values)} starts"
              + (f" ({early[name]} drawn before the page could be watched)" if early[name] else ""))
        if plain:
            print(f"  script bundle: {plain} bytes, {packed} bytes Brotli (quality 11)")
        pss, count, others = memory[name]
        print(f"  idle PSS of {count} processes: {pss:.1f} MiB ({others} other WebKit processes on the machine)")
    if "old" in builds:
        ratio = statistics.median(times["new"]) / statistics.median(times["old"])
        print(f"new / old start time: {ratio:.2f}")


if __name__ == "__main__":
    main()
