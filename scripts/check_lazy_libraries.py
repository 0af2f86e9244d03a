#!/usr/bin/env python3
"""Checks that the program loads none of the libraries it opens on first use when it starts: each
one it links sits in the search list of every symbol the web engine's libraries bind at start, and
slows the start down (src/base/lazy_library.h).

    check_lazy_libraries.py PROGRAM NAME...   (NAME as the linker takes it: pulse, Xtst, ...)
"""

import os
import re
import subprocess
import sys


def loaded_at_start(program):
    """The file names of the shared libraries the dynamic loader maps for the program."""
    listing = subprocess.run(["ldd", program], capture_output=True, text=True, check=True).stdout
    return {os.path.basename(line.split()[0]) for line in listing.splitlines() if line.strip()}


def main():
    program, names = sys.argv[1], sys.argv[2:]
    if not names:
        sys.exit("no library names given")
    loaded = loaded_at_start(program)
    found = sorted(f for f in loaded for name in names if re.fullmatch(rf"lib{re.escape(name)}\.so(\.\d+)*", f))
    if found:
        sys.exit(f"{program} loads at its start what it should open on first use: {', '.join(found)}")
    print(f"{program} opens {len(names)} libraries on first use; it loads {len(loaded)} at its start")


if __name__ == "__main__":
    main()
