#!/usr/bin/env python3
"""kestrel-plot's reader of a report on the stored reports, held to the table of facts that the
C++ reader is held to as well (tests/fixtures/report_facts.txt, read by
tests/report_read_test.cpp): the blocks with their figures, the summary's rows and the steps of
every report, each case of report_cases.txt as a block, and the line at which a report broken in
one place is refused."""

import importlib.machinery
import importlib.util
import os
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
FACTS = os.path.join(FIXTURES, "report_facts.txt")
PLOT = os.path.join(HERE, "..", "plot", "kestrel-plot")

# The header that each case of report_cases.txt is read under, as the table of facts says.
CASE_HEADER = ("Kestrel V0.9\n\nDelayed write disk caches should be disabled.  Press any key to "
               "exit early.\nThe basic system speed is 1000 counts per tick (18.21 "
               "ticks/second).\nEach benchmark should now run for at least 1 seconds.\n\n"
               "Test of RAM memory read throughput (64 kilobyte blocks)\n")
WORDS = ("kind", "word")
FLAGS = ("conflict", "meaningless", "detailed", "aborted")


def plot_module():
    loader = importlib.machinery.SourceFileLoader("kestrel_plot", PLOT)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name, loader))
    loader.exec_module(module)
    return module


kp = plot_module()


def paragraphs():
    """[(path, [(line number, words)])] of the table of facts."""
    out = []
    with open(FACTS, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            words = line.split(" ")
            if words[0] == "report":
                out.append((words[1], []))
            else:
                out[-1][1].append((number, words))
    return out


def pairs(words):
    return [w.split("=", 1) for w in words]


def case_texts(path):
    """[text of each case's report], from report_cases.txt's cases in order."""
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines()
    texts = []
    for line in lines:
        if line.startswith("case "):
            texts.append(CASE_HEADER)
        else:
            texts[-1] += line + "\n"
    return texts


class ReportFacts(unittest.TestCase):
    def check_figures(self, where, record, words):
        for name, value in pairs(words):
            got = getattr(record, name)
            if name in WORDS or name == "marks":
                self.assertEqual(got, value, "%s: %s" % (where, name))
            elif name in FLAGS:
                self.assertEqual(got, value == "yes", "%s: %s" % (where, name))
            elif name in ("read", "write"):
                self.assertEqual(got or "-", value, "%s: %s" % (where, name))
            else:
                self.assertIsNotNone(got, "%s: %s" % (where, name))
                self.assertEqual(float(got), float(value), "%s: %s" % (where, name))

    def refused_at(self, text, path, line):
        with self.assertRaises(kp.BadReport) as refusal:
            kp.read_report(text, path)
        self.assertIn("%s, line %d: " % (path, line), str(refusal.exception))

    def test_every_stored_report_reads_as_the_table_says(self):
        for path, facts in paragraphs():
            with open(os.path.join(FIXTURES, path), "rb") as f:
                text = kp.decode(f.read())
            if facts[0][1][0] == "cases":
                self.check_cases(path, text, facts)
                continue
            whole = [words for _, words in facts if words[0] != "refused" or len(words) == 2]
            report = None
            if not (whole and whole[0][0] == "refused"):
                report = kp.read_report(text, path)
            for number, words in facts:
                where = "%s, fact on line %d" % (path, number)
                with self.subTest(where):
                    self.check_fact(where, path, text, report, words)

    def check_fact(self, where, path, text, report, words):
        kind, rest = words[0], words[1:]
        if kind == "refused":
            lines = text.split("\n")
            line = int(rest[0])
            if len(rest) == 3:
                old, new = (w.replace("~", " ") for w in rest[1:])
                self.assertIn(old, lines[line - 1], where)
                lines[line - 1] = lines[line - 1].replace(old, new, 1)
            self.refused_at("\n".join(lines), path, line)
        elif kind == "title":
            self.assertEqual(report.title, " ".join(rest) or None, where)
        elif kind == "speed":
            self.assertEqual((report.full_counts, report.printed["ticks_per_second"],
                              report.test_seconds), (int(rest[0]), rest[1], int(rest[2])), where)
        elif kind == "blocks":
            self.assertEqual(len(report.blocks), int(rest[0]), where)
            for flag, count in pairs(rest[1:]):
                self.assertEqual(sum(getattr(b, flag) for b in report.blocks), int(count),
                                 "%s: %s" % (where, flag))
        elif kind == "block":
            self.check_figures(where, report.blocks[int(rest[0]) - 1], rest[1:])
        elif kind == "stop":
            self.assertEqual(report.stop_kilobytes, int(rest[0]), where)
        elif kind == "rows":
            self.assertEqual(len(report.rows), int(rest[0]), where)
        elif kind == "row":
            self.check_figures(where, report.rows[int(rest[0]) - 1], rest[1:])
        elif kind == "steps":
            self.assertEqual(report.steps[rest[0]].words, " ".join(rest[1:]), where)
        else:
            self.fail("%s: no such fact" % where)

    def check_cases(self, path, text, facts):
        texts = case_texts(os.path.join(FIXTURES, path))
        self.assertEqual(len(texts), int(facts[0][1][1]), path)
        blocks = []
        for number, case in enumerate(texts):
            with self.subTest("%s, case %d" % (path, number)):
                report = kp.read_report(case, "case %d" % number)
                self.assertEqual(len(report.blocks), 1)
                blocks.append(report.blocks[0])
        for number, words in facts[1:]:
            self.check_figures("%s, fact on line %d" % (path, number), blocks[int(words[1])],
                               words[2:])


if __name__ == "__main__":
    unittest.main()
