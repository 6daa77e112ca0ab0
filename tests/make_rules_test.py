#!/usr/bin/env python3
"""A Make build tree in which no file has its rule in two targets' makefiles.

Make gives a target a copy of a custom command's rule when the command's output is among the
target's inputs in the same folder and nothing orders the two targets. Then two copies can run at
once under `make -j`: one archive rebuilt (removed, then written) while a program links it.

Usage: make_rules_test.py BUILD_DIR
"""

import os
import re
import sys

RULE = re.compile(r"^([^\s#:][^\s:]*):\s")


def outputs(build_make):
    """The files that a target's build.make has a rule for, apart from CMake's own."""
    found = set()
    with open(build_make, encoding="utf-8", errors="replace") as text:
        for line in text:
            m = RULE.match(line)
            if m and not m.group(1).startswith((".", "CMakeFiles/", "$(")) \
                    and m.group(1) != "cmake_force":
                found.add(m.group(1))
    return found


def main():
    build = sys.argv[1]
    owners = {}
    for folder, _, files in os.walk(build):
        if "build.make" in files and folder.endswith(".dir"):
            path = os.path.join(folder, "build.make")
            # Make runs every target's makefile from the top of the tree: the names are relative
            # to it.
            for output in outputs(path):
                owners.setdefault(os.path.normpath(output), []).append(path)
    twice = {o: p for o, p in owners.items() if len(p) > 1}
    for output, paths in sorted(twice.items()):
        print("%s: a rule in %s" % (output, ", ".join(sorted(paths))))
    if not owners:
        print("no target makefiles under %s" % build)
        return 1
    return 1 if twice else 0


if __name__ == "__main__":
    sys.exit(main())
