#!/usr/bin/env python3
"""Draws a sweep's report as an SVG: python3 scripts/plot.py < REPORT > PLOT.svg

The read and write rates against the area size on a log2 axis, the CPU's cache sizes from
/sys/devices/system/cpu/cpu0/cache as vertical lines, and a title naming the CPU and the date.
Python 3's standard library only. The report may be Linux's (UTF-8) or KESTREL.COM's (CP437).
"""

import argparse
import datetime
import math
import os
import re
import sys
from xml.sax.saxutils import escape

TITLE = re.compile(r"^Test of RAM memory (read|write) \w+ \((\d+) kilobyte blocks\)\s*$")
RATE = re.compile(r"^Execution rate: ([\d.]+) kilobytes/sec.*\((\d+)% confidence\)\s*$")
CACHE_DIR = "/sys/devices/system/cpu/cpu0/cache"

WIDTH, HEIGHT = 860, 500
LEFT, RIGHT, TOP, BOTTOM = 80, 30, 60, 60
COLOURS = {"read": "#1f5fbf", "write": "#c8371e"}


def read_points(text):
    """{"read": [(kilobytes, rate)], "write": [...]} from every report block of the text."""
    points = {"read": [], "write": []}
    test = None
    for line in text.splitlines():
        title = TITLE.match(line)
        if title:
            test = (title.group(1), int(title.group(2)))
            continue
        rate = RATE.match(line)
        if rate and test is not None:
            if test[1] > 0:
                points[test[0]].append((test[1], float(rate.group(1))))
            test = None
    return points


def read_caches(folder):
    """[(label, kilobytes)] of the data and unified caches the folder describes."""
    caches = []
    if not os.path.isdir(folder):
        return caches
    for entry in sorted(os.listdir(folder)):
        path = os.path.join(folder, entry)
        try:
            with open(os.path.join(path, "type")) as f:
                kind = f.read().strip()
            with open(os.path.join(path, "level")) as f:
                level = f.read().strip()
            with open(os.path.join(path, "size")) as f:
                size = f.read().strip()
        except OSError:
            continue
        if kind == "Instruction":
            continue
        number = re.match(r"^(\d+)([KMG]?)$", size)
        if not number:
            continue
        kilobytes = int(number.group(1)) * {"": 1 / 1024, "K": 1, "M": 1024,
                                             "G": 1024 * 1024}[number.group(2)]
        caches.append(("L%s%s %s" % (level, "d" if kind == "Data" else "", size), kilobytes))
    return caches


def cpu_name():
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            for line in cpuinfo:
                if line.lower().startswith(("model name", "hardware", "cpu model")):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return os.uname().machine


def size_label(kilobytes):
    if kilobytes >= 1024 * 1024:
        return "%g GB" % (kilobytes / (1024 * 1024))
    if kilobytes >= 1024:
        return "%g MB" % (kilobytes / 1024)
    return "%g KB" % kilobytes


def rate_scale(top):
    """The unit that suits rates up to top KB/s, and its size in KB/s."""
    if top >= 1e6:
        return "GB/s", 1024.0 * 1024.0
    if top >= 1e3:
        return "MB/s", 1024.0
    return "KB/s", 1.0


def nice_step(span):
    raw = span / 5
    power = 10 ** math.floor(math.log10(raw))
    for factor in (1, 2, 2.5, 5, 10):
        if raw <= factor * power:
            return factor * power
    return 10 * power


def svg(points, caches, title):
    sizes = [kb for curve in points.values() for kb, _ in curve]
    rates = [rate for curve in points.values() for _, rate in curve]
    low = math.log2(min(sizes)) if sizes else 0.0
    high = math.log2(max(sizes)) if sizes else 10.0
    if high - low < 1:
        high = low + 1
    unit, per_unit = rate_scale(max(rates) if rates else 1.0)
    top = (max(rates) if rates else 1.0) / per_unit * 1.08 or 1.0
    step = nice_step(top)
    plot_w, plot_h = WIDTH - LEFT - RIGHT, HEIGHT - TOP - BOTTOM

    def x(kb):
        return LEFT + (math.log2(kb) - low) / (high - low) * plot_w

    def y(rate):
        return TOP + plot_h - rate / per_unit / top * plot_h

    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
           'viewBox="0 0 %d %d" font-family="sans-serif" font-size="12">' %
           (WIDTH, HEIGHT, WIDTH, HEIGHT),
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="%d" y="30" font-size="16" text-anchor="middle">%s</text>' %
           (WIDTH // 2, escape(title))]
    # Rate grid and labels.
    value = 0.0
    while value <= top:
        yy = TOP + plot_h - value / top * plot_h
        out.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#ddd"/>' %
                   (LEFT, yy, LEFT + plot_w, yy))
        out.append('<text x="%d" y="%.1f" text-anchor="end">%g</text>' %
                   (LEFT - 6, yy + 4, round(value, 6)))
        value += step
    # Size axis: every power of two, labelled as room allows.
    every = max(1, int(math.ceil((high - low) / 12)))
    for power in range(int(math.floor(low)), int(math.ceil(high)) + 1):
        if power < low or power > high:
            continue
        xx = x(2 ** power)
        out.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#eee"/>' %
                   (xx, TOP, xx, TOP + plot_h))
        if (power - int(math.floor(low))) % every == 0:
            out.append('<text x="%.1f" y="%d" text-anchor="middle">%s</text>' %
                       (xx, TOP + plot_h + 18, size_label(2 ** power)))
    out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="none" stroke="#444"/>' %
               (LEFT, TOP, plot_w, plot_h))
    out.append('<text x="%d" y="%d" text-anchor="middle">area size (log2)</text>' %
               (LEFT + plot_w // 2, HEIGHT - 16))
    out.append('<text x="18" y="%d" text-anchor="middle" transform="rotate(-90 18 %d)">%s</text>'
               % (TOP + plot_h // 2, TOP + plot_h // 2, unit))
    # The caches, where they fall inside the sweep.
    for i, (label, kb) in enumerate(caches):
        if kb <= 0 or not (low <= math.log2(kb) <= high):
            continue
        xx = x(kb)
        out.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#2a8a3a" '
                   'stroke-dasharray="5,4" stroke-width="1.5"/>' % (xx, TOP, xx, TOP + plot_h))
        out.append('<text x="%.1f" y="%d" fill="#2a8a3a">%s</text>' %
                   (xx + 4, TOP + 14 + 14 * (i % 3), escape(label)))
    # The curves and their legend.
    for n, test in enumerate(("read", "write")):
        curve = sorted(points[test])
        if curve:
            path = " ".join("%.1f,%.1f" % (x(kb), y(rate)) for kb, rate in curve)
            out.append('<polyline points="%s" fill="none" stroke="%s" stroke-width="2"/>' %
                       (path, COLOURS[test]))
            for kb, rate in curve:
                out.append('<circle cx="%.1f" cy="%.1f" r="3" fill="%s"/>' %
                           (x(kb), y(rate), COLOURS[test]))
        lx, ly = LEFT + plot_w - 90, TOP + plot_h - 40 + 18 * n
        out.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="%s" stroke-width="2"/>' %
                   (lx, ly, lx + 24, ly, COLOURS[test]))
        out.append('<text x="%d" y="%d">%s</text>' % (lx + 30, ly + 4, test))
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cpu", help="the CPU's name in the title (default: /proc/cpuinfo)")
    parser.add_argument("--date", help="the date in the title (default: today)")
    parser.add_argument("--caches", default=CACHE_DIR,
                        help="folder of cache descriptions (default: %(default)s); "
                             "'none' for no cache lines")
    args = parser.parse_args()
    text = sys.stdin.buffer.read().decode("latin-1")
    if "\xc2\xb5" in text:  # the Linux report's micro sign: the text is UTF-8
        text = text.encode("latin-1").decode("utf-8", "replace")
    points = read_points(text)
    if not points["read"] and not points["write"]:
        print("plot.py: no rates in the report", file=sys.stderr)
        return 1
    caches = [] if args.caches == "none" else read_caches(args.caches)
    date = args.date or datetime.date.today().isoformat()
    title = "Kestrel size sweep: %s, %s" % (args.cpu or cpu_name(), date)
    sys.stdout.write(svg(points, caches, title))
    return 0


if __name__ == "__main__":
    sys.exit(main())
