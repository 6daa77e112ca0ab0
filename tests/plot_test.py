#!/usr/bin/env python3
"""scripts/plot.py on a fixture report: the SVG is well-formed XML with the curves, the cache
lines and the title it should have, and rsvg-convert renders it into a PNG that is not blank."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
PLOT = os.path.join(HERE, "..", "scripts", "plot.py")
FIXTURE = os.path.join(HERE, "fixtures", "sweep_report.txt")
SVG = "{http://www.w3.org/2000/svg}"
SIZES = 12  # the fixture's sweep: 1 to 64 KB


def plot(report_bytes, *args):
    return subprocess.run([sys.executable, PLOT, *args], input=report_bytes,
                          capture_output=True, timeout=60)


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


class Plot(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="kestrel-plot-")
        # A cache folder as sysfs lays it out: an L1 data and instruction cache, an L2 outside
        # the sweep's sizes.
        for index, (level, kind, size) in enumerate(
                [("1", "Data", "32K"), ("1", "Instruction", "32K"), ("2", "Unified", "1024K")]):
            path = os.path.join(self.folder, "cache", "index%d" % index)
            os.makedirs(path)
            for name, value in (("level", level), ("type", kind), ("size", size)):
                with open(os.path.join(path, name), "w") as f:
                    f.write(value + "\n")
        with open(FIXTURE, "rb") as f:
            self.report = f.read()

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def draw(self, report=None):
        result = plot(self.report if report is None else report, "--cpu", "Test CPU <x>",
                      "--date", "2001-02-03", "--caches", os.path.join(self.folder, "cache"))
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def test_svg_has_both_curves_the_data_cache_and_the_title(self):
        root = ET.fromstring(self.draw())
        self.assertEqual(root.tag, SVG + "svg")
        texts = [t.text for t in root.iter(SVG + "text")]
        self.assertIn("Kestrel size sweep: Test CPU <x>, 2001-02-03", texts)
        self.assertIn("L1d 32K", texts)  # inside the sweep
        self.assertNotIn("L1 32K", texts)  # the instruction cache is left out
        self.assertFalse(any(t and t.startswith("L2") for t in texts))  # beyond 64 KB
        curves = [p.get("points").split() for p in root.iter(SVG + "polyline")]
        self.assertEqual([len(c) for c in curves], [SIZES, SIZES])
        # A log2 axis: 2 KB lies halfway between 1 and 4 KB, 32 KB at five sixths of 1..64 KB.
        xs = [float(point.split(",")[0]) for point in curves[0]]
        self.assertAlmostEqual(xs[1] - xs[0], xs[3] - xs[1], places=0)
        self.assertAlmostEqual((xs[9] - xs[0]) / (xs[11] - xs[0]), 5 / 6, places=2)
        # The fastest read (6 KB) is the highest point: the smallest y.
        ys = [float(point.split(",")[1]) for point in curves[0]]
        self.assertEqual(ys.index(min(ys)), 4)

    def test_dos_report_in_cp437_with_cr_lf_is_read_the_same(self):
        dos = self.report.replace("µ".encode(), b"\xe6").replace(b"#", b"\xdb")
        dos = dos.replace(b"\n", b"\r\n")
        self.assertEqual(self.draw(dos), self.draw())

    def test_report_without_rates_is_refused(self):
        result = plot(b"Kestrel V0.9\n\nsomething else\n")
        self.assertEqual(result.returncode, 1)
        self.assertIn("no rates", result.stderr.decode())

    def test_renderer_draws_a_png_that_is_not_blank(self):
        renderer = shutil.which("rsvg-convert")
        if renderer is None:
            self.skipTest("rsvg-convert (Debian's librsvg2-bin) not installed")
        svg_path = os.path.join(self.folder, "plot.svg")
        png_path = os.path.join(self.folder, "plot.png")
        with open(svg_path, "wb") as f:
            f.write(self.draw())
        subprocess.run([renderer, svg_path, "-o", png_path], check=True, timeout=60)
        with open(png_path, "rb") as f:
            width, height, bpp, rows = png_pixels(f.read())
        self.assertGreater(width, 100)
        self.assertGreater(height, 100)
        colours = {row[i:i + bpp] for row in rows for i in range(0, len(row), bpp)}
        self.assertGreater(len(colours), 3)  # background, curves, grid, text at least


if __name__ == "__main__":
    unittest.main()
