#!/usr/bin/env python3
"""The shape of the sources: no circle of includes between modules, and the core free of
platform conditionals.

A module is a header x.h with its x.cpp, or a header alone; it depends on another wherever one
of its two files includes the other's header. The core (clock/, harness/, memtests/) is one
graph and each platform layer (a folder under platform/, with its subfolders) another; a circle
in any of them means two modules that can't be read, built or tested apart.

The core sees the platform through platform.h alone, and what differs between the platforms
comes from its constants, tested in plain code (`if (PF_KNOWS_CACHES && ...)`) so that both
targets compile every line. A preprocessor test of a PF_ macro is allowed in harness/main.cpp
only, where the program picks what a platform has.

Usage: module_graph_test.py SOURCE_DIR
"""

import os
import re
import sys
import unittest

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
PLATFORM_TEST = re.compile(r"^\s*#\s*(if|ifdef|ifndef|elif)\b.*\bPF_")
CORE = ("clock", "harness", "memtests")
SOURCE_SUFFIXES = (".h", ".cpp", ".S")

TOP = None


def source_files(folders):
    for folder in folders:
        for here, _, names in os.walk(os.path.join(TOP, folder)):
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(here, name)


def module_graph(folders):
    """{module: set of modules it includes}, a module named by its header's path."""
    files = list(source_files(folders))
    headers = {os.path.basename(f): f for f in files if f.endswith(".h")}
    graph = {}
    for path in files:
        stem = os.path.splitext(path)[0]
        owner = headers.get(os.path.basename(stem) + ".h")
        if owner is None or os.path.splitext(owner)[0] != stem:
            continue  # a source with no header of its own: nothing depends on it
        edges = graph.setdefault(owner, set())
        with open(path, encoding="utf-8") as text:
            for line in text:
                m = INCLUDE.match(line)
                if m:
                    target = headers.get(os.path.basename(m.group(1)))
                    if target is not None and target != owner:
                        edges.add(target)
    return graph


def circles(graph):
    """The strongly connected parts of more than one module (Tarjan's algorithm)."""
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                part.append(w)
                if w == v:
                    break
            if len(part) > 1:
                found.append(sorted(part))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def relative(paths):
    return [os.path.relpath(p, TOP) for p in paths]


class ModuleGraph(unittest.TestCase):
    def test_the_finder_sees_a_circle(self):
        graph = {"a.h": {"b.h"}, "b.h": {"c.h"}, "c.h": {"a.h"}, "d.h": {"a.h"}}
        self.assertEqual(circles(graph), [["a.h", "b.h", "c.h"]])
        self.assertEqual(circles({"a.h": {"b.h"}, "b.h": set()}), [])

    def test_no_circle_in_the_core(self):
        self.assertEqual([relative(c) for c in circles(module_graph(CORE))], [])

    def test_no_circle_in_a_platform_layer(self):
        platform = os.path.join(TOP, "platform")
        layers = [d for d in sorted(os.listdir(platform))
                  if os.path.isdir(os.path.join(platform, d))]
        self.assertTrue(layers)
        for layer in layers:
            with self.subTest(layer=layer):
                graph = module_graph([os.path.join("platform", layer)])
                self.assertTrue(graph)
                self.assertEqual([relative(c) for c in circles(graph)], [])

    def test_no_platform_conditional_in_the_core_but_in_main(self):
        allowed = os.path.join(TOP, "harness", "main.cpp")
        hits = []
        for path in source_files(CORE):
            if path == allowed:
                continue
            with open(path, encoding="utf-8") as text:
                for number, line in enumerate(text, 1):
                    if PLATFORM_TEST.match(line):
                        hits.append("%s:%d: %s" % (os.path.relpath(path, TOP), number,
                                                   line.strip()))
        self.assertEqual(hits, [])


if __name__ == "__main__":
    TOP = os.path.abspath(sys.argv.pop(1))
    unittest.main()
