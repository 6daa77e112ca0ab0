#!/usr/bin/env python3
"""Runs every command block of the README, the manual and the manual pages that is marked as
runnable, as printed, from the top of a scratch copy of the tree's layout, and says of each
whether it ran cleanly and how long it took. The marked blocks that take minutes run here; the
quick ones run in the tests as well (tests/doc_commands_test.py).

A block is marked by the line before it: in Markdown `<!-- run: quick -->` or
`<!-- run: slow -->` above a fenced ```sh block; in a manual page `.\\" run: slow` above its
`.EX`. Unmarked blocks are left alone: installs, DOS lines and examples that need files of the
reader's own.
"""

import os
import re
import subprocess
import sys
import tempfile
import time

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(BENCH_DIR)

MARKDOWN_MARK = re.compile(r"^<!-- run: (quick|slow) -->$")
ROFF_MARK = re.compile(r'^\.\\" run: (quick|slow)$')
# The pages whose blocks are looked at, from the top of the tree.
PAGES = ["README.md", "docs/README.md", "docs/running.md", "docs/latency.md", "docs/linux.md",
         "docs/dos.md", "docs/accuracy.md", "docs/install.md", "docs/kestrel.1.in",
         "docs/kestrel-plot.1.in"]


class Block:
    """One marked block: where it is, how long it runs, its lines as printed."""

    def __init__(self, page, line, speed, text):
        self.page, self.line, self.speed, self.text = page, line, speed, text

    def where(self):
        return "%s:%d" % (self.page, self.line)


def unroff(line):
    """A manual page's example line as the reader sees it: roff's escapes undone."""
    return line.replace("\\-", "-").replace("\\e", "\\").replace("\\(aq", "'")


def blocks(page):
    """The marked blocks of one page, and the fenced shell blocks of a Markdown page that carry
    no mark (as (line, text)), for a check that none was forgotten."""
    with open(os.path.join(REPO, page), encoding="utf-8") as f:
        lines = f.read().split("\n")
    marked, unmarked = [], []
    i = 0
    while i < len(lines):
        line = lines[i]
        if page.endswith(".md") and line == "```sh":
            end = lines.index("```", i + 1)
            mark = MARKDOWN_MARK.match(lines[i - 1]) if i > 0 else None
            text = "\n".join(lines[i + 1:end])
            if mark:
                marked.append(Block(page, i + 1, mark.group(1), text))
            else:
                unmarked.append((i + 1, text))
            i = end
        elif not page.endswith(".md") and ROFF_MARK.match(line):
            start = lines.index(".EX", i + 1)
            end = lines.index(".EE", start)
            text = "\n".join(unroff(l) for l in lines[start + 1:end])
            marked.append(Block(page, start + 1, ROFF_MARK.match(line).group(1), text))
            i = end
        i += 1
    return marked, unmarked


def all_blocks():
    marked, unmarked = [], []
    for page in PAGES:
        m, u = blocks(page)
        marked += m
        unmarked += [(page, line, text) for line, text in u]
    return marked, unmarked


def scratch_tree(build, folder, emulator=""):
    """A folder laid out as the top of the tree for the commands: build/kestrel, the tree's own
    folders as links, and bin/ holding kestrel and kestrel-plot as the manual pages name them.
    The program is a wrapper that runs the build's under the emulator, if one is given (qemu for
    a cross build)."""
    build_dir = os.path.join(folder, "build")
    os.mkdir(build_dir)
    program = os.path.join(build_dir, "kestrel")
    with open(program, "w") as f:
        f.write("#!/bin/sh\nexec %s%s \"$@\"\n" % (emulator + " " if emulator else "",
                                                   os.path.join(os.path.abspath(build), "kestrel")))
    os.chmod(program, 0o755)
    for name in ("plot", "bench", "docs", "tests", "scripts"):
        os.symlink(os.path.join(REPO, name), os.path.join(folder, name))
    bin_dir = os.path.join(folder, "bin")
    os.mkdir(bin_dir)
    os.symlink(program, os.path.join(bin_dir, "kestrel"))
    os.symlink(os.path.join(REPO, "plot", "kestrel-plot"), os.path.join(bin_dir, "kestrel-plot"))
    return bin_dir


def run_block(block, folder, bin_dir, cpus=None, timeout=None):
    """Runs the block with sh -e from the folder; (status, seconds, the last lines of its
    standard error). Standard input is /dev/null, as in a script."""
    env = dict(os.environ)
    env["PATH"] = bin_dir + os.pathsep + env.get("PATH", "")
    command = ["sh", "-e", "-c", block.text]
    if cpus:
        command = ["taskset", "-c", cpus] + command
    started = time.monotonic()
    try:
        done = subprocess.run(command, cwd=folder, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, time.monotonic() - started, "timed out"
    err = done.stderr.decode("utf-8", "replace").strip().split("\n")[-3:]
    return done.returncode, time.monotonic() - started, "\n".join(err)


def main():
    import argparse
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default=os.path.join(REPO, "build"), help="the build folder")
    parser.add_argument("--cpus", default=None, help="taskset CPU list for the runs, e.g. 12-14")
    parser.add_argument("--quick", action="store_true", help="the quick blocks only")
    args = parser.parse_args()
    marked, _ = all_blocks()
    failed = 0
    for block in marked:
        if args.quick and block.speed != "quick":
            continue
        with tempfile.TemporaryDirectory(prefix="kestrel-doc-") as folder:
            bin_dir = scratch_tree(args.build, folder)
            status, seconds, err = run_block(block, folder, bin_dir, args.cpus)
        verdict = "ok" if status == 0 else "FAILED (%s)" % status
        print("%-28s %-5s %7.1f s  %s" % (block.where(), block.speed, seconds, verdict))
        if status != 0:
            failed += 1
            print("    " + err.replace("\n", "\n    "))
    print("%d blocks, %d failed" % (len([b for b in marked if not args.quick or
                                          b.speed == "quick"]), failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
