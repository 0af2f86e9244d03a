#!/usr/bin/env python3
"""Time from exec to the main window's first contentful paint, over N starts of one build or two
side by side, with the smallest WebKitGTK program (bench/minimal_page.c, built here) measured in
the same run as the floor the web engine sets. The runs alternate, so every program meets the
same machine load. Each program has a session of its own (display, audio server, profile) that
its first, uncounted start warms up (font and shader caches), as a user's machine is.

    BUILD_DIR=build python3 bench/first_paint.py [--runs 10] [--old build-old]
"""

import argparse
import contextlib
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

FIRST_PAINT = """
const entry = performance.getEntriesByName('first-contentful-paint')[0];
return entry ? performance.timeOrigin + entry.startTime : null;"""


def build_minimal_page(folder):
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1"], capture_output=True, text=True,
                           check=True).stdout.split()
    program = os.path.join(folder, "minimal_page")
    subprocess.run(["cc", "-O2", "-o", program, os.path.join(ROOT, "bench", "minimal_page.c"), *flags], check=True)
    return program


def app_first_paint(s):
    s.start_app()
    try:
        painted = wait_until(lambda: s.eval("main", FIRST_PAINT), 30, 0.02, message="first contentful paint")
        return painted / 1000.0 - s.app_started_at
    finally:
        s.stop_app()


def minimal_first_paint(s, program):
    started = time.time()
    # The renderer setting the program itself makes at start.
    env = dict(s.env, WEBKIT_DISABLE_DMABUF_RENDERER="1")
    line = subprocess.run([program], env=env, capture_output=True, text=True, timeout=60, check=True).stdout
    return float(line.split()[0]) / 1000.0 - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--old", help="build folder of the build to compare with")
    options = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder, contextlib.ExitStack() as sessions:
        minimal = build_minimal_page(folder)
        apps = {"new": os.path.join(harness.BUILD_DIR, "vumo_voice")}
        if options.old:
            apps["old"] = os.path.join(os.path.abspath(options.old), "vumo_voice")
        measures = {}
        for name, app in apps.items():
            session = sessions.enter_context(Session(app=False, app_path=app))
            measures[name] = lambda session=session: app_first_paint(session)
        plain = sessions.enter_context(Session(app=False))
        measures["minimal WebKitGTK page"] = lambda: minimal_first_paint(plain, minimal)
        for measure in measures.values():
            measure()
        times = {name: [] for name in measures}
        for _ in range(options.runs):
            for name, measure in measures.items():
                times[name].append(measure())

    for name, values in times.items():
        print(f"{name}: exec to first contentful paint median {statistics.median(values) * 1000:.0f} ms,"
              f" min {min(values) * 1000:.0f}, max {max(values) * 1000:.0f} over {len(values)} starts")
    if "old" in times:
        print(f"new / old: {statistics.median(times['new']) / statistics.median(times['old']):.2f}")


if __name__ == "__main__":
    main()
