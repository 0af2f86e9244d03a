"""The set-up script against stand-ins for the package tools, as a fresh machine meets it.

Each case runs a copy of scripts/setup.sh with a PATH that holds only stand-ins for dpkg-query,
apt-get, apt-cache, sudo, id, node and npm, plus the few ordinary tools the script uses. The
stand-ins log what they were asked; nothing is installed for real.

    python3 tests/setup/test_setup.py
"""

import os
import re
import shutil
import stat
import subprocess
import tempfile
import textwrap
import unittest
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SCRIPT = os.path.join(ROOT, "scripts", "setup.sh")

# What the script may use besides the stand-ins.
TOOLS = ["bash", "env", "awk", "sed", "sort", "head", "dirname", "mkdir", "touch", "cat", "rm"]


def declared_packages():
    """The PACKAGES array of the script itself, so the cases follow the list as it grows."""
    with open(SCRIPT) as f:
        text = f.read()
    body = re.search(r"^PACKAGES=\((.*?)^\)", text, re.S | re.M).group(1)
    return [w for line in body.splitlines() for w in line.split("#")[0].split()]


STUBS = {
    # Prints each known package in the format asked for and, as the real one does, exits 1 when
    # any name is unknown to dpkg.
    "dpkg-query": r"""
        echo "dpkg-query $*" >>"$LOG"
        # Read once, first line per name winning, in the shell itself: a grep for each of the
        # script's packages made the cases slow on a busy machine.
        declare -A known=()
        if [ -e "$STATE/dpkg" ]; then
          while IFS='|' read -r name abbrev version; do
            [ -n "${known[$name]+set}" ] || known[$name]="$abbrev|$version"
          done <"$STATE/dpkg"
        fi
        format='${Package}\n'
        status=0
        for p in "$@"; do
          case $p in -f=*) format=${p#-f=}; continue ;; -*) continue ;; esac
          if [ -z "${known[$p]+set}" ]; then echo "dpkg-query: no packages found matching $p" >&2; status=1; continue; fi
          IFS='|' read -r abbrev version <<<"${known[$p]}"
          out=${format//'${db:Status-Abbrev}'/$abbrev}
          out=${out//'${Package}'/$p}
          printf '%b' "${out//'${Version}'/$version}"
        done
        exit $status
    """,
    "apt-cache": r"""
        echo "apt-cache $*" >>"$LOG"
        [ "$*" = "policy nodejs" ] || exit 100
        echo "nodejs:"
        echo "  Candidate: $(cat "$STATE/nodejs-candidate" 2>/dev/null || echo '(none)')"
    """,
    "apt-get": r"""
        echo "apt-get[uid=$(id -u) DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-}] $*" >>"$LOG"
        [ "$(id -u)" -eq 0 ] || { echo "E: not root" >&2; exit 100; }
        case " $* " in *" install "*) [ -e "$STATE/apt-install-fails" ] && { echo "E: broken" >&2; exit 100; } ;; esac
        case " $* " in *" update "*) [ -e "$STATE/apt-update-fails" ] && { echo "E: no lists" >&2; exit 100; } ;; esac
        # Installing Debian's nodejs brings node and npm.
        case " $* " in *" nodejs "*) cp "$STATE/node.stub" "$BIN/node"; cp "$STATE/npm.stub" "$BIN/npm" ;; esac
        exit 0
    """,
    "sudo": r"""
        echo "sudo $*" >>"$LOG"
        export FAKE_UID=0
        # sudo resets the environment: only what it is told on its command line gets through.
        exec env -i PATH="$PATH" LOG="$LOG" STATE="$STATE" BIN="$BIN" FAKE_UID=0 "$@"
    """,
    "id": r"""
        [ "$1" = "-u" ] && { echo "${FAKE_UID:-0}"; exit 0; }
        exit 1
    """,
}
NODE_STUB = r"""
    echo "node $*" >>"$LOG"
    echo "${FAKE_NODE_VERSION:-20.20.2}"
"""
NPM_STUB = r"""
    echo "npm $* (in $(basename "$PWD"))" >>"$LOG"
    [ -e "$STATE/npm-fails" ] && { echo "npm ERR! network" >&2; exit 1; }
    exit 0
"""


class SetupScriptTest(unittest.TestCase):
    @staticmethod
    def run_setup(installed=(), uid=0, sudo=True, node="20.20.2", fails=(), nodejs=None, candidate=None):
        """Runs the script; returns (status, output, log lines, whether it asked for a new
        configuration). nodejs: the version of an installed nodejs package; candidate: the one apt
        offers."""
        with tempfile.TemporaryDirectory(prefix="setup-test-") as tmp:
            return SetupScriptTest.run_setup_in(tmp, installed, uid, sudo, node, fails, nodejs, candidate)

    @staticmethod
    def run_setup_in(tmp, installed, uid, sudo, node, fails, nodejs, candidate):
        repo, bin_dir, state = (os.path.join(tmp, d) for d in ("repo", "bin", "state"))
        for d in (os.path.join(repo, "scripts"), os.path.join(repo, "ui"), bin_dir, state):
            os.makedirs(d)
        shutil.copy(SCRIPT, os.path.join(repo, "scripts", "setup.sh"))
        for f in ("package.json", "package-lock.json"):
            shutil.copy(os.path.join(ROOT, "ui", f), os.path.join(repo, "ui", f))

        def write(path, body):
            with open(path, "w") as out:
                out.write("#!" + shutil.which("bash") + "\n" + textwrap.dedent(body))
            os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)

        for name, body in STUBS.items():
            if name == "sudo" and not sudo:
                continue
            write(os.path.join(bin_dir, name), body)
        write(os.path.join(state, "node.stub"), NODE_STUB)
        write(os.path.join(state, "npm.stub"), NPM_STUB)
        if node:
            shutil.copy(os.path.join(state, "node.stub"), os.path.join(bin_dir, "node"))
            shutil.copy(os.path.join(state, "npm.stub"), os.path.join(bin_dir, "npm"))
        for tool in TOOLS + ["cp", "basename"]:
            os.symlink(shutil.which(tool), os.path.join(bin_dir, tool))
        with open(os.path.join(state, "dpkg"), "w") as out:
            for entry in installed:
                name, _, abbrev = entry.partition(":")
                out.write(f"{name}|{abbrev or 'ii '}|1.0-1\n")
            if nodejs:
                out.write(f"nodejs|ii |{nodejs}\n")
        if candidate:
            with open(os.path.join(state, "nodejs-candidate"), "w") as out:
                out.write(candidate)
        for f in fails:
            open(os.path.join(state, f), "w").close()

        log = os.path.join(tmp, "log")
        env = {"PATH": bin_dir, "LOG": log, "STATE": state, "BIN": bin_dir, "FAKE_UID": str(uid),
               "HOME": tmp, "FAKE_NODE_VERSION": node or ""}
        proc = subprocess.run([shutil.which("bash"), os.path.join(repo, "scripts", "setup.sh")], env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60)
        lines = []
        if os.path.exists(log):
            with open(log) as f:
                lines = f.read().splitlines()
        reconfigure = os.path.exists(os.path.join(repo, "build", ".reconfigure"))
        return proc.returncode, proc.stdout, lines, reconfigure

    @staticmethod
    def asked_to_install(lines):
        installs = [l for l in lines if l.startswith("apt-get") and " install " in l]
        return installs[0].split(" --no-install-recommends ")[1].split() if installs else None

    def test_cases(self):
        every = declared_packages()
        some = every[: len(every) // 2]
        held = [p + (":hi " if p == "cmake" else "") for p in every]
        debian_18_19, debian_18_20 = "18.19.0+dfsg-6~deb12u2", "18.20.4+dfsg-1~deb12u3"

        def too_old(version):
            return f"setup: Node.js {version} is too old for the web UI: it needs >=18.20 (ui/package.json)\n"

        cases = [
            # name, run arguments, status, packages asked for (None: no install), output wanted
            ("nothing installed", dict(), 0, every, "Installing: "),
            ("everything installed", dict(installed=every), 0, None, ""),
            ("some installed", dict(installed=some), 0, every[len(some):], "Installing: "),
            ("a held package counts as installed", dict(installed=held), 0, None, ""),
            ("removed but not purged counts as missing", dict(installed=[p + (":rc " if p == "git" else "") for p in every]),
             0, ["git"], "Installing: git"),
            ("no Node.js brings Debian's", dict(installed=every, node=None), 0, ["nodejs", "npm"], "Installing: nodejs npm"),
            ("Debian 12's own Node.js", dict(installed=every, node="18.20.4"), 0, None, ""),
            ("a Node.js too old", dict(installed=every, node="16.20.2"), 1, None,
             too_old("16.20.2") + "setup: install Node.js 18.20 or newer from https://nodejs.org/en/download and run "
             "the command again\n"),
            # Upgrading the Debian package helps only when it is the node that runs.
            ("a Node.js too old beside a newer Debian one", dict(installed=every, node="16.20.2", nodejs=debian_18_20,
                                                                 candidate=debian_18_20), 1, None,
             too_old("16.20.2") + "setup: install Node.js 18.20 or newer from https://nodejs.org/en/download"),
            ("Debian's Node.js too old, a newer one in apt", dict(installed=every, node="18.19.0", nodejs=debian_18_19,
                                                                  candidate=debian_18_20), 1, None,
             too_old("18.19.0") + "setup: apt has nodejs 18.20.4+dfsg-1~deb12u3, which will do; upgrade to it, then "
             "run the command again:\n  apt-get install -y --only-upgrade nodejs\n"),
            ("the same for a normal user with sudo", dict(installed=every, node="18.19.0", nodejs=debian_18_19,
                                                          candidate=debian_18_20, uid=1000), 1, None,
             "run the command again:\n  sudo apt-get install -y --only-upgrade nodejs\n"),
            ("the same for a normal user without sudo", dict(installed=every, node="18.19.0", nodejs=debian_18_19,
                                                             candidate=debian_18_20, uid=1000, sudo=False), 1, None,
             "which will do; upgrade to it as root, then run the command again:\n"
             "  apt-get install -y --only-upgrade nodejs\n"),
            ("Debian's Node.js too old, nothing newer in apt", dict(installed=every, node="18.19.0", nodejs=debian_18_19,
                                                                    candidate=debian_18_19, uid=1000), 1, None,
             too_old("18.19.0") + "setup: apt has no nodejs that will do (candidate: 18.19.0+dfsg-6~deb12u2); if its "
             "package lists are old, refresh them and run the command again:\n  sudo apt-get update\n"
             "setup: otherwise install Node.js 18.20 or newer from https://nodejs.org/en/download and run the command "
             "again\n"),
            ("a normal user with sudo", dict(installed=some, uid=1000), 0, every[len(some):], "Installing: "),
            ("a normal user without sudo", dict(installed=some, uid=1000, sudo=False), 1, None,
             "apt-get update && apt-get install -y --no-install-recommends " + " ".join(every[len(some):])),
            ("a failing apt-get install", dict(fails=["apt-install-fails"]), 1, every, "setup: apt-get install failed"),
            ("a failing apt-get update", dict(fails=["apt-update-fails"]), 1, None, "setup: apt-get update failed"),
            ("a failing npm ci", dict(installed=every, fails=["npm-fails"]), 1, None, "setup: npm ci failed"),
        ]
        # Each case has a directory and stand-ins of its own, so they run side by side: one after
        # another they took a minute on a busy machine, mostly waiting to be scheduled.
        with ThreadPoolExecutor(max_workers=len(cases)) as pool:
            runs = list(pool.map(lambda case: self.run_setup(**case[1]), cases))
        for (name, kwargs, status, asked, said), (code, out, lines, reconfigure) in zip(cases, runs):
            with self.subTest(name):
                self.assertEqual(code, status, out + "\n".join(lines))
                self.assertEqual(self.asked_to_install(lines), asked, out)
                self.assertIn(said, out)
                if status != 0:
                    # One line names the failed step; nothing runs after it.
                    self.assertTrue(any(l.startswith("setup: ") for l in out.splitlines()), out)
                apt = [l for l in lines if l.startswith("apt-get")]
                for line in apt:
                    self.assertIn("[uid=0 DEBIAN_FRONTEND=noninteractive]", line)
                if kwargs.get("uid", 0) != 0 and apt:
                    self.assertTrue(any(l.startswith("sudo ") for l in lines), lines)
                self.assertEqual(reconfigure, asked is not None and status == 0, name)
                # Upgrades are said, never done.
                self.assertFalse([l for l in lines if "--only-upgrade" in l], name)
                ran_npm = any(l.startswith("npm ci") for l in lines)
                self.assertEqual(ran_npm, status == 0 or "npm" in said, name)


if __name__ == "__main__":
    unittest.main()
