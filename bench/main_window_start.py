#!/usr/bin/env python3
"""Start-up of the signed-in main window: from the program's start to the first frame drawn after
the signed-in layout is in the page, over N starts, for one build or two side by side (the runs
alternate, so every program meets the same machine load). Beside it, in the same run, the smallest
WebKitGTK program (bench/minimal_page.c). Then, over the last few starts, each program's idle memory
(PSS and private memory per process, with the five windows created and the main window shown) and
its idle CPU use with the main window hidden; and the size of each build's script bundle.

    BUILD_DIR=build-new python3 bench/main_window_start.py [--runs 10] [--old build-old]
"""

import argparse
import glob
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import harness  # noqa: E402
from harness import Session, wait_until  # noqa: E402
from startup_measures import (build_minimal_page, idle_cpu_percent, machine_load, memory_by_process,  # noqa: E402
                              other_webkit_processes, process_tree, start_app_timed, start_minimal, stop_minimal)
from test_signin import present, stand_in, type_into  # noqa: E402

EMAIL = "bench.user@example.com"
SIGNED_IN = "[data-testid=signed-in-view]"
MINIMAL = "minimal WebKitGTK page"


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


def hide_main(s):
    s.activate("^VUMO Razuv$")
    s.xdotool("key", "alt+F4")  # closing only hides the main window
    wait_until(lambda: not s.windows()["main"], 5, message="main hidden")


def app_run(s, build, measure_idle, options):
    record = {}
    started = start_app_timed(s, os.path.join(build, "vumo_voice"), SIGNED_IN)
    record["time"], record["early"] = started["screen"], started["early"]
    try:
        if measure_idle:
            # The main window is shown at start; the four small windows exist hidden.
            assert s.invoke("main", "plugin:window|is_visible")
            assert len(s.windows()) == 5
            time.sleep(options.settle)
            pids = process_tree(s.app_proc.pid)
            record["memory"] = memory_by_process(pids)
            record["others"] = other_webkit_processes(set(pids))
            hide_main(s)
            time.sleep(options.settle)
            record["cpu"] = idle_cpu_percent(s.app_proc.pid, options.cpu_seconds)
    finally:
        s.stop_app()
    return record


def minimal_run(s, program, measure_idle, options):
    proc, paint, _ = start_minimal(s, program, "stay" if measure_idle else "")
    record = {"time": paint, "early": False}
    if measure_idle:
        try:
            time.sleep(options.settle)
            record["memory"] = memory_by_process(process_tree(proc.pid))
        finally:
            stop_minimal(proc)
        proc, _, _ = start_minimal(s, program, "hide")
        try:
            time.sleep(options.settle)
            record["cpu"] = idle_cpu_percent(proc.pid, options.cpu_seconds)
        finally:
            stop_minimal(proc)
    return record


def total(memory, column):
    return sum(values[column] for values in memory.values())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--idle-runs", type=int, default=5, help="last starts that also read memory and idle CPU")
    parser.add_argument("--old", help="build folder of the build to compare with")
    parser.add_argument("--settle", type=float, default=8.0, help="idle seconds before each reading")
    parser.add_argument("--cpu-seconds", type=float, default=20.0, help="length of each idle CPU reading")
    options = parser.parse_args()

    builds = {"new": harness.BUILD_DIR}
    if options.old:
        builds["old"] = os.path.abspath(options.old)
    runs = {name: [] for name in list(builds) + [MINIMAL]}
    loads = [machine_load()]

    with tempfile.TemporaryDirectory() as folder, Session(devcloud=True, app=False) as s, \
            Session(app=False) as plain:
        minimal = build_minimal_page(folder)
        start_minimal(plain, minimal)  # warms the minimal program's session, uncounted
        # Sign in once through the form; every later start finds the stored session.
        s.start_app()
        wait_until(lambda: present(s, "input[name=email]"), 30, message="the sign-in form")
        type_into(s, "input[name=email]", EMAIL)
        wait_until(lambda: present(s, "input[name=code]"), 15, message="the code step")
        type_into(s, "input[name=code]", stand_in(s, f"/__test/otp?email={EMAIL}")["code"])
        wait_until(lambda: present(s, SIGNED_IN), 15, message="signed in")
        s.stop_app()

        for run in range(options.runs):
            idle = run >= options.runs - options.idle_runs
            for name, build in builds.items():
                runs[name].append(app_run(s, build, idle, options))
            runs[MINIMAL].append(minimal_run(plain, minimal, idle, options))
            loads.append(machine_load())

    def median_of(name, key):
        values = [r[key] for r in runs[name] if key in r]
        return statistics.median(values) if values else None

    def memory_median(name):
        """The median totals of PSS, private and allocated memory, and the medians per process name."""
        readings = [r["memory"] for r in runs[name] if "memory" in r]
        names = sorted({n for m in readings for n in m})
        return [statistics.median(total(m, column) for m in readings) for column in range(3)], {
            n: tuple(statistics.median(m.get(n, (0, 0, 0))[column] for m in readings) for column in range(3))
            for n in names}

    print(f"machine load (1-minute average) during the runs: {', '.join(loads)}")
    (floor_pss, _, _), _ = memory_median(MINIMAL)
    floor_cpu = median_of(MINIMAL, "cpu")
    floor_time = median_of(MINIMAL, "time")
    for name in runs:
        values = [r["time"] for r in runs[name]]
        early = sum(r["early"] for r in runs[name])
        print(f"{name}{'' if name == MINIMAL else f' ({builds[name]})'}:")
        what = "first contentful paint" if name == MINIMAL else "signed-in main window drawn"
        print(f"  start to {what}: median {statistics.median(values):.3f} s, min {min(values):.3f},"
              f" max {max(values):.3f} over {len(values)} starts"
              + (f" ({early} drawn before the page could be watched)" if early else "")
              + ("" if name == MINIMAL else f"; / minimal program's paint {statistics.median(values) / floor_time:.2f}"))
        (pss, private, allocated), per_process = memory_median(name)
        print(f"  idle memory (median of {options.idle_runs}): PSS {pss:.1f} MiB, private {private:.1f} MiB"
              f" (allocated {allocated:.1f} MiB)"
              + ("" if name == MINIMAL else f"; PSS / minimal program's {pss / floor_pss:.2f}"))
        for process, (p, q, a) in per_process.items():
            print(f"    {process}: PSS {p:.1f} MiB, private {q:.1f} MiB (allocated {a:.1f} MiB)")
        cpu = median_of(name, "cpu")
        print(f"  idle CPU, window hidden (median of {options.idle_runs} x {options.cpu_seconds:.0f} s):"
              f" {cpu:.2f} % of a core" + ("" if name == MINIMAL else f"; minus the minimal program's {cpu - floor_cpu:+.2f}"))
        if name != MINIMAL:
            others = max(r.get("others", 0) for r in runs[name])
            if others:
                print(f"  ({others} other WebKit processes were on the machine)")
            plain_bytes, packed = bundle_brotli_bytes(builds[name])
            if plain_bytes:
                print(f"  script bundle: {plain_bytes} bytes, {packed} bytes Brotli (quality 11)")
    if "old" in builds:
        ratio = median_of("new", "time") / median_of("old", "time")
        print(f"new / old start time: {ratio:.2f}")


if __name__ == "__main__":
    main()
