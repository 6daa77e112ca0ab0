#!/usr/bin/env python3
"""Every test program that starts an emulator carries the `dosbox` label.

The sanitizer phase of scripts/test.sh leaves the emulators' runs out with `ctest -LE dosbox`:
they take minutes, and no sanitizer sees inside DOSBox. A test program starts an emulator
through the DOSBox runner's library, kestrel_dosbox_run, so every kestrel_gtest() call that
links it must name the label.

Usage: labels_test.py SOURCE_DIR
"""

import os
import re
import sys
import unittest

TOP = None
RUNNER_LIBRARY = "kestrel_dosbox_run"
LABEL = "dosbox"
KEYWORDS = ("SOURCES", "LIBS", "LABELS")


def calls(text, function):
    """[(first argument, {keyword: [values]})] of each call of function in a CMake text."""
    text = re.sub(r"#[^\n]*", "", text)
    found = []
    for m in re.finditer(r"\b%s\s*\(" % re.escape(function), text):
        depth, at = 1, m.end()
        while depth and at < len(text):
            depth += {"(": 1, ")": -1}.get(text[at], 0)
            at += 1
        words = text[m.end():at - 1].split()
        if not words:
            continue
        groups, key = {}, None
        for word in words[1:]:
            if word in KEYWORDS:
                key = word
                groups.setdefault(key, [])
            elif key is not None:
                groups[key].append(word)
        found.append((words[0], groups))
    return found


def cmake_files():
    for here, dirs, names in os.walk(os.path.join(TOP, "tests")):
        dirs[:] = [d for d in dirs if d != "node_modules"]
        for name in names:
            if name == "CMakeLists.txt":
                yield os.path.join(here, name)


def unlabelled(text):
    """The test programs of a CMake text that link the runner's library without the label."""
    return [name for name, groups in calls(text, "kestrel_gtest")
            if RUNNER_LIBRARY in groups.get("LIBS", []) and LABEL not in groups.get("LABELS", [])]


class Labels(unittest.TestCase):
    def test_the_check_sees_a_missing_label(self):
        text = ("kestrel_gtest(a SOURCES a.cpp LIBS kestrel_dosbox_run x)  # LABELS dosbox\n"
                "kestrel_gtest(b SOURCES b.cpp\n  LIBS kestrel_dosbox_run LABELS dosbox)\n"
                "kestrel_gtest(c SOURCES c.cpp LIBS y)\n")
        self.assertEqual(unlabelled(text), ["a"])

    def test_every_emulator_test_carries_the_label(self):
        files = list(cmake_files())
        self.assertTrue(files)
        runners = 0
        for path in files:
            with open(path, encoding="utf-8") as f:
                text = f.read()
            runners += sum(RUNNER_LIBRARY in groups.get("LIBS", [])
                           for _, groups in calls(text, "kestrel_gtest"))
            with self.subTest(path=os.path.relpath(path, TOP)):
                self.assertEqual(unlabelled(text), [])
        self.assertGreater(runners, 0, "no test program links " + RUNNER_LIBRARY)


if __name__ == "__main__":
    TOP = os.path.abspath(sys.argv.pop(1))
    unittest.main()
