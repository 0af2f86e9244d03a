"""Runs the end-to-end test files side by side, each file's tests in order in one process of its
own, and prints each file's output whole when it ends, then every file's time, the tests skipped
with their reasons and one closing count. Every session is isolated (its own display number, D-Bus,
audio server and home), and each file runs in network and mount namespaces of its own, so the
stand-in's fixed ports never meet another file's, nor those of a `make run` beside the tests. Root
makes them directly; any other user makes them inside a user namespace of its own, where it is
root of that namespace only (and so may bring up its loopback device and mount a tmpfs).

    python3 run_files.py [--jobs N]      every test_*.py here, N at a time (default: cores / 2)
    python3 run_files.py NAME...         the given unittest names, in order, in one process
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


# Brings the namespace's loopback device up, then runs the command given after it.
LOOPBACK_UP = 'ip link set lo up && exec "$@"'


def namespace_command():
    """The command prefix that runs a program in network and mount namespaces of its own with its
    loopback device up, or None where this user may make none (then every file shares the
    machine's network and the stand-in's fixed ports)."""
    if os.environ.get("VUMO_E2E_NETNS") or not shutil.which("unshare"):
        return None
    for flags in (["-n", "-m"], ["-r", "-n", "-m"]):
        prefix = ["unshare", *flags, "sh", "-c", LOOPBACK_UP, "e2e"]
        if subprocess.run(prefix + ["true"], capture_output=True).returncode == 0:
            return prefix
    return None


def skipped_with_reasons(output):
    """(test, reason) for each test the file skipped, from unittest's verbose lines."""
    return re.findall(r"^(\S+ \([^)]*\)).*?(?:\n.*?)? \.\.\. skipped '(.*)'$", output, re.M)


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
    parser.add_argument("names", nargs="*", help="unittest names to run in one process instead of every file")
    args = parser.parse_args()

    prefix = namespace_command() or []
    env = dict(os.environ)
    if prefix:
        env["VUMO_E2E_NETNS"] = "1"
    if args.names:
        return subprocess.run(prefix + [sys.executable, "-m", "unittest", "-v", *args.names], cwd=HERE,
                              env=env).returncode

    if not prefix and not os.environ.get("VUMO_E2E_NETNS"):
        # Side by side they would take each other's stand-in ports.
        print("no network namespace can be made here: the files run one at a time, on the machine's own "
              "network; a stand-in whose ports another program holds fails its test", flush=True)
        args.jobs = 1

    # Longest files first, so the last to start are the short ones; a file's size is a fair guess.
    files = sorted(glob.glob(os.path.join(HERE, "test_*.py")), key=os.path.getsize, reverse=True)
    modules = [os.path.splitext(os.path.basename(f))[0] for f in files]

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
                code = subprocess.run(prefix + [sys.executable, "-m", "unittest", "-v", module], cwd=HERE, env=env,
                                      stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL).returncode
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

    where = ("namespaces of their own" + (" in a user namespace" if "-r" in prefix else "")) if prefix else "one network"
    print(f"\n===== end-to-end files ({args.jobs} at a time, {where}, {time.monotonic() - started:.0f} s in all) =====")
    passed = failed = skipped = 0
    bad = []
    skipped_tests = []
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
        skipped_tests += [(module, test, reason) for test, reason in skipped_with_reasons(output)]
        print(f"{seconds:7.1f} s  {'ok  ' if code == 0 else 'FAIL'}  {module}  ({total} tests)")
    for module, test, reason in sorted(skipped_tests):
        print(f"skipped: {module}: {test}: {reason}")
    if bad:
        print("failed files: " + ", ".join(bad))
    print(f"e2e: {passed} passed, {failed} failed, {skipped} skipped")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
