#!/usr/bin/env python3
"""Fails when a package the web UI's build installs on Linux x64 (glibc) would not run on the
lowest Node.js that ui/package.json promises.

npm skips an optional package whose `engines.node` excludes the running Node.js, whatever
--force or engine-strict say, and a native binary skipped so breaks the build only later. So
every package of the lock that npm installs here (optional and dev ones included; os, cpu and
libc honoured) must declare a range holding that version, or none. Reads the lock alone, no
node_modules.

    python3 scripts/check_ui_engines.py [ui/package.json [ui/package-lock.json]]
"""
import json
import os
import re
import sys
from functools import cmp_to_key

PLATFORM = {"os": "linux", "cpu": "x64", "libc": "glibc"}

# ---- npm's semver ranges ----

NUMBER_OR_X = r"(?:0|[1-9]\d*|[xX*])"
IDENT = r"[0-9A-Za-z-]+"
PARTIAL = (rf"[v=\s]*({NUMBER_OR_X})(?:\.({NUMBER_OR_X})(?:\.({NUMBER_OR_X})"
           rf"(?:-?({IDENT}(?:\.{IDENT})*))?(?:\+{IDENT}(?:\.{IDENT})*)?)?)?")
COMPARATOR = re.compile(rf"^(<=|>=|<|>|=|~>|~|\^)?{PARTIAL}$")
HYPHEN = re.compile(rf"^\s*{PARTIAL}\s+-\s+{PARTIAL}\s*$")
# Spaces after an operator belong to it (">= 10" is ">=10").
OPERATOR_SPACE = re.compile(r"(<=|>=|<|>|=|~>|~|\^)\s+")


class RangeError(ValueError):
    pass


def is_x(part):
    return part in ("x", "X", "*")


def parse_version(text):
    """"18.20.4" or "1.0.0-rc.1" -> (18, 20, 4, prerelease identifiers)."""
    m = re.fullmatch(rf"\s*v?(\d+)\.(\d+)\.(\d+)(?:-({IDENT}(?:\.{IDENT})*))?(?:\+{IDENT}(?:\.{IDENT})*)?\s*", text)
    if not m:
        raise RangeError(f"not a version: {text!r}")
    return (int(m[1]), int(m[2]), int(m[3]), tuple(m[4].split(".")) if m[4] else ())


def format_version(v):
    return ".".join(map(str, v[:3])) + ("-" + ".".join(v[3]) if v[3] else "")


def compare(a, b):
    if a[:3] != b[:3]:
        return -1 if a[:3] < b[:3] else 1
    pa, pb = a[3], b[3]
    if pa == pb:
        return 0
    if not pa or not pb:  # a release is above its prereleases
        return 1 if not pa else -1
    for x, y in zip(pa, pb):
        if x == y:
            continue
        if x.isdigit() and y.isdigit():
            return -1 if int(x) < int(y) else 1
        if x.isdigit() != y.isdigit():  # numeric identifiers sort first
            return -1 if x.isdigit() else 1
        return -1 if x < y else 1
    return -1 if len(pa) < len(pb) else 1


PRE0 = ("0",)  # "-0": below every prerelease of that version


def desugar(op, major, minor, patch, pre):
    """One comparator token as a list of plain (op, version) comparators; [] matches anything."""
    def num(x):
        return None if x is None or is_x(x) else int(x)

    M, m, p = num(major), num(minor), num(patch)
    # After an x the rest is x too: "1.x.3" is "1.x".
    if M is None:
        m = None
    if m is None:
        p = None
    pre = tuple(pre.split(".")) if pre and p is not None else ()
    if op in ("~", "~>"):
        if M is None:
            return []
        if m is None:
            return [(">=", (M, 0, 0, ())), ("<", (M + 1, 0, 0, PRE0))]
        return [(">=", (M, m, p or 0, pre)), ("<", (M, m + 1, 0, PRE0))]
    if op == "^":
        if M is None:
            return []
        if m is None:
            return [(">=", (M, 0, 0, ())), ("<", (M + 1, 0, 0, PRE0))]
        if p is None:
            upper = (M + 1, 0, 0, PRE0) if M else (0, m + 1, 0, PRE0)
            return [(">=", (M, m, 0, ())), ("<", upper)]
        if M:
            upper = (M + 1, 0, 0, PRE0)
        elif m:
            upper = (0, m + 1, 0, PRE0)
        else:
            upper = (0, 0, p + 1, PRE0)
        return [(">=", (M, m, p, pre)), ("<", upper)]
    op = op or "="
    if M is None:  # "*", "x", ">=*": anything; "<*", ">*": nothing
        return [("<", (0, 0, 0, PRE0))] if op in ("<", ">") else []
    if p is not None:
        return [(op, (M, m, p, pre))]
    # An x-range: "1", "1.2", ">1.2", "<=1"...
    low = (M, m or 0, 0, ())
    next_up = (M + 1, 0, 0, PRE0) if m is None else (M, m + 1, 0, PRE0)
    if op == "=":
        return [(">=", low), ("<", next_up)]
    if op == ">":
        return [(">=", next_up[:3] + ((),))]
    if op == ">=":
        return [(">=", low)]
    if op == "<":
        return [("<", low[:3] + (PRE0,))]
    return [("<", next_up)]  # "<="


def number_after_x(parts):
    """npm refuses "1.x.3" as a comparator of its own (not in a hyphen range, nor after ~ or ^)."""
    seen_x = False
    for part in parts:
        if is_x(part):
            seen_x = True
        elif part is not None and seen_x:
            return True
    return False


def parse_range(text):
    """npm's range grammar -> a list of comparator sets (lists); a version must meet every
    comparator of one set."""
    sets = []
    for part in text.split("||"):
        hyphen = HYPHEN.match(part)
        if hyphen:
            a, b = hyphen.groups()[:4], hyphen.groups()[4:]
            low = [] if is_x(a[0]) else desugar(">=", *a)
            high = desugar("<=", *b)
            sets.append(low + high)
            continue
        comparators = []
        for token in OPERATOR_SPACE.sub(r"\1", part.strip()).split():
            m = COMPARATOR.match(token)
            if not m or (m[1] not in ("~", "~>", "^") and number_after_x(m.groups()[1:4])):
                raise RangeError(f"not a range: {text!r}")
            comparators += desugar(*m.groups())
        sets.append(comparators)
    return sets


def meets(version, op, bound):
    c = compare(version, bound)
    return {"<": c < 0, "<=": c <= 0, ">": c > 0, ">=": c >= 0, "=": c == 0}[op]


def holds(version, comparators):
    if not all(meets(version, op, bound) for op, bound in comparators):
        return False
    # A prerelease only matches a set that names a prerelease of the same version.
    return not version[3] or any(b[3] and b[:3] == version[:3] for _, b in comparators)


def satisfies(version, range_text):
    v = parse_version(version) if isinstance(version, str) else version
    return any(holds(v, comparators) for comparators in parse_range(range_text))


def min_version(range_text):
    """The lowest version the range holds, or None; 0.0.0 when it holds that, as npm says."""
    if satisfies((0, 0, 0, ()), range_text):
        return (0, 0, 0, ())
    lowest = None
    for comparators in parse_range(range_text):
        bounds = []
        for op, bound in comparators:
            if op == ">":
                bounds.append(bound[:3] + (bound[3] + ("0",),) if bound[3] else (bound[0], bound[1], bound[2] + 1, ()))
            elif op in (">=", "="):
                bounds.append(bound)
        candidates = [max(bounds, key=cmp_to_key(compare))] if bounds else [(0, 0, 0, ()), (0, 0, 0, PRE0)]
        for v in candidates:
            if holds(v, comparators) and (lowest is None or compare(v, lowest) < 0):
                lowest = v
                break
    return lowest


# ---- the lock ----

def platform_allows(entry):
    """npm's own reading of os, cpu and libc: "!x" excludes x; otherwise a list names what it
    allows; libc applies to Linux alone."""
    for field, value in PLATFORM.items():
        allowed = entry.get(field)
        if isinstance(allowed, str):
            allowed = [allowed]
        if not allowed:
            continue
        if "!" + value in allowed:
            return False
        positive = [a for a in allowed if not a.startswith("!")]
        if positive and value not in positive and "any" not in positive:
            return False
    return True


def installed(lock):
    """Path -> entry for what npm puts in place on this platform: an entry is skipped when its
    platform fields exclude this one, and so is everything nested in it."""
    packages = lock.get("packages", {})
    skipped, kept = set(), {}
    for path in sorted(packages, key=len):
        entry = packages[path]
        if not path or entry.get("link"):
            continue
        parent = path.rsplit("/node_modules/", 1)[0] if "/node_modules/" in path else ""
        if parent in skipped or not platform_allows(entry):
            skipped.add(path)
            continue
        kept[path] = entry
    return kept


def offenders(lock, node_version):
    """Lines naming each installed package whose engines.node does not hold node_version."""
    found = []
    for path, entry in sorted(installed(lock).items()):
        engines = entry.get("engines")
        wanted = engines.get("node") if isinstance(engines, dict) else None
        if not isinstance(wanted, str):
            continue
        name = path.rsplit("node_modules/", 1)[-1]
        try:
            ok = satisfies(node_version, wanted)
        except RangeError:
            ok = False  # npm reads a range it cannot parse as matching nothing
        if not ok:
            found.append(f"{name}@{entry.get('version', '?')} needs node {wanted!r}")
    return found


def main(argv):
    ui = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "ui")
    package_path = argv[1] if len(argv) > 1 else os.path.join(ui, "package.json")
    lock_path = argv[2] if len(argv) > 2 else os.path.join(ui, "package-lock.json")
    with open(package_path) as f:
        promised = (json.load(f).get("engines") or {}).get("node")
    if not promised:
        print(f"{package_path}: no engines.node to check against", file=sys.stderr)
        return 1
    try:
        lowest = min_version(promised)
    except RangeError:
        lowest = None
    if lowest is None:
        print(f"{package_path}: engines.node {promised!r} holds no version", file=sys.stderr)
        return 1
    with open(lock_path) as f:
        found = offenders(json.load(f), lowest)
    if found:
        print(f"{lock_path}: {len(found)} package(s) that npm installs on Linux x64 exclude Node.js "
              f"{format_version(lowest)}, the lowest {package_path} promises ({promised!r}):", file=sys.stderr)
        for line in found:
            print("  " + line, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
