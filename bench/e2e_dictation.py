#!/usr/bin/env python3
"""From the hotkey's release to the text in the entry, over N streamed dictations on the real road
(the app under Xvfb, the virtual microphone, the local stand-in, a GTK entry), broken down by step
from the recording-flow log's timestamps, and from the hotkey's press to the first captured PCM
fragment in the page. Prints the median and the worst of each step.

    BUILD_DIR=build-x python3 bench/e2e_dictation.py [--runs 20] [--json out.json]
"""

import argparse
import json
import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from harness import Session, wait_until  # noqa: E402
from test_dictation import DIGITS, HOTKEY, TAIL_HOLD_S, Road  # noqa: E402

# (name, from event, to event, whose time it is). "transport:" names a relay transport event.
STEPS = [
    ("press to first captured fragment", "press", "fragment", "total"),
    ("release to stop toggle", "release", "toggle-stop-recording", "hotkey"),
    ("stop_recording (native)", "recording-stop-requested", "recording-stop-finished", "native"),
    ("stop context and PCM barrier", "recording-stop-finished", "toggle-local-silence-evaluated", "wait"),
    ("silence check to transcribe", "toggle-local-silence-evaluated", "toggle-transcribe-started", "client"),
    ("stop message sent", "toggle-transcribe-started", "transport:stop_sent", "client"),
    ("relay recognition", "transport:stop_sent", "transport:final_received", "stand-in"),
    ("final to result", "transport:final_received", "toggle-transcribe-succeeded", "client"),
    ("result to delivery", "toggle-transcribe-succeeded", "toggle-transcription-complete", "client"),
    ("focus and Chromium checks", "toggle-transcription-complete", "toggle-paste-started", "native"),
    ("paste (native, fixed delays)", "toggle-paste-started", "toggle-paste-succeeded", "wait"),
    ("release to text in entry", "release", "entry", "total"),
]


FRAME_COUNT = "return (window.__vumoTestEvents['audio-pcm-frame'] || []).length;"
# The page clock's time of a frame event, as wall-clock milliseconds.
FRAME_AT = ("const frame = (window.__vumoTestEvents['audio-pcm-frame'] || [])[%d];"
            " return frame ? performance.timeOrigin + frame.at : null;")


def first_time(events, name, after_ms):
    for e in events:
        if e["timestamp"] < after_ms:
            continue
        if name.startswith("transport:"):
            if e["type"] == "streaming-transport-diagnostic" and e["details"].get("eventType") == name[10:]:
                return e["timestamp"]
        elif e["type"] == name:
            return e["timestamp"]
    return None


def one_dictation(road):
    road.focus_target()
    road.s.xdotool("key", "ctrl+a", "BackSpace")
    wait_until(lambda: road.entry_text() == "", 5, 0.05, message="entry cleared")
    before = len(road.flow())
    levels = len(road.s.events("main", "audio-level"))
    frames = road.s.eval("main", FRAME_COUNT)
    pressed = time.time() * 1000
    road.s.xdotool("keydown", HOTKEY)
    wait_until(lambda: "recording-started" in [e["type"] for e in road.flow()[before:]], 10, message="start")
    wait_until(lambda: len(road.s.events("main", "audio-level")) > levels, 10, 0.02, message="audio flowing")
    road.s.run(["paplay", "-d", "vsink", road.audio], check=True)
    time.sleep(TAIL_HOLD_S)
    released = time.time() * 1000
    road.s.xdotool("keyup", HOTKEY)
    entry_ms = wait_until(lambda: road.entry_text() == DIGITS and time.time() * 1000, 30, 0.002, message="text")
    road.wait_idle(before)
    wait_until(lambda: "toggle-paste-succeeded" in [e["type"] for e in road.flow()[before:]], 10, message="paste")
    events = road.flow()[before:]
    first_frame = road.s.eval("main", FRAME_AT % frames)
    times = {"release": released, "entry": entry_ms, "press": pressed, "fragment": first_frame}
    out = {}
    for name, start, end, _kind in STEPS:
        t0 = times.get(start) or first_time(events, start, released - 60000)
        t1 = times.get(end) or first_time(events, end, released - 60000)
        out[name] = None if t0 is None or t1 is None else max(0.0, t1 - t0)
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--json")
    args = parser.parse_args()

    samples = []
    with Session(pulse=True, devcloud=True) as s:
        road = Road(None, s, "bench@vumo.local", "realtime")
        s.record_events("main", ["audio-pcm-frame"])
        for i in range(args.runs):
            samples.append(one_dictation(road))
            print(f"run {i + 1}/{args.runs}: {samples[-1]['release to text in entry']:.0f} ms", file=sys.stderr)
            time.sleep(0.5)

    summary = {}
    print(f"{'step':34} {'kind':9} {'median ms':>10} {'worst ms':>10}")
    for name, _start, _end, kind in STEPS:
        values = [x[name] for x in samples if x[name] is not None]
        if not values:
            continue
        summary[name] = {"kind": kind, "median": statistics.median(values), "worst": max(values), "n": len(values)}
        print(f"{name:34} {kind:9} {summary[name]['median']:10.1f} {summary[name]['worst']:10.1f}")
    client = [sum(x[n] or 0 for n, _a, _b, k in STEPS if k == "client") for x in samples]
    summary["client work"] = {"median": statistics.median(client), "worst": max(client), "n": len(client)}
    print(f"{'client work (sum of client steps)':34} {'':9} {summary['client work']['median']:10.1f} "
          f"{summary['client work']['worst']:10.1f}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"runs": samples, "summary": summary}, f, indent=2)


if __name__ == "__main__":
    main()
