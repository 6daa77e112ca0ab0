#!/usr/bin/env python3
"""The cache staircase: size sweeps of kestrel to 256 MB, each beside a plain loop's sweep of
the same sizes in the same run (bench/reference.cpp's loop, timed by the wall clock), on a quiet
machine, with memory-heavy processes on other CPUs, and with one busy process on the sweep's own
CPU; and one of KESTREL.COM in DOSBox up to the largest area DOS can allocate. Each sweep is a
report beside an SVG drawn by plot/kestrel-plot. The plain loop's quiet curve shows the edges;
every step kestrel names is held to them: within one series step, or as an interval of at most
two uncounted sizes around one.
"""

import os
import shutil
import subprocess
import sys
import time

import accuracy_dosbox
import benchlib as b

DOS_CYCLES = 20000
CURVES = ("read", "write")


def extra(parser):
    parser.add_argument("--largest", type=int, default=262144,
                        help="BMK_MEM_SWEEP on Linux, kilobytes (default: 256 MB)")
    parser.add_argument("--tick-scale", type=int, default=32, help="BMK_TICK_SCALE on Linux")
    parser.add_argument("--sweep-ticks", type=int, default=110, help="BMK_SWEEP_TICKS on Linux")
    parser.add_argument("--plain-time", type=float, default=0.3,
                        help="seconds of the plain loop at each size")
    parser.add_argument("--load-cpus", default="9,10,11",
                        help="CPUs for the memory-heavy processes (default: 9,10,11)")
    parser.add_argument("--hogs", type=int, default=8, help="memory-heavy processes")
    parser.add_argument("--no-dosbox", action="store_true", help="the Linux sweeps only")


# A memory-heavy process: copies 64 MB, again and again, as a build or a browser's cache does.
HOG = "b = bytearray(64 << 20)\nwhile True:\n    c = bytes(b)\n"


def summary_rows(out):
    """[(kilobytes, read, write, marks)] from the report's summary, each rate as printed or
    "-"."""
    return [(row.kilobytes, row.read or "-", row.write or "-", row.marks)
            for row in b.read_report(out).rows]


def steps_lines(out):
    """{"read": [(kb, percent)] or the line's words, "write": ...} from under the summary."""
    return {curve: steps.found or steps.words
            for curve, steps in b.read_report(out).steps.items()}


def cache_sizes():
    """[(label, kilobytes)] of cpu0's data and unified caches, as kestrel-plot reads them."""
    plotlib = b.plot_module()
    return plotlib.read_caches(plotlib.CACHE_DIR)


def step_words(steps):
    """A steps line's words from read_steps' list, or the words themselves."""
    if not isinstance(steps, list):
        return steps
    return ", ".join(("after %d KB (%d%%)" % (kb, pct)) if upto is None else
                     ("between %d and %d KB (%d%%)" % (kb, upto, pct))
                     for kb, pct, upto in steps) or "none found"


def level_of(kb, caches):
    """The smallest cache that holds an area of kb kilobytes, or RAM."""
    for label, size in sorted(caches, key=lambda c: c[1]):
        if kb <= size:
            return label.split()[0]
    return "RAM"


def plot(report_paths, svg_path, extra_args):
    with open(svg_path, "w") as svg:
        subprocess.run([sys.executable, b.PLOT, *extra_args, *report_paths], stdout=svg,
                       check=True)


def series(largest):
    """The sweep's sizes, as the program makes them."""
    sizes, kb, step = [], 1, 1
    while kb <= largest:
        sizes.append(kb)
        if kb & (kb - 1) == 0:
            step = (kb + 1) // 2
        kb += step
    return sizes


def plain_sweep(args, cpu, sizes):
    """{kilobytes: (read KB/s, write KB/s)} of the plain loop at every size, pinned to cpu."""
    reference = os.path.join(args.build, "bench", "kestrel_reference")
    rates = {}
    for kb in sizes:
        out = b.run(b.pin(cpu) + [reference, "--size", str(kb * 1024), "--time",
                                  str(args.plain_time), "--tests", "read,write"]).out
        tests = b.parse_reference(out)
        rates[kb] = (tests["read"]["rate"], tests["write"]["rate"])
    return rates


def plain_report(build, rates, title, seconds):
    """The plain loop's sweep as a report of kestrel's form, so that the program's own step
    finder (kestrel_steps) and plot read it: one block per test, each at 100 % confidence, then
    the summary and steps kestrel_steps prints from those blocks."""
    lines = ["Kestrel V0.9", title, "",
             "Delayed write disk caches should be disabled.  Press any key to exit early.",
             "The basic system speed is 1000000 counts per tick (18.21 ticks/second).",
             "Each benchmark should now run for at least 1 seconds."]
    for kb, pair in sorted(rates.items()):
        for kind, rate in zip(("read", "write"), pair):
            lines += ["", "Test of RAM memory %s throughput (%d kilobyte blocks)" % (kind, kb),
                      "Test ran %d times in %.2f seconds." % (max(1, round(rate * seconds / kb)),
                                                             seconds),
                      "Execution rate: %.3f kilobytes/sec; %.3f \u00b5sec/kilobyte "
                      "(100%% confidence)" % (rate, 1e6 / rate)]
    blocks = "\n".join(lines) + "\n"
    steps = subprocess.run([os.path.join(build, "bench", "kestrel_steps")], input=blocks,
                           text=True, capture_output=True, check=True).stdout
    return blocks + "\n" + steps


def edges_of(found, sizes):
    """[(upper index, lower index)] in sizes of the steps read_steps gave."""
    index = {kb: i for i, kb in enumerate(sizes)}
    return [(index[kb], index[upto] if upto is not None else index[kb] + 1)
            for kb, _, upto in found]


def matches(step, edges):
    """Whether a named step (upper, lower indices) names one of the plain loop's edges: a step
    right after a size when it lies within one series step of the edge, an interval when it
    overlaps the edge's own span."""
    upper, lower = step
    if lower == upper + 1:
        upper, lower = upper - 1, lower + 1
    return any(max(upper, e_upper) < min(lower, e_lower) for e_upper, e_lower in edges)


def plain_fall(step, plain, sizes):
    """How far the plain loop's quiet curve falls across a step of kestrel's, in per cent: from
    the mean of its two sizes up to the upper plateau's last to that of the lower plateau's first
    two, so that a step within one series step of the curve's own fall still sees it."""
    upper, lower = step
    above = [plain[sizes[i]] for i in (upper - 1, upper) if 0 <= i < len(sizes)]
    below = [plain[sizes[i]] for i in (lower, lower + 1) if i < len(sizes)]
    return 100 * (1 - (sum(below) / len(below)) / (sum(above) / len(above)))


def verdict(found, plain_edges, plain, sizes):
    """Words on kestrel's steps against the plain loop's quiet curve: which of the edges its own
    step finder names kestrel names too, and for each step of kestrel's the plain curve's fall
    there (more than the finder's 6 %: the curve shows it)."""
    named = edges_of(found, sizes)
    hit = [e for e in plain_edges if any(matches(s, [e]) for s in named)]
    words = "%d of the plain loop's %d named edges" % (len(hit), len(plain_edges))
    falls = ["%s KB: %+.0f %%" % (sizes[u], -plain_fall((u, l), plain, sizes)) for u, l in named]
    if falls:
        words += "; the plain curve across each step: " + ", ".join(falls)
    return words


class Load:
    """The condition of a sweep: nothing, memory-heavy processes on other CPUs, or a busy
    process on the sweep's own CPU."""

    def __init__(self, name, cpus=(), count=0, script=None, nice=0):
        self.name, self.cpus, self.count, self.script = name, cpus, count, script
        self.nice = nice
        self.children = []

    def __enter__(self):
        for i in range(self.count):
            cpu = self.cpus[i % len(self.cpus)]
            argv = b.pin(cpu) + ["nice", "-n", str(self.nice)] + (
                [sys.executable, "-c", self.script] if self.script else
                ["sh", "-c", "while :; do :; done"])
            self.children.append(subprocess.Popen(argv, stdout=subprocess.DEVNULL,
                                                  stderr=subprocess.DEVNULL))
        time.sleep(1 if self.count else 0)
        return self

    def __exit__(self, *exc):
        for child in self.children:
            child.kill()
            child.wait()


def linux_sweeps(args, results):
    b.ensure_built(args.build, ["kestrel", "kestrel_reference", "kestrel_steps"])
    cpu = b.pick_cpu(args.cpu)
    load_cpus = [int(c) for c in args.load_cpus.split(",") if int(c) != cpu]
    sizes = series(args.largest)
    env = {"BMK_MEM_SWEEP": str(args.largest), "BMK_TICK_SCALE": str(args.tick_scale),
           "BMK_SWEEP_TICKS": str(args.sweep_ticks), "BMK_DELAY_TIME": "1"}
    conditions = [
        ("quiet", Load("quiet")),
        ("memory", Load("%d memory-heavy processes on CPUs %s" % (args.hogs, args.load_cpus),
                        load_cpus, args.hogs, HOG)),
        ("busy", Load("one busy process on the sweep's CPU %d" % cpu, [cpu], 1)),
        # As a background build or a browser's tab at its lowest priority would be.
        ("niced", Load("one busy process at nice 19 on the sweep's CPU %d" % cpu, [cpu], 1,
                       nice=19)),
    ]
    caches = cache_sizes()
    runs = []
    for key, load in conditions:
        with load:
            b.progress("%s: kestrel's sweep to %d KB on CPU %d ..." % (load.name, args.largest,
                                                                      cpu))
            before = os.getloadavg()[0]
            run = b.run(b.pin(cpu) + [os.path.join(args.build, "kestrel"),
                                      "Sweep,", load.name], env=env, timeout=3600)
            b.progress("%s: the plain loop's sweep ..." % load.name)
            started = time.monotonic()
            plain = plain_sweep(args, cpu, sizes)
            plain_seconds = time.monotonic() - started
            after = os.getloadavg()[0]
        report = os.path.join(results, "sweep_linux_%s.txt" % key)
        with open(report, "w") as f:
            f.write(run.out)
        plain_path = os.path.join(results, "sweep_plain_%s.txt" % key)
        with open(plain_path, "w") as f:
            f.write(plain_report(args.build, plain, "Plain loop, %s" % load.name,
                                 args.plain_time))
        plot([report, plain_path], os.path.join(results, "sweep_linux_%s.svg" % key),
             ["--caches", "host"])
        runs.append((key, load, run, plain_path, before, after, plain_seconds, plain))

    # The quiet sweep alone, as the README shows it.
    quiet_report = os.path.join(results, "sweep_linux_quiet.txt")
    shutil.copy(quiet_report, os.path.join(results, "sweep_linux.txt"))
    plot([quiet_report], os.path.join(results, "sweep_linux.svg"), ["--caches", "host"])

    # The edges are the machine's: read off the plain loop's quiet curve.
    with open(runs[0][3]) as f:
        plain_steps = {c: s.found for c, s in b.read_report(f.read()).steps.items()}
    plain_edges = {c: edges_of(plain_steps[c], sizes) for c in CURVES}
    quiet_plain = runs[0][7]
    rows = []
    for key, load, run, plain_path, before, after, plain_seconds, _ in runs:
        report = b.read_report(run.out)
        found = {c: s.found for c, s in report.steps.items()}
        conflicted = sum(1 for r in report.rows if "!" in r.marks)
        retried = sum(1 for bl in report.blocks if bl.attempt > 1)
        for n, curve in enumerate(CURVES):
            curve_rates = {kb: pair[n] for kb, pair in quiet_plain.items()}
            rows.append((load.name, curve, "%.1f, %.1f" % (before, after),
                         "%.0f s" % run.seconds, "%d, %d" % (retried, conflicted),
                         step_words(found[curve]),
                         verdict(found[curve], plain_edges[curve], curve_rates, sizes)))
    table = b.table(["condition", "curve", "load average (start, end)", "kestrel's sweep",
                     "tests run again, sizes left conflicted", "kestrel's steps",
                     "against the plain loop's edges"], rows)
    cache_text = ", ".join(label for label, _ in caches) or "none described"
    return ("## Linux: kestrel and a plain loop, to %d KB\n\n"
            "kestrel with BMK_MEM_SWEEP=%d BMK_TICK_SCALE=%d BMK_SWEEP_TICKS=%d, then "
            "kestrel_reference (a plain loop of the same loads, %.1f s a size, by the wall clock) "
            "at the same sizes, both pinned to CPU %d, in each condition. Caches of cpu0: %s. "
            "The machine is shared with other work, so its load average is given as each "
            "condition began and ended.\n\n"
            "The plain loop's quiet curve shows its edges:\n\n"
            "    Read steps: %s.\n    Write steps: %s.\n\n"
            "A step of kestrel's names one of those edges when it lies within one series step "
            "of it, or names an interval that overlaps the edge's own. Judged by the curve itself, each step "
            "of kestrel's is set beside the plain curve's fall across it (from the mean of the "
            "two sizes up to the step to that of the two after it).\n\n%s\n\n"
            "Reports: `sweep_linux_<condition>.txt` (kestrel), `sweep_plain_<condition>.txt` "
            "(the plain loop, in kestrel's report form, its steps from kestrel's own step "
            "finder); plots: `sweep_linux_<condition>.svg`, both curves of each condition with "
            "this machine's caches. Conditions: quiet, memory, busy, niced. `sweep_linux.txt` and "
            "`sweep_linux.svg` are the quiet sweep alone.\n" %
            (args.largest, args.largest, args.tick_scale, args.sweep_ticks, args.plain_time, cpu,
             cache_text, step_words(plain_steps["read"]), step_words(plain_steps["write"]),
             table))


def dosbox_sweep(args, results):
    b.ensure_built(args.build, ["kestrel_dos"])
    com = os.path.join(args.build, "KESTREL.COM")
    env = {"BMK_MEM_SWEEP": "4194303", "BMK_TEST_TIME": "1", "BMK_DELAY_TIME": "1",
           "BMK_MEM_BANDWIDTH": "0"}
    b.progress("DOSBox sweep up to the largest area DOS can allocate ...")
    started = time.monotonic()
    out = accuracy_dosbox.dosbox([com], "KESTREL", env, DOS_CYCLES, timeout=900)
    seconds = time.monotonic() - started
    report = os.path.join(results, "sweep_dosbox.txt")
    with open(report, "w", encoding="latin-1") as f:
        f.write(out)
    plot([report], os.path.join(results, "sweep_dosbox.svg"),
         ["--cpu", "DOSBox 0.74, 386, cycles=fixed %d" % DOS_CYCLES])
    rows = summary_rows(out)
    found = steps_lines(out)
    stop = [line for line in out.splitlines() if line.startswith("The sweep stops here")]
    table = b.table(["KB", "marks", "read KB/s", "write KB/s"],
                    [(kb, marks, read, write) for kb, read, write, marks in rows])
    return ("## DOSBox 0.74, cycles=fixed %d, BMK_MEM_SWEEP=4194303 BMK_TEST_TIME=1 "
            "BMK_MEM_BANDWIDTH=0\n\n"
            "Wall time: %.0f s. %s The report is `sweep_dosbox.txt`, the plot "
            "`sweep_dosbox.svg`. The prediction for every size is 1000 * %d / 256 = %.3f KB/s."
            " The steps the program found:\n\n    Read steps: %s.\n    Write steps: %s.\n\n"
            "%s\n" % (DOS_CYCLES, seconds, " ".join(stop), DOS_CYCLES, 1000.0 * DOS_CYCLES / 256,
                       step_words(found.get("read", "-")), step_words(found.get("write", "-")),
                       table))


def main():
    args = b.arguments(__doc__.splitlines()[0], extra)
    started = time.monotonic()
    results = b.RESULTS_DIR if not args.no_write else "/tmp"
    os.makedirs(results, exist_ok=True)
    body = linux_sweeps(args, results)
    if not args.no_dosbox:
        body += "\n" + dosbox_sweep(args, results)
        plot([os.path.join(results, "sweep_linux_quiet.txt"),
              os.path.join(results, "sweep_dosbox.txt")],
             os.path.join(results, "sweep_overlay.svg"), [])
        body += ("\nBoth sweeps on one plot, `sweep_overlay.svg`: the rate axis is logarithmic, "
                 "as the rates differ by more than 10 times.\n")
    b.publish("sweep", "The cache staircase", body, args, started)


if __name__ == "__main__":
    main()
