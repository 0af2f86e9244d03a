"""Runs the end-to-end test files side by side, each file's tests in order in one process of its
own, and prints each file's output whole when it ends, then every file's time and one closing
count. Every session is isolated (its own display number, D-Bus, audio server and home), and each
file runs in a network namespace of its own where this user may make one, so the stand-in's fixed
ports never meet another file's.

    python3 run_files.py [--jobs N]      every test_*.py here, N at a time (default: cores / 2)
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def can_unshare():
    if not shutil.which("unshare"):
        return False
    return subprocess.run(["unshare", "-n", "true"], capture_output=True).returncode == 0


def command_for(module, own_namespace):
    run = [sys.executable, "-m", "unittest", "-v", module]
    if not own_namespace:
        return run
    return ["unshare", "-n", "sh", "-c", 'ip link set lo up 2>/dev/null || true; exec "$@"', "e2e"] + run


def counts(output):
    """Tests run, failed (failures and errors) and skipped, from unittest's closing lines."""
    ran = re.findall(r"^Ran (\d+) tests? in", output, re.M)
    verdicts = re.findall(r"^(?:OK|FAILED)(?: \((.*)\))?$", output, re.M)
    detail = verdicts[-1] if verdicts else ""
    failed = sum(int(n) for n in re.findall(r"(?:failures|errors|unexpected successes)=(\d+)", detail))
    skipped = sum(int(n) for n in re.findall(r"skipped=(\d+)", detail))
    return (int(ran[-1]) if ran else 0), failed, skipped


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2))
    args = parser.parse_args()

    # Longest files first, so the last to start are the short ones; a file's size is a fair guess.
    files = sorted(glob.glob(os.path.join(HERE, "test_*.py")), key=os.path.getsize, reverse=True)
    modules = [os.path.splitext(os.path.basename(f))[0] for f in files]
    own_namespace = not os.environ.get("VUMO_E2E_NETNS") and can_unshare()
    env = dict(os.environ)
    if own_namespace:
        env["VUMO_E2E_NETNS"] = "1"

    pending = list(modules)
    results = {}
    lock = threading.Lock()
    started = time.monotonic()

    def worker():
        while True:
            with lock:
                if not pending:
                    return
                module = pending.pop(0)
            with tempfile.TemporaryFile(mode="w+") as out:
                begin = time.monotonic()
                code = subprocess.run(command_for(module, own_namespace), cwd=HERE, env=env, stdout=out,
                                      stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL).returncode
                seconds = time.monotonic() - begin
                out.seek(0)
                output = out.read()
            with lock:
                results[module] = (code, seconds, output)
                sys.stdout.write(f"\n===== {module} ({seconds:.0f} s, exit {code}) =====\n{output}")
                sys.stdout.flush()

    threads = [threading.Thread(target=worker) for _ in range(max(1, args.jobs))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()

    print(f"\n===== end-to-end files ({args.jobs} at a time, {time.monotonic() - started:.0f} s in all) =====")
    passed = failed = skipped = 0
    bad = []
    for module in sorted(results, key=lambda m: -results[m][1]):
        code, seconds, output = results[module]
        total, fails, skips = counts(output)
        if code != 0 and fails == 0:
            fails = max(1, total)  # the file did not get as far as its closing lines
        passed += total - fails - skips
        failed += fails
        skipped += skips
        if code != 0:
            bad.append(module)
        print(f"{seconds:7.1f} s  {'ok  ' if code == 0 else 'FAIL'}  {module}  ({total} tests)")
    if bad:
        print("failed files: " + ", ".join(bad))
    print(f"e2e: {passed} passed, {failed} failed, {skipped} skipped")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
