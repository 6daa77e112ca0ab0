#!/usr/bin/env python3
"""The cache staircase: a size sweep of kestrel on this machine up to 256 MB, and one of
KESTREL.COM in DOSBox up to the largest area DOS can allocate, each as a table beside an SVG
drawn by plot/kestrel-plot, and the two overlaid on one plot. On Linux each step of the
staircase is named against the caches that /sys/devices/system/cpu/cpu0/cache describes, and the
steps the program found are set beside them: the first should lie within one series step of the
L1d size, the last between the L2 size and twice the L3 size.
"""

import os
import subprocess
import sys
import time

import accuracy_dosbox
import benchlib as b

DOS_CYCLES = 20000


def extra(parser):
    parser.add_argument("--largest", type=int, default=262144,
                        help="BMK_MEM_SWEEP on Linux, kilobytes (default: 256 MB)")
    parser.add_argument("--test-time", type=int, default=2, help="BMK_TEST_TIME, seconds")
    parser.add_argument("--tick-scale", type=int, default=20, help="BMK_TICK_SCALE on Linux")
    parser.add_argument("--no-dosbox", action="store_true", help="the Linux sweep only")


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


def series_step_around(kb):
    """The sizes of the series within one step of kb: the one below, kb if it is one, the one
    above."""
    series = [1, 2, 3]
    while series[-1] <= kb:
        series.append(series[-2] * 2)
    below = [s for s in series if s < kb]
    return set(below[-1:] + [s for s in series if s >= kb][:2 if kb in series else 1])


def step_verdict(read_steps, caches):
    """(first, last): whether the first read step lies within one series step of the L1d size,
    and the last between the L2 size and twice the L3 size; None without steps or caches."""
    sizes = {label.split()[0]: kb for label, kb in caches}
    if not isinstance(read_steps, list) or not read_steps or not {"L1d", "L2", "L3"} <= set(sizes):
        return None
    first, last = read_steps[0][0], read_steps[-1][0]
    return (first in series_step_around(sizes["L1d"]),
            sizes["L2"] <= last <= 2 * sizes["L3"])


def judge_steps(read_steps, caches):
    """The program's read steps set beside the caches: a sentence."""
    verdict = step_verdict(read_steps, caches)
    if verdict is None:
        return "No read step to judge (%s) or no L1d, L2 and L3 described." % step_words(
            read_steps)
    sizes = {label.split()[0]: kb for label, kb in caches}
    near = ", ".join(map(str, sorted(series_step_around(sizes["L1d"]))))
    return ("The first read step, after %d KB, %s within one series step of the %d KB L1d "
            "(%s KB); the last, after %d KB, %s between the L2 size (%d KB) and twice the L3 "
            "size (%d KB)." %
            (read_steps[0][0], "lies" if verdict[0] else "does not lie", sizes["L1d"], near,
             read_steps[-1][0], "lies" if verdict[1] else "does not lie", sizes["L2"],
             2 * sizes["L3"]))


def step_words(steps):
    if isinstance(steps, list):
        return ", ".join("after %d KB (%d%%)" % s for s in steps)
    return steps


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


def linux_sweep(args, results):
    b.ensure_built(args.build, ["kestrel"])
    cpu = b.pick_cpu(args.cpu)
    env = {"BMK_MEM_SWEEP": str(args.largest), "BMK_TEST_TIME": str(args.test_time),
           "BMK_TICK_SCALE": str(args.tick_scale), "BMK_DELAY_TIME": "1"}
    b.progress("Linux sweep up to %d KB on CPU %d ..." % (args.largest, cpu))
    load = os.getloadavg()[0]
    run = b.run(b.pin(cpu) + [os.path.join(args.build, "kestrel")], env=env, timeout=3600)
    report = os.path.join(results, "sweep_linux.txt")
    with open(report, "w") as f:
        f.write(run.out)
    # The sweep ran here: this machine's caches belong on its plot.
    plot([report], os.path.join(results, "sweep_linux.svg"), ["--caches", "host"])
    caches = cache_sizes()
    rows = summary_rows(run.out)
    table = b.table(["KB", "marks", "read KB/s", "write KB/s", "fits in"],
                    [(kb, marks, read, write, level_of(kb, caches))
                     for kb, read, write, marks in rows])
    found = steps_lines(run.out)
    conflicts = sum(1 for _, _, _, marks in rows if "!" in marks)
    # The median read rate of each level, to name the steps.
    levels = {}
    for kb, read, _, marks in rows:
        if read != "-" and "!" not in marks:
            levels.setdefault(level_of(kb, caches), []).append(float(read))
    steps = b.table(["level", "sizes", "median read KB/s", "median against L1"],
                    [(level, len(v), "%.0f" % b.median(v),
                      b.percent(b.median(v) / b.median(levels[min(levels)]), 1))
                     for level, v in sorted(levels.items(), key=lambda kv: -b.median(kv[1]))])
    cache_text = ", ".join("%s" % label for label, _ in caches) or "none described"
    return ("## Linux, BMK_MEM_SWEEP=%d BMK_TEST_TIME=%d BMK_TICK_SCALE=%d, pinned to CPU %d\n\n"
            "Caches of cpu0: %s. Wall time of the sweep: %.0f s; the machine's load average "
            "was %.1f as it started, and %d of its %d sizes have a test with the conflict "
            "warning (`!`). The report is `sweep_linux.txt`, the plot `sweep_linux.svg`.\n\n"
            "The steps the program found:\n\n    Read steps: %s.\n    Write steps: %s.\n\n"
            "%s\n\n%s\n\nThe steps, by the smallest cache that holds the area:\n\n%s\n" %
            (args.largest, args.test_time, args.tick_scale, cpu, cache_text, run.seconds, load,
             conflicts, len(rows), step_words(found.get("read", "-")),
             step_words(found.get("write", "-")), judge_steps(found.get("read"), caches), table,
             steps))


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
    body = linux_sweep(args, results)
    if not args.no_dosbox:
        body += "\n" + dosbox_sweep(args, results)
        plot([os.path.join(results, "sweep_linux.txt"), os.path.join(results, "sweep_dosbox.txt")],
             os.path.join(results, "sweep_overlay.svg"), [])
        body += ("\nBoth sweeps on one plot, `sweep_overlay.svg`: the rate axis is logarithmic, "
                 "as the rates differ by more than 10 times.\n")
    b.publish("sweep", "The cache staircase", body, args, started)


if __name__ == "__main__":
    main()
