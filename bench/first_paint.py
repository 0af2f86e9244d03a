#!/usr/bin/env python3
"""Time from exec to the main window's first contentful paint and to its first screen the user can
act on (the sign-in form here), over N starts of one build or two side by side, with the smallest
WebKitGTK program (bench/minimal_page.c, built here) measured in the same run as the floor the web
engine sets. The runs alternate, so every program meets the same machine load. Each program has a
session of its own (display, audio server, profile) that its first, uncounted start warms up (font
and shader caches), as a user's machine is. A paint counts only when it came after the page's own
script ran. Then each window's share of that time: for the main window, the phases of its start
(the program and web process starting until its page begins loading, its page's script loaded and
run, its rendering up to that paint); for each of the five windows, how long its page was
loading before the main window's first paint and before its first screen (the windows' pages share
one web process, so a small window's page loading then holds the main one back; what a small
window's web view costs before its page loads falls in the first phase, set beside the minimal
program's start until its page begins loading).

    BUILD_DIR=build python3 bench/first_paint.py [--runs 10] [--old build-old]
"""

import argparse
import contextlib
import os
import statistics
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import harness  # noqa: E402
from harness import Session  # noqa: E402
from startup_measures import (SMALL_WINDOWS, build_minimal_page, machine_load, start_app_timed,  # noqa: E402
                              start_minimal)

MINIMAL = "minimal WebKitGTK page"


def app_start(s, app):
    try:
        return start_app_timed(s, app, pages=True)
    finally:
        s.stop_app()


def median_ms(values):
    return f"{statistics.median(values) * 1000:.0f} ms" if values else "none"


PHASES = ("the program and its web process starting, until the main page begins loading",
          "the main page's script loaded and run", "the main page rendered up to its first contentful paint")


def shares(records):
    """For the starts that painted after their script ran, medians over them: [(phase, share of exec
    to first paint, seconds)] of the main window's start, and [(window, seconds from exec to when its
    page began loading and to when it had loaded, share of exec to first paint its page spent loading
    before it, those seconds, the same two for the first screen)] of the five windows."""
    phases, pages = {}, {}
    for r in records:
        paint, screen = r["paint"], r["screen"]
        if paint is None:
            continue
        began, ran, _ = r["pages"]["main"]
        for phase, seconds in zip(PHASES, (began, ran - began, paint - ran)):
            phases.setdefault(phase, []).append((seconds / paint, seconds))
        for label in ("main",) + SMALL_WINDOWS:
            began, _, loaded = r["pages"][label]
            row = [began, loaded]
            for until in (paint, screen):
                # The main page works on until it has drawn; a small one until it has loaded.
                seconds = max(0.0, (until if label == "main" else min(loaded, until)) - max(began, 0.0))
                row += [seconds / until, seconds]
            pages.setdefault(label, []).append(row)

    def medians(parts):
        return [(what, *(statistics.median(column) for column in zip(*rows))) for what, rows in parts.items()]
    return medians(phases), medians(pages)


def share(fraction, seconds):
    return f"{seconds * 1000:.0f} ms, {fraction * 100:.0f}%"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--old", help="build folder of the build to compare with")
    options = parser.parse_args()

    loads = [machine_load()]
    with tempfile.TemporaryDirectory() as folder, contextlib.ExitStack() as sessions:
        minimal = build_minimal_page(folder)
        apps = {"new": os.path.join(harness.BUILD_DIR, "vumo_voice")}
        if options.old:
            apps["old"] = os.path.join(os.path.abspath(options.old), "vumo_voice")
        measures = {}
        for name, app in apps.items():
            session = sessions.enter_context(Session(app=False, app_path=app))
            measures[name] = lambda session=session, app=app: app_start(session, app)
        plain = sessions.enter_context(Session(app=False))
        measures[MINIMAL] = lambda: dict(zip(("paint", "began"), start_minimal(plain, minimal)[1:]))
        for measure in measures.values():
            measure()
        runs = {name: [] for name in measures}
        for _ in range(options.runs):
            for name, measure in measures.items():
                runs[name].append(measure())
            loads.append(machine_load())

    floor = statistics.median(r["paint"] for r in runs[MINIMAL])
    print(f"machine load (1-minute average) during the runs: {', '.join(loads)}")
    for name, records in runs.items():
        paints = [r["paint"] for r in records if r["paint"] is not None]
        line = (f"{name}: exec to first contentful paint median {median_ms(paints)}"
                + (f", min {min(paints) * 1000:.0f}, max {max(paints) * 1000:.0f}" if paints else "")
                + f" over {len(paints)} starts")
        if len(paints) < len(records):
            line += f" ({len(records) - len(paints)} painted before the page's script ran, not counted)"
        print(line)
        if name == MINIMAL:
            began = [(r["began"] / r["paint"], r["began"]) for r in records]
            page = [((r["paint"] - r["began"]) / r["paint"], r["paint"] - r["began"]) for r in records]
            print(f"  its start until its page begins loading: {share(*map(statistics.median, zip(*began)))};"
                  f" its page loaded and painted: {share(*map(statistics.median, zip(*page)))}")
            continue
        screens = [r["screen"] for r in records]
        early = sum(r["early"] for r in records)
        print(f"  exec to the first screen (sign-in form) drawn: median {median_ms(screens)},"
              f" min {min(screens) * 1000:.0f}, max {max(screens) * 1000:.0f}"
              + (f" ({early} drawn before the page could be watched)" if early else ""))
        if paints:
            print(f"  paint / minimal program's paint: {statistics.median(paints) / floor:.2f}")
            phases, pages = shares(records)
            print("  the main window's start, share of exec to its first contentful paint (medians):")
            for what, *time in phases:
                print(f"    {what}: {share(*time)}")
            print("  each window's page loading before the main window's first contentful paint and before its"
                  " first screen, share of exec to each (medians):")
            for what, began, loaded, *paint, screen_fraction, screen_seconds in pages:
                print(f"    {what} (loading {began * 1000:.0f} to {loaded * 1000:.0f} ms after exec):"
                      f" {share(*paint)}; {share(screen_fraction, screen_seconds)}")
    if "old" in runs:
        new = [r["paint"] for r in runs["new"] if r["paint"] is not None]
        old = [r["paint"] for r in runs["old"] if r["paint"] is not None]
        if new and old:
            print(f"new / old paint: {statistics.median(new) / statistics.median(old):.2f}")


if __name__ == "__main__":
    main()
