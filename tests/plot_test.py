#!/usr/bin/env python3
"""kestrel-plot on fixture reports: a Linux sweep (with conflicts, low confidence and steps) and a
KESTREL.COM sweep from DOSBox (code page 437, CR LF). The SVG is well-formed, with one labelled
pair of curves per report, its rate axis in the unit it names, logarithmic where the rates differ
tenfold; the CSV is the expected text; every bad input gets one line and status 1; rsvg-convert
renders the plot into a PNG that is not blank."""

import csv
import io
import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
PLOT = os.path.join(HERE, "..", "plot", "kestrel-plot")
FIXTURES = os.path.join(HERE, "fixtures", "plot")
LINUX = os.path.join(FIXTURES, "linux_sweep.txt")
DOS = os.path.join(FIXTURES, "dosbox_sweep.txt")
# A sweep to 16 MB with the latency test (BMK_MEM_LATENCY=1, BMK_SWEEP_TICKS=60, scale 20).
LATENCY = os.path.join(FIXTURES, "linux_latency_sweep.txt")
SVG = "{http://www.w3.org/2000/svg}"
SIZES = 12  # both fixtures sweep 1 to 64 KB
LINUX_TITLE = "Linux sweep"
DOS_TITLE = "DOSBox 386, cycles=20000, Müller"  # ü is byte 81h in the DOS report
KB_PER_GIB = 1024 * 1024


def read(path):
    with open(path, "rb") as f:
        return f.read()


def plot(*args, stdin=b"", stdout=subprocess.PIPE):
    kwargs = {"input": stdin} if isinstance(stdin, bytes) else {"stdin": stdin}
    return subprocess.run([sys.executable, PLOT, *args], stdout=stdout, stderr=subprocess.PIPE,
                          timeout=60, **kwargs)


def without_title(report):
    """The report with its title line emptied: the line under the banner."""
    lines = report.split(b"\n")
    return b"\n".join(lines[:1] + lines[2:])


def png_pixels(data):
    """The rows of an 8-bit RGB or RGBA PNG, unfiltered, as bytes each."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, header
    bpp = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, previous = [], bytearray(stride)
    for r in range(height):
        kind = raw[r * (stride + 1)]
        line = bytearray(raw[r * (stride + 1) + 1:(r + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = previous[i], previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, bpp, rows


class Drawing:
    """What a test reads off a plot: its reports' curves and steps, the rate axis."""

    def __init__(self, svg_bytes):
        self.root = ET.fromstring(svg_bytes)
        assert self.root.tag == SVG + "svg"
        self.texts = [t.text for t in self.root.iter(SVG + "text")]
        self.reports = {}
        for group in self.root.iter(SVG + "g"):
            if group.get("class") != "report":
                continue
            curves = {line.get("class"): [tuple(map(float, p.split(",")))
                                          for p in line.get("points").split()]
                      for line in group.iter(SVG + "polyline")}
            steps = [p.find(SVG + "title").text for p in group.iter(SVG + "path")
                     if p.get("class", "").startswith("step ")]
            self.reports[group.get("data-label")] = (curves, steps)
            self.points = getattr(self, "points", {})
            self.points[group.get("data-label")] = [
                (c.get("class").split()[1], c) for c in group.iter(SVG + "circle")]
            self.spans = getattr(self, "spans", {})
            self.spans[group.get("data-label")] = [
                p.get("d") for p in group.iter(SVG + "path")
                if p.get("class", "").startswith("span ")]

    def caption(self):
        return next(t for t in self.texts if t and t.startswith("rate, "))

    def rate_ticks(self):
        """[(value, y)] of the labelled grid lines of the rate axis."""
        return [(float(t.text), float(t.get("y")) - 4) for t in self.root.iter(SVG + "text")
                if t.get("text-anchor") == "end" and re.fullmatch(r"[\d.e+-]+", t.text or "")]


class Plot(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kestrel-plot-")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def ok(self, *args, stdin=b""):
        result = plot(*args, stdin=stdin)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(result.stderr, b"")
        return result.stdout

    def test_overlay_of_two_reports_has_a_labelled_pair_of_curves_each_on_a_log_axis(self):
        drawing = Drawing(self.ok(LINUX, DOS))
        self.assertEqual(sorted(drawing.reports), sorted([LINUX_TITLE, DOS_TITLE]))
        for label, (curves, _) in drawing.reports.items():
            self.assertEqual({k: len(v) for k, v in curves.items()},
                             {"read": SIZES, "write": SIZES}, label)
        self.assertIn(DOS_TITLE, drawing.texts)  # in the legend
        # About 400 times apart: the rate axis is logarithmic, and says so.
        self.assertIn("log scale", drawing.caption())
        ticks = drawing.rate_ticks()
        decades = [y for value, y in ticks if value in (0.1, 1, 10)]
        self.assertEqual(len(decades), 3, ticks)
        self.assertAlmostEqual(decades[0] - decades[1], decades[1] - decades[2], places=0)
        # The step the Linux report found, on its read curve; DOSBox's found none.
        self.assertEqual(drawing.reports[LINUX_TITLE][1],
                         ["%s: read step after 32 KB (-17%%)" % LINUX_TITLE])
        self.assertEqual(drawing.reports[DOS_TITLE][1], [])

    def test_rate_axis_is_linear_and_in_the_gib_per_second_it_names(self):
        drawing = Drawing(self.ok(LINUX))
        self.assertEqual(drawing.caption(), "rate, GiB/s (2^30 bytes a second)")
        # The fastest read, 34267782.249 KB/s at 6 KB, sits where the grid puts its GiB/s.
        (v0, y0), (v1, y1) = drawing.rate_ticks()[:2]
        fastest = 34267782.249 / KB_PER_GIB
        want_y = y0 + (fastest - v0) * (y1 - y0) / (v1 - v0)
        reads = drawing.reports[LINUX_TITLE][0]["read"]
        self.assertAlmostEqual(min(y for _, y in reads), want_y, delta=0.6)
        # A log2 size axis: 2 KB halfway between 1 and 4 KB, 32 KB at five sixths of 1..64 KB.
        xs = [x for x, _ in reads]
        self.assertAlmostEqual(xs[1] - xs[0], xs[3] - xs[1], places=0)
        self.assertAlmostEqual((xs[9] - xs[0]) / (xs[11] - xs[0]), 5 / 6, places=2)

    def test_labels_are_titles_then_file_names_then_report_numbers(self):
        linux, dos = read(LINUX), read(DOS)
        untitled = os.path.join(self.folder, "untitled.txt")
        with open(untitled, "wb") as f:
            f.write(without_title(linux))
        cases = [
            # Standard input is split at each banner line.
            ((), linux + dos, [LINUX_TITLE, DOS_TITLE]),
            ((), without_title(linux) + without_title(linux), ["report 1", "report 2"]),
            ((untitled, LINUX), b"", [untitled, LINUX_TITLE]),
            ((LINUX, LINUX), b"", [LINUX_TITLE, LINUX_TITLE + " (2)"]),
        ]
        for args, stdin, labels in cases:
            with self.subTest(args=args, labels=labels):
                drawing = Drawing(self.ok(*args, stdin=stdin))
                self.assertEqual(sorted(drawing.reports), sorted(labels))

    def data(self, *args, stdin=b""):
        """The CSV and the JSON of the same input, each read by its own parser: the CSV's rows
        as dictionaries of text, and the JSON's object."""
        rows = list(csv.DictReader(io.StringIO(self.ok("--csv", *args, stdin=stdin).decode(),
                                               newline="")))
        whole = json.loads(self.ok("--json", *args, stdin=stdin))
        self.assertEqual(whole["format"], "kestrel-report")
        self.assertEqual(whole["version"], 1)
        tests = [t for r in whole["reports"] for t in r["tests"]]
        self.assertEqual(len(rows), len(tests))
        for row, test in zip(rows, tests):
            for name, text in row.items():
                if name == "report":
                    continue
                value = test[name]
                expected = ("" if value is None else ("1" if value else "0")
                            if isinstance(value, bool) else str(value))
                if isinstance(value, float):
                    self.assertAlmostEqual(float(text), value, places=3, msg=name)
                else:
                    self.assertEqual(text, expected, name)
        return rows, whole

    def test_every_kind_of_report_gives_a_row_per_test(self):
        # What each report's own lines say, read off them here with patterns of their own.
        rate = re.compile(rb"Execution rate: ([\d.]+) kilobytes/sec; [\d.]+ \S+ \((\d+)% confidence\)")
        for name in ("throughput_titled", "detail_200k", "default_bandwidth", "no_area",
                     "sweep_4"):
            with self.subTest(name):
                path = os.path.join(HERE, "fixtures", "dosbox", name + ".txt")
                text = read(path)
                rows, whole = self.data(path)
                titles = re.findall(rb"^(?:Aborting: )?(Test of RAM memory (read|write) \S+ "
                                    rb"\((\d+) kilobyte blocks\))\r?$", text, re.M)
                self.assertEqual([r["title"] for r in rows],
                                 [t[0].decode() for t in titles])
                self.assertEqual([r["kind"] for r in rows], [t[1].decode() for t in titles])
                self.assertEqual([int(r["size_kb"]) for r in rows], [int(t[2]) for t in titles])
                measured = [r for r in rows if r["rate_kb_per_s"] != ""]
                self.assertEqual([(r["rate_kb_per_s"], r["confidence"]) for r in measured],
                                 [(m[0].decode(), m[1].decode()) for m in rate.findall(text)])
                aborted = [r for r in rows if r["aborted"] == "1"]
                self.assertEqual(len(aborted), text.count(b"Aborting: "))
                self.assertTrue(all(r["rate_kb_per_s"] == "" for r in aborted))
                self.assertTrue(all(r["counted"] == "1" for r in measured))
                report = whole["reports"][0]
                self.assertEqual(report["counts_per_tick"],
                                 int(re.search(rb"speed is (\d+) counts", text).group(1)))
                self.assertEqual(report["sweep"] is None, b"Sweep summary" not in text)

    def test_a_sweep_and_several_reports_together(self):
        rows, whole = self.data(LINUX, DOS)
        self.assertEqual([r["report"] for r in whole["reports"]], [LINUX_TITLE, DOS_TITLE])
        self.assertEqual(len(rows), 2 * 2 * SIZES)  # both tests at every size, of both
        sweep = whole["reports"][0]["sweep"]
        self.assertEqual(len(sweep["rows"]), SIZES)
        self.assertEqual(set(sweep["steps"]), {"read", "write"})
        # The summary shows each counted test's rate at its size.
        shown = {(r["size_kb"], kind): r[kind + "_kb_per_s"] for r in sweep["rows"]
                 for kind in ("read", "write")}
        for test in whole["reports"][0]["tests"]:
            if test["counted"]:
                self.assertEqual(shown[(test["size_kb"], test["kind"])], test["rate_kb_per_s"])
        # A conflicted test is marked in both forms.
        self.assertIn("1", [r["conflict"] for r in rows])

    def test_dos_report_reads_as_its_linux_form_and_so_do_wider_titles(self):
        dos = read(DOS)
        as_linux = dos.decode("cp437").replace("\r\n", "\n").encode("utf-8")
        self.assertIn("µsec".encode("utf-8"), as_linux)
        self.assertEqual(self.ok("--csv", stdin=as_linux), self.ok("--csv", DOS))
        self.assertEqual(self.ok(stdin=as_linux), self.ok(DOS))
        wide = read(LINUX).replace(b" kilobyte blocks)",
                                   b" kilobyte blocks, 512-bit accesses, 4 threads)")
        self.assertNotEqual(wide, read(LINUX))
        self.assertEqual(self.ok(stdin=wide), self.ok(LINUX))
        wide_rows, _ = self.data(stdin=wide)
        rows, _ = self.data(LINUX)
        self.assertEqual({(r["access_bits"], r["threads"]) for r in wide_rows}, {("512", "4")})
        keep = ("kind", "size_kb", "attempt", "counted", "rate_kb_per_s", "confidence")
        self.assertEqual([[r[k] for k in keep] for r in wide_rows],
                         [[r[k] for k in keep] for r in rows])

    def test_version_and_help_and_their_failed_writes(self):
        version = self.ok("--version").decode().split("\n")
        self.assertRegex(version[0], r"^kestrel-plot \(Kestrel\) \d+\.\d+$")
        self.assertIn("MIT", version[2])
        self.assertIn("--json", self.ok("--help").decode())
        for args in (("--help",), ("--version",)):
            with self.subTest(args=args), open("/dev/full", "wb") as full:
                result = plot(*args, stdout=full)
                self.assertEqual(result.returncode, 1)
                self.assertRegex(result.stderr.decode(), r"^kestrel-plot: the (help|version) "
                                 r"could not be written: No space left on device\n$")

    def test_cache_lines_only_when_asked_for(self):
        cache = os.path.join(self.folder, "cache")
        for index, (level, kind, size) in enumerate(
                [("1", "Data", "32K"), ("1", "Instruction", "32K"), ("2", "Unified", "1024K")]):
            path = os.path.join(cache, "index%d" % index)
            os.makedirs(path)
            for name, value in (("level", level), ("type", kind), ("size", size)):
                with open(os.path.join(path, name), "w") as f:
                    f.write(value + "\n")
        plain = Drawing(self.ok(LINUX))
        self.assertIn(LINUX_TITLE, plain.texts)  # the report's own title names the plot
        self.assertEqual(list(plain.root.iter(SVG + "line")),
                         [line for line in plain.root.iter(SVG + "line")
                          if line.get("class") != "cache"])
        asked = Drawing(self.ok(LINUX, "--caches", cache, "--cpu", "Test CPU <x>"))
        self.assertIn(LINUX_TITLE + ": Test CPU <x>", asked.texts)
        self.assertIn("L1d 32 KB", asked.texts)  # inside the sweep, as a person writes it
        self.assertNotIn("L1 32 KB", asked.texts)  # the instruction cache is left out
        self.assertFalse(any(t and t.startswith("L2") for t in asked.texts))  # beyond 64 KB

    def test_points_show_their_trust_and_steps_span_their_interval(self):
        drawing = Drawing(self.ok(LINUX, DOS))
        report = read(LINUX).decode()
        # Each test's own marks: a conflict hollow, a confidence below 100 % lighter.
        conflicts = len(re.findall(r"conflict with the basic", report))
        points = drawing.points[LINUX_TITLE]
        hollow = [c for trust, c in points if trust == "conflict"]
        self.assertEqual(len(hollow), conflicts)
        self.assertTrue(all(c.get("fill") == "white" for c in hollow))
        self.assertTrue(all(c.get("fill") != "white" for t, c in points if t != "conflict"))
        low = [c for trust, c in points if trust == "low"]
        self.assertTrue(low and all(c.get("fill-opacity") == "0.4" for c in low))
        self.assertTrue(all(c.get("fill-opacity") is None
                            for t, c in drawing.points[DOS_TITLE] if t == "clean"))
        self.assertTrue(any("hollow" in (t or "") for t in drawing.texts))  # the legend says so
        # The step after 32 KB spans from 32 to 48 KB: its bracket's ends on those sizes' points.
        xs = {kb: x for kb, (x, _) in zip([1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64],
                                          drawing.reports[LINUX_TITLE][0]["read"])}
        (span,) = drawing.spans[LINUX_TITLE]
        ends = [float(n) for n in re.findall(r"[MH]([\d.]+)", span)]
        self.assertAlmostEqual(ends[0], xs[32], places=0)
        self.assertAlmostEqual(ends[1], xs[48], places=0)
        # An interval names both its ends.
        between = report.replace("Read steps: after 32 KB (-17%).",
                                 "Read steps: between 24 and 64 KB (-17%).")
        self.assertNotEqual(between, report)
        drawn = Drawing(self.ok(stdin=between.encode()))
        self.assertEqual(drawn.reports[LINUX_TITLE][1],
                         ["%s: read step between 24 and 64 KB (-17%%)" % LINUX_TITLE])
        ends = [float(n) for n in re.findall(r"[MH]([\d.]+)", drawn.spans[LINUX_TITLE][0])]
        self.assertAlmostEqual(ends[0], xs[24], places=0)
        self.assertAlmostEqual(ends[1], xs[64], places=0)

    def test_a_latency_sweep_has_its_panel_its_column_and_its_fields(self):
        text = read(LATENCY)
        column = [float(m) for m in re.findall(rb"^ +\d+\*?!? +[\d.]+ +[\d.]+ +([\d.]+)  ", text,
                                                 re.M)]
        self.assertEqual(len(column), 28)
        rows, whole = self.data(LATENCY)
        sweep = whole["reports"][0]["sweep"]
        self.assertEqual([r["latency_ns"] for r in sweep["rows"]], column)
        self.assertEqual(sweep["steps"]["latency"], [{"after_kb": 32, "to_kb": 64, "percent": 257}])
        latency = [r for r in rows if r["kind"] == "latency"]
        self.assertEqual(len(latency), len(column))
        printed = re.findall(rb"; ([\d.]+) \S+/kiloload", text)
        self.assertEqual([r["ns_per_load"] for r in latency], [p.decode() for p in printed])
        self.assertTrue(all(r["rate_kb_per_s"] == "" for r in latency))
        self.assertTrue(all(r["ns_per_load"] == "" for r in rows if r["kind"] != "latency"))
        self.assertTrue(all(r["counted"] == "1" for r in latency))
        # The panel under the rates, on the same size axis, with the step up over its interval.
        drawing = Drawing(self.ok(LATENCY))
        curves, steps = drawing.reports[LATENCY]
        self.assertEqual(set(curves), {"read", "write", "latency"})
        panel = next(r for r in drawing.root.iter(SVG + "rect")
                     if r.get("class") == "latency-panel")
        top, bottom = float(panel.get("y")), float(panel.get("y")) + float(panel.get("height"))
        self.assertTrue(all(top <= y <= bottom for _, y in curves["latency"]))
        self.assertTrue(all(y < top for c in ("read", "write") for _, y in curves[c]))
        self.assertEqual([x for x, _ in curves["latency"]], [x for x, _ in curves["read"]])
        self.assertIn("latency, ns a load, log scale", drawing.texts)
        self.assertIn(LATENCY + ": latency step between 32 and 64 KB (+257%)",
                      steps)
        # A latency column that the heading doesn't announce, or the reverse, is refused.
        heading = b"     KB            read           write   latency\n"
        for broken in (text.replace(heading, b"     KB            read           write\n"),
                       re.sub(rb"(\n +1\* +[\d.]+ +[\d.]+) +[\d.]+", rb"\1", text)):
            result = plot("--json", stdin=broken)
            self.assertEqual(result.returncode, 1)
            self.assertIn(b"latency column", result.stderr)

    def test_rate_axis_labels_at_least_five_lines(self):
        for args in ((LINUX,), (DOS,), (LINUX, DOS)):
            with self.subTest(args=args):
                self.assertGreaterEqual(len(Drawing(self.ok(*args)).rate_ticks()), 5)

    def test_bad_input_gets_one_line_and_status_1(self):
        linux, dos = read(LINUX), read(DOS)
        single = linux[:linux.index(b"\nTest of RAM memory read throughput (2 kilobyte")]
        headless = linux[linux.index(b"\n\n") + 2:]  # the second run without banner and title
        meaningless = re.sub(rb"  +\d+\.\d{3}", b"         0.000", dos)
        summary = linux.index(b"Sweep summary")
        row_two = linux.index(b"\n", linux.index(b"\n", linux.index(b"\n", summary) + 1) + 1)
        cut_in_row = linux[:row_two + 30]  # inside the second row's write rate
        cut_at_row = linux[:row_two + 1]  # after the first row, before the steps lines
        with open("/dev/zero", "rb") as zero:
            cases = [
                ("endless input", (), zero, "more than 4 MB"),
                ("binary junk", (), bytes(range(256)) * 4, "binary data"),
                ("no report", (), b"hello\n", "no banner line"),
                ("no sweep", (), single, "no sweep summary"),
                ("two runs, one banner", (), linux + headless, "without a banner line"),
                ("nothing to draw", (), meaningless, "no rate to draw"),
                ("missing file", (os.path.join(self.folder, "none.txt"),), b"",
                 "No such file or directory"),
                ("cut inside a row", (), cut_in_row, "cut short inside this line: a row of the "),
                ("cut before the steps", (), cut_at_row,
                 "the report ends where the read steps line should be"),
                ("400 digits", (), linux.replace(b"\n       1   ", b"\n" + b"9" * 400 + b"   ", 1),
                 "longer than any figure"),
                ("1.2.3", (), re.sub(rb"Test ran \d+ times", b"Test ran 1.2.3 times", linux,
                                     count=1), "the iterations \"1.2.3\""),
                ("missing caches folder", (LINUX, "--caches", os.path.join(self.folder, "no")),
                 b"", "no such folder"),
            ]
            for name, args, stdin, message in cases:
                with self.subTest(name):
                    result = plot(*args, stdin=stdin)
                    self.assertEqual(result.returncode, 1)
                    self.assertEqual(result.stdout, b"")
                    err = result.stderr.decode()
                    self.assertRegex(err, r"^kestrel-plot: [^\n]*\n$")
                    self.assertIn(message, err)
        for args in ((LINUX,), ("--csv", LINUX)):
            with self.subTest("unwritable output", args=args), open("/dev/full", "wb") as full:
                result = plot(*args, stdout=full)
                self.assertEqual(result.returncode, 1)
                self.assertRegex(result.stderr.decode(),
                                 r"^kestrel-plot: the (plot|CSV) could not be written: No space "
                                 r"left on device\n$")

    def test_renderer_draws_a_png_that_is_not_blank(self):
        renderer = shutil.which("rsvg-convert")
        if renderer is None:
            self.skipTest("rsvg-convert (Debian's librsvg2-bin) not installed")
        svg_path = os.path.join(self.folder, "plot.svg")
        png_path = os.path.join(self.folder, "plot.png")
        with open(svg_path, "wb") as f:
            f.write(self.ok(LINUX, DOS))
        subprocess.run([renderer, svg_path, "-o", png_path], check=True, timeout=60)
        with open(png_path, "rb") as f:
            width, height, bpp, rows = png_pixels(f.read())
        self.assertGreater(width, 100)
        self.assertGreater(height, 100)
        colours = {row[i:i + bpp] for row in rows for i in range(0, len(row), bpp)}
        self.assertGreater(len(colours), 3)  # background, curves, grid, text at least


if __name__ == "__main__":
    unittest.main()
