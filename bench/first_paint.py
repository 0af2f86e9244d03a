#!/usr/bin/env python3
"""Time from exec to the main window's first contentful paint, over N starts of one build or two
side by side, with the smallest WebKitGTK program (bench/minimal_page.c, built here) measured in
the same run as the floor the web engine sets. The runs alternate, so every program meets the
same machine load. Each start gets a fresh session (display, audio server, empty profile).

    BUILD_DIR=build python3 bench/first_paint.py [--runs 10] [--old build-old]
"""

import argparse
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


def app_first_paint(app):
    with Session(app_path=app) as s:
        painted = wait_until(lambda: s.eval("main", FIRST_PAINT), 30, 0.02, message="first contentful paint")
        return painted / 1000.0 - s.app_started_at


def minimal_first_paint(program):
    with Session(app=False) as s:
        started = time.time()
        line = subprocess.run([program], env=s.env, capture_output=True, text=True, timeout=60, check=True).stdout
        return float(line.split()[0]) / 1000.0 - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--old", help="build folder of the build to compare with")
    options = parser.parse_args()

    with tempfile.TemporaryDirectory() as folder:
        minimal = build_minimal_page(folder)
        measures = {"new": lambda: app_first_paint(os.path.join(harness.BUILD_DIR, "vumo_voice"))}
        if options.old:
            old_app = os.path.join(os.path.abspath(options.old), "vumo_voice")
            measures["old"] = lambda: app_first_paint(old_app)
        measures["minimal WebKitGTK page"] = lambda: minimal_first_paint(minimal)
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
