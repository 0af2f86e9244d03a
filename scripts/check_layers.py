#!/usr/bin/env python3
"""Fails when an include in src/ or config/ runs from a lower floor to a higher one.

Floors, bottom up: base, config, shell, platform, the window kit and the feature modules, lib,
main.cpp. A file may include its own floor and the floors below it, with further rules: the
platform layer includes nothing of the shell; a feature's commands.h is included only by lib/ and by
its own module; a feature (or the window kit) includes no other feature unless the README's Layout
names the pair ("`a` → `b`"); and the linux backends stay behind the platform's interfaces: only
the platform includes platform/linux headers, but for the backend record's builder, which lib/
includes once at start-up.
"""
import pathlib
import re
import sys

FLOORS = {"base": 1, "config": 2, "shell": 3, "platform": 4, "aux_window": 5, "lib": 6, "main.cpp": 7}
FEATURE = 5
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
# A pair of features the README names: "- `clipboard` → `surrounding_text`: ..."
NAMED_PAIR = re.compile(r"^\s*-\s*`(\w+)`\s*→\s*`(\w+)`", re.MULTILINE)
LINUX_BACKENDS = "platform/linux/backends.h"


def area_of(rel):
    """The area of a path relative to the repository root ("src/audio/x.cpp" -> "audio")."""
    parts = rel.split("/")
    if parts[0] == "config":
        return "config"
    if parts[0] == "src" and len(parts) >= 2:
        return parts[1]
    return None


def floor_of(area):
    return FLOORS.get(area, FEATURE)


def target_area(include, root):
    """The area an include names, or None for generated and outside headers."""
    first = include.split("/")[0]
    if first == "config":
        return "config"
    if "/" in include and (root / "src" / first).is_dir():
        return first
    return None


def named_pairs(root):
    """The feature pairs the README's Layout allows, as (includer, included)."""
    readme = root / "README.md"
    return set(NAMED_PAIR.findall(readme.read_text())) if readme.exists() else set()


def violations(root):
    found = []
    pairs = named_pairs(root)
    files = [p for d in ("src", "config") for p in sorted((root / d).rglob("*")) if p.suffix in (".h", ".cpp", ".c")]
    for path in files:
        rel = path.relative_to(root).as_posix()
        area = area_of(rel)
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            include = m.group(1)
            target = target_area(include, root)
            where = f"{rel}:{number}: includes {include}"
            if include.startswith("platform/linux/") and area != "platform":
                if not (area == "lib" and include == LINUX_BACKENDS):
                    found.append(f"{where}: the linux backends are the platform's own; use its interfaces")
                continue
            if target is None or target == area:
                continue
            if floor_of(target) > floor_of(area):
                found.append(f"{where}, a higher floor ({target} above {area})")
            elif area == "platform" and target == "shell":
                found.append(f"{where}: the platform layer includes nothing of the shell")
            elif include.endswith("/commands.h") and floor_of(target) == FEATURE and area != "lib":
                found.append(f"{where}: a feature's command header is for lib/ alone")
            elif floor_of(area) == FEATURE and floor_of(target) == FEATURE and target != "aux_window" \
                    and (area, target) not in pairs:
                found.append(f"{where}: a feature includes another only where the README names the pair")
    return found


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    found = violations(root)
    for v in found:
        print(v)
    if found:
        print(f"{len(found)} include(s) break the floors")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
