"""The web UI's engine check: its reading of npm's ranges, of a lock's platform fields, and what it
says about a lock with a package Node.js 18.20 cannot install.

    python3 tests/setup/test_ui_engines.py
"""

import io
import json
import os
import sys
import tempfile
import unittest
from contextlib import redirect_stderr

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import check_ui_engines as check  # noqa: E402


class RangeReadingTest(unittest.TestCase):
    def test_satisfies(self):
        cases = [
            # range, version, held
            (">= 10", "18.20.0", True),
            (">= 20", "18.20.0", False),
            (">=v12.22.7", "12.22.7", True),
            (">=6.0", "6.0.0", True),
            (">18", "18.20.0", False),
            (">18.19", "18.20.0", True),
            (">18.20.0", "18.20.0", False),
            ("<18.20", "18.19.9", True),
            ("<18.20", "18.20.0", False),
            ("<=18.20", "18.20.9", True),
            ("<=18", "19.0.0", False),
            ("=18.20.0", "18.20.0", True),
            ("18.20.0", "18.20.1", False),
            ("18.x", "18.20.4", True),
            ("18.19.x", "18.20.0", False),
            ("18.*", "19.0.0", False),
            ("*", "18.20.0", True),
            ("", "18.20.0", True),
            ("x", "0.0.1", True),
            ("~18.19", "18.19.5", True),
            ("~18.19", "18.20.0", False),
            ("~ 18", "18.99.0", True),
            ("~>1.2.3", "1.2.9", True),
            ("~1.2.3", "1.3.0", False),
            ("^18.0.0", "18.20.0", True),
            ("^ 18.0.0", "19.0.0", False),
            ("^0.2", "0.2.9", True),
            ("^0.2", "0.3.0", False),
            ("^0.0.3", "0.0.4", False),
            ("^0.0", "0.0.9", True),
            ("^18.0.0 || >=20.0.0", "19.9.0", False),
            ("^18.0.0 || >=20.0.0", "20.0.0", True),
            ("^20.19.0 || ^22.13.0 || >=23.5.0", "18.20.0", False),
            ("^20.19.0 || ^22.13.0 || >=23.5.0", "22.12.0", False),
            ("^20.19.0 || ^22.13.0 || >=23.5.0", "23.5.0", True),
            ("^10 || ^12 || ^13.7 || ^14 || >=15.0.1", "13.6.9", False),
            ("^10 || ^12 || ^13.7 || ^14 || >=15.0.1", "15.0.0", False),
            ("^10 || ^12 || ^13.7 || ^14 || >=15.0.1", "18.20.0", True),
            (">=14.18 <19", "18.20.0", True),
            (">=14.18 <18", "18.20.0", False),
            ("14 - 18", "18.20.0", True),
            ("14 - 18.19", "18.20.0", False),
            ("18.20.1 - 20", "18.20.0", False),
            ("* - 18.20.0", "18.20.0", True),
            # A release sits above its prereleases; a prerelease only matches ranges naming one.
            (">=18.20.0-rc.1", "18.20.0", True),
            ("^1.2.0", "1.2.3-beta", False),
            ("^1.2.3-alpha", "1.2.3-beta", True),
            ("<18.20.0", "18.20.0-rc.1", False),
        ]
        for range_text, version, held in cases:
            with self.subTest(range=range_text, version=version):
                self.assertEqual(check.satisfies(version, range_text), held)

    def test_unreadable_ranges(self):
        for range_text in ("node 18", ">= >= 18", "18.20.0.1", "^18 - 20", "latest"):
            with self.subTest(range_text), self.assertRaises(check.RangeError):
                check.satisfies("18.20.0", range_text)

    def test_prerelease_order(self):
        ordered = ["1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2",
                   "1.0.0-beta.11", "1.0.0-rc.1", "1.0.0", "1.0.1", "1.1.0", "2.0.0"]
        versions = [check.parse_version(v) for v in ordered]
        for lower, higher in zip(versions, versions[1:]):
            with self.subTest(lower=lower, higher=higher):
                self.assertEqual(check.compare(lower, higher), -1)
                self.assertEqual(check.compare(higher, lower), 1)

    def test_min_version(self):
        cases = [
            (">=18.20", "18.20.0"),
            (">= 18.20.4", "18.20.4"),
            ("^20 || ^18.20", "18.20.0"),
            (">18.19.1", "18.19.2"),
            ("18.20 - 22", "18.20.0"),
            ("*", "0.0.0"),
            ("<18", "0.0.0"),
            (">18.0.0-rc.1 <19", "18.0.0-rc.1.0"),
            (">=20 <18", None),
        ]
        for range_text, lowest in cases:
            with self.subTest(range_text):
                found = check.min_version(range_text)
                self.assertEqual(found and check.format_version(found), lowest)


def entry(version="1.0.0", node=None, **fields):
    e = {"version": version, **fields}
    if node is not None:
        e["engines"] = {"node": node}
    return e


class LockTest(unittest.TestCase):
    # Every package here needs Node.js 20 or more; which of them the check names shows what it
    # counts as installed on Linux x64 with glibc.
    LOCK = {"lockfileVersion": 3, "packages": {
        "": {"name": "ui", "engines": {"node": ">= 99"}},
        "node_modules/plain": entry(node=">= 20", dev=True),
        "node_modules/no-engines": entry(),
        "node_modules/old-style": entry(engines=[">= 20"]),
        "node_modules/npm-only": entry(engines={"npm": ">= 99"}),
        "node_modules/fine": entry(node=">= 10"),
        "node_modules/unreadable": entry(node="node 20"),
        "node_modules/native-linux-x64-gnu": entry(node=">= 20", os=["linux"], cpu=["x64"], libc=["glibc"],
                                                   optional=True, dev=True),
        "node_modules/native-linux-x64-musl": entry(node=">= 20", os=["linux"], cpu=["x64"], libc=["musl"],
                                                    optional=True),
        "node_modules/native-linux-arm64-gnu": entry(node=">= 20", os=["linux"], cpu=["arm64"], libc=["glibc"],
                                                     optional=True),
        "node_modules/native-darwin": entry(node=">= 20", os=["darwin"], optional=True),
        "node_modules/native-darwin/node_modules/inside": entry(node=">= 20"),
        "node_modules/wasm": entry(node=">= 20", cpu=["wasm32"], optional=True),
        "node_modules/not-windows": entry(node=">= 20", os=["!win32"]),
        "node_modules/not-linux": entry(node=">= 20", os=["!linux"]),
        "node_modules/any-cpu": entry(node=">= 20", cpu="any"),
        "node_modules/@scope/pkg": entry("2.0.0", node="^20.19.0 || >=22"),
        "node_modules/@scope/pkg/node_modules/nested": entry(node=">= 20"),
        "node_modules/linked": {"resolved": "packages/linked", "link": True, "engines": {"node": ">= 20"}},
    }}

    def test_offenders(self):
        self.assertEqual(check.offenders(self.LOCK, check.parse_version("18.20.0")), [
            "@scope/pkg@2.0.0 needs node '^20.19.0 || >=22'",
            "nested@1.0.0 needs node '>= 20'",
            "any-cpu@1.0.0 needs node '>= 20'",
            "native-linux-x64-gnu@1.0.0 needs node '>= 20'",
            "not-windows@1.0.0 needs node '>= 20'",
            "plain@1.0.0 needs node '>= 20'",
            "unreadable@1.0.0 needs node 'node 20'",
        ])
        self.assertEqual(check.offenders(self.LOCK, check.parse_version("22.0.0")),
                         ["unreadable@1.0.0 needs node 'node 20'"])

    def run_main(self, promised, lock):
        tmp = tempfile.mkdtemp(prefix="engines-test-")
        package, lock_path = os.path.join(tmp, "package.json"), os.path.join(tmp, "package-lock.json")
        with open(package, "w") as f:
            json.dump({"engines": {"node": promised}} if promised else {}, f)
        with open(lock_path, "w") as f:
            json.dump(lock, f)
        err = io.StringIO()
        with redirect_stderr(err):
            status = check.main(["check", package, lock_path])
        return status, err.getvalue()

    def test_main(self):
        needs_18_20_4 = {"packages": {"node_modules/a": entry("3.1.0", node=">=18.20.4")}}
        cases = [
            # promised range, lock, status, said
            (">=18.20", {"packages": {"node_modules/a": entry(node=">=18")}}, 0, ""),
            # The lowest version promised counts, not the one running the check.
            (">=18.20", needs_18_20_4, 1, "exclude Node.js 18.20.0, the lowest"),
            (">=18.20", needs_18_20_4, 1, "  a@3.1.0 needs node '>=18.20.4'"),
            (">=18.20.4", needs_18_20_4, 0, ""),
            (None, needs_18_20_4, 1, "no engines.node to check against"),
            (">=20 <18", needs_18_20_4, 1, "engines.node '>=20 <18' holds no version"),
            ("eighteen", needs_18_20_4, 1, "engines.node 'eighteen' holds no version"),
        ]
        for promised, lock, status, said in cases:
            with self.subTest(promised=promised, said=said):
                code, err = self.run_main(promised, lock)
                self.assertEqual(code, status, err)
                self.assertIn(said, err)
                if status == 0:
                    self.assertEqual(err, "")


if __name__ == "__main__":
    unittest.main()
