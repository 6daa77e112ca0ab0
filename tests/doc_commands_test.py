#!/usr/bin/env python3
"""The command blocks of the README, the manual and the manual pages: every shell block of the
README is marked runnable or is an install; every marked block is sound shell that names only
programs the tree has; the quick ones run as printed from the top of a scratch copy of the tree's
layout and end with status 0. The minutes-long ones run in bench/doc_commands.py."""

import importlib.machinery
import importlib.util
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
BUILD = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(REPO, "build")
# What runs the build's programs where they are for another processor (qemu), or nothing.
EMULATOR = sys.argv.pop(1) if len(sys.argv) > 1 else ""


def load(path, name):
    loader = importlib.machinery.SourceFileLoader(name, path)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(name, loader))
    loader.exec_module(module)
    return module


docs = load(os.path.join(REPO, "bench", "doc_commands.py"), "doc_commands")

# A command of the tree's own, as a block may name it.
PROGRAMS = re.compile(r"(?:^|[|;&(]\s*|\$\(|\bdo\s+)(?:[A-Z_]+=\S*\s+)*(build/\S+|plot/\S+|"
                      r"kestrel-plot|kestrel)(?=\s|$)", re.M)
# What a block of an install does: left to the reader, never run here.
INSTALL = re.compile(r"\b(sudo|apt|apt-get|dpkg)\b|^bash scripts/")


class DocCommands(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.marked, cls.unmarked = docs.all_blocks()

    def test_every_readme_block_is_marked_or_an_install(self):
        for page, line, text in self.unmarked:
            if page == "README.md":
                with self.subTest(line=line):
                    self.assertRegex(text, INSTALL, "an unmarked block at README.md:%d" % line)
        self.assertGreaterEqual(len([b for b in self.marked if b.page == "README.md"]), 6)

    def test_marked_blocks_are_sound_and_name_the_tree_s_programs(self):
        for block in self.marked:
            with self.subTest(block.where()):
                syntax = subprocess.run(["sh", "-n", "-c", block.text], capture_output=True)
                self.assertEqual(syntax.returncode, 0, syntax.stderr.decode())
                named = PROGRAMS.findall(block.text)
                self.assertTrue(named, "no program of the tree in\n" + block.text)
                for program in named:
                    if program.startswith("build/"):
                        self.assertTrue(os.path.exists(os.path.join(BUILD, program[6:])),
                                        program)
                    elif program.startswith("plot/"):
                        self.assertTrue(os.path.exists(os.path.join(REPO, program)), program)

    def test_quick_blocks_run_as_printed(self):
        quick = [b for b in self.marked if b.speed == "quick"]
        self.assertTrue(quick)
        for block in quick:
            with self.subTest(block.where()), tempfile.TemporaryDirectory(
                    prefix="kestrel-doc-") as folder:
                bin_dir = docs.scratch_tree(BUILD, folder, EMULATOR)
                status, _, err = docs.run_block(block, folder, bin_dir, timeout=60)
                self.assertEqual(status, 0, "%s\n%s" % (block.text, err))


if __name__ == "__main__":
    unittest.main()
