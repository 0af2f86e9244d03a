"""What the start-up benchmarks read from a program: the time to a page's first contentful paint
and to its first screen, the memory of each of its processes, and its CPU use while idle; and the
smallest WebKitGTK program (bench/minimal_page.c) to set beside it in the same run."""

import glob
import json
import os
import subprocess
import time

import harness
from harness import wait_until

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The first screen the user can act on: the sign-in form, or the signed-in layout.
FIRST_SCREEN = "input[name=email], [data-testid=signed-in-view]"

# Resolves with the page clock's time of the first frame after an element matching the selector
# appears, and whether it was there already when the page could first be watched.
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
"""

# The first contentful paint and the moment the page's own script had run (module scripts run
# before DOMContentLoaded): a paint before that was not the script's (a style sheet's generated
# text, say) and is not counted.
FIRST_PAINT = """
const entry = performance.getEntriesByName('first-contentful-paint')[0];
if (!entry) return null;
const nav = performance.getEntriesByType('navigation')[0];
const ran = nav ? performance.timeOrigin + nav.domContentLoadedEventStart : performance.timing.domContentLoadedEventStart;
return [performance.timeOrigin + entry.startTime, ran];"""


# The four small windows; each has a page of its own beside the main window's, in one web process.
SMALL_WINDOWS = ("recording-overlay", "escape-cancel-notification", "transcription-notification",
                 "permission-restart-notification")

# When the window's page began loading, when its script had run and when it had loaded, on the page
# clock; null until it has loaded (a small window holds an empty document of its own until its page
# opens).
PAGE_TIMES = """
const t = performance.timing;
if (!document.documentElement.dataset.window || !t.loadEventEnd) return null;
return [t.navigationStart, t.domContentLoadedEventStart, t.loadEventEnd];"""


def build_minimal_page(folder):
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "webkit2gtk-4.1"], capture_output=True, text=True,
                           check=True).stdout.split()
    program = os.path.join(folder, "minimal_page")
    subprocess.run(["cc", "-O2", "-o", program, os.path.join(ROOT, "bench", "minimal_page.c"), *flags], check=True)
    return program


def start_app_timed(s, app, selector=FIRST_SCREEN, pages=False):
    """Starts `app` in session `s` and waits for its first screen. Returns a record of seconds from
    exec: `paint` (first contentful paint, None when it came before the page's script ran),
    `screen` (first frame with `selector` drawn) and `early` (the screen was up before the page could
    be watched, so `screen` is late by up to one poll); with `pages`, also `pages`: {window label:
    (began loading, script ran, loaded)} for the five windows, each waited for."""
    s.app_path = app
    s.control_path = os.path.join(s.home, "control.sock")
    if os.path.exists(s.control_path):
        os.unlink(s.control_path)
    env = dict(s.env, VUMO_TEST_CONTROL_SOCKET=s.control_path)
    s._prepare_onboarding()
    started = time.time()
    s.app_started_at = started
    with open(s.log_path, "ab") as log:
        s.app_proc = subprocess.Popen([app], env=env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
    wait_until(lambda: os.path.exists(s.control_path), 60, 0.005, message="control socket")
    s._connect()
    # A script sent while the page is still loading is lost with the old document.
    wait_until(lambda: s.eval("main", "return !!window.__VUMO_IPC__ && document.readyState === 'complete'"), 60, 0.05,
               message="the main page loaded")

    def watched():
        try:
            return s.eval("main", DRAWN % json.dumps(selector), timeout=30)
        except (harness.ScriptError, harness.CommandError):
            return None
    at, early = wait_until(watched, 60, 0.005, message="the first screen")
    painted, ran = wait_until(lambda: s.eval("main", FIRST_PAINT), 30, 0.02, message="first contentful paint")
    record = {"paint": painted / 1000.0 - started if painted >= ran else None,
              "screen": at / 1000.0 - started, "early": early}
    if pages:
        record["pages"] = {
            label: tuple(ms / 1000.0 - started
                         for ms in wait_until(lambda label=label: s.eval(label, PAGE_TIMES), 30, 0.02,
                                              message=f"the {label} page loaded"))
            for label in ("main",) + SMALL_WINDOWS}
    return record


def start_minimal(s, program, mode=""):
    """Starts the minimal program in session `s`; returns (process, seconds from exec to its first
    contentful paint, seconds from exec to when its page began loading). Without a mode it has quit
    by then."""
    # The renderer settings the program itself makes at start.
    env = dict(s.env, WEBKIT_DMABUF_RENDERER_FORCE_SHM="1", WEBKIT_SKIA_ENABLE_CPU_RENDERING="1")
    started = time.time()
    proc = subprocess.Popen([program] + ([mode] if mode else []), env=env, stdout=subprocess.PIPE, text=True,
                            start_new_session=True)
    line = proc.stdout.readline()
    if not mode:
        proc.wait(60)
    paint, began = (float(ms) / 1000.0 - started for ms in line.split())
    return proc, paint, began


def stop_minimal(proc):
    proc.terminate()
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def process_tree(root_pid):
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


def memory_by_process(pids):
    """{process name: (PSS MiB, private MiB, allocated MiB)}, processes of one name summed. Private
    memory counts the library pages only this process has (their relocated data, say); allocated
    memory is the private memory of mappings without a file (the heap, the script engine's, the
    pages' own): what the program's pages cost beyond the engine's code."""
    out = {}
    for pid in pids:
        try:
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
            pss = private = allocated = 0
            in_file = False
            with open(f"/proc/{pid}/smaps") as f:
                for line in f:
                    key, _, rest = line.partition(":")
                    if " " in key or "-" in key:  # a mapping's first line: range, mode, offset, device, inode, path
                        fields = line.split()
                        in_file = len(fields) > 5 and fields[5].startswith("/")
                        continue
                    if key == "Pss":
                        pss += int(rest.split()[0])
                    elif key in ("Private_Clean", "Private_Dirty"):
                        private += int(rest.split()[0])
                        if not in_file:
                            allocated += int(rest.split()[0])
        except OSError:
            continue
        totals = out.get(name, (0.0, 0.0, 0.0))
        out[name] = tuple(t + kib / 1024.0 for t, kib in zip(totals, (pss, private, allocated)))
    return out


def cpu_ns(pids):
    """{thread: CPU time so far in nanoseconds} of every thread of the processes."""
    out = {}
    for pid in pids:
        for stat in glob.glob(f"/proc/{pid}/task/*/schedstat"):
            try:
                with open(stat) as f:
                    out[stat] = int(f.read().split()[0])
            except (OSError, ValueError, IndexError):
                continue
    return out


def idle_cpu_percent(root_pid, seconds):
    """Share of one core the process tree used over `seconds` of doing nothing: the threads alive
    at the end, each from the start (or from its own start)."""
    before, at = cpu_ns(process_tree(root_pid)), time.monotonic()
    time.sleep(seconds)
    after = cpu_ns(process_tree(root_pid))
    used = sum(ns - before.get(thread, 0) for thread, ns in after.items())
    return used / ((time.monotonic() - at) * 1e9) * 100.0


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


def machine_load():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]
