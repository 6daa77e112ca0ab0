#!/usr/bin/env python3
"""The noise in a sweep's rates, here and in DOSBox, and the steps found at each threshold: what
the summary's threshold for a plateau and a step (SWEEP_STEP_PERCENT) is set from.

Linux: several sweeps to 256 MB, one after the other on one CPU. The noise is how far a rate
strays from the median of its cache level in the same run (the levels from
/sys/devices/system/cpu/cpu0/cache, each level's first and last size left out as the edges
between levels), and how far the runs stray from each other at one size. DOSBox: sweeps of
KESTREL.COM at two cycle settings, twice each. Then kestrel_steps names the steps of every sweep
at each threshold, beside what the caches say they should be.
"""

import concurrent.futures
import os
import re
import subprocess
import time

import accuracy_dosbox
import benchlib as b
import sweep

STEPS = re.compile(r"^At (\d+)%, (Read|Write) steps: (.*)\.$")
AFTER = re.compile(r"after (\d+) KB \((-\d+)%\)")
DOS_CYCLES = [20000, 3000]
HEADER = os.path.join(b.REPO, "harness", "sweep_steps_defs.h")


def extra(parser):
    parser.add_argument("--runs", type=int, default=5, help="Linux sweeps (default 5)")
    parser.add_argument("--largest", type=int, default=262144,
                        help="BMK_MEM_SWEEP on Linux, kilobytes (default: 256 MB)")
    parser.add_argument("--test-time", type=int, default=2, help="BMK_TEST_TIME, seconds")
    parser.add_argument("--tick-scale", type=int, default=20, help="BMK_TICK_SCALE on Linux")
    parser.add_argument("--thresholds", default="2,3,4,5,6,7,8,10",
                        help="the thresholds to try, in per cent")
    parser.add_argument("--no-dosbox", action="store_true", help="the Linux sweeps only")
    parser.add_argument("--reports", nargs="+", metavar="REPORT",
                        help="read these Linux sweeps' reports instead of running new ones")


def tests_of(out):
    """{(curve, kb): (rate, confidence, conflict)} from a sweep's reports."""
    return {(block.kind, block.kilobytes): [block.rate, block.confidence, block.conflict]
            for block in b.read_report(out).blocks if not block.aborted}


def usable(test):
    rate, confidence, conflict = test
    return rate is not None and confidence >= 5 and not conflict and rate > 0


def steps_at(build, out, thresholds):
    """{(threshold, curve): [(kb, percent)] or a word} from kestrel_steps."""
    tool = os.path.join(build, "bench", "kestrel_steps")
    text = subprocess.run([tool, *map(str, thresholds)],
                          input=b.report_text(out).encode("utf-8"), capture_output=True,
                          check=True).stdout.decode("utf-8")
    found = {}
    for line in text.splitlines():
        m = STEPS.match(line)
        if m:
            steps = [(int(kb), int(p)) for kb, p in AFTER.findall(m.group(3))]
            found[(int(m.group(1)), m.group(2).lower())] = steps or m.group(3)
    return found


def level_bounds(caches):
    """[(label, largest kb)] of the data caches, smallest first, then RAM."""
    return sorted(((label.split()[0], size) for label, size in caches), key=lambda c: c[1]) + \
        [("RAM", float("inf"))]


def level_of(kb, bounds):
    # The area and its 2 KB of slack.
    for label, size in bounds:
        if kb + 2 <= size:
            return label
    return "RAM"


def percentile(values, p):
    values = sorted(values)
    if not values:
        return float("nan")
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def noise_figures(runs, bounds):
    """The strays from each level's median within a run, and from the other runs at one size."""
    within, between, conflicts = {"read": [], "write": []}, {"read": [], "write": []}, []
    medians = {}
    for tests in runs:
        conflicts.append(sum(1 for t in tests.values() if t[2]))
        for curve in ("read", "write"):
            sizes = sorted(kb for c, kb in tests if c == curve)
            levels = {}
            for kb in sizes:
                levels.setdefault(level_of(kb, bounds), []).append(kb)
            for label, kbs in levels.items():
                inner = [kb for kb in kbs[1:-1] if usable(tests[(curve, kb)])]
                if len(inner) < 2:
                    continue
                rates = [tests[(curve, kb)][0] for kb in inner]
                mid = b.median(rates)
                medians.setdefault((curve, label), []).append(mid)
                within[curve] += [abs(r - mid) / mid for r in rates]
    for curve in ("read", "write"):
        sizes = sorted({kb for tests in runs for c, kb in tests if c == curve})
        for kb in sizes:
            rates = [t[(curve, kb)][0] for t in runs if (curve, kb) in t and usable(t[(curve, kb)])]
            if len(rates) >= 3:
                mid = b.median(rates)
                between[curve] += [abs(r - mid) / mid for r in rates]
    return within, between, conflicts, medians


def spread_rows(name, strays):
    return [(name, curve, len(v), b.percent(percentile(v, 50), 1), b.percent(percentile(v, 90), 1),
             b.percent(percentile(v, 95), 1), b.percent(max(v), 1) if v else "-")
            for curve, v in strays.items()]


def judge(read_steps, caches):
    verdict = sweep.step_verdict(read_steps, caches)
    if verdict is None:
        return "no step"
    return "first %s, last %s" % tuple("ok" if v else "off" for v in verdict)


def words(steps):
    if isinstance(steps, list):
        return ", ".join("%d KB (%d%%)" % s for s in steps) or "none found"
    return steps


def by_threshold(steps, curve, thresholds):
    """The steps of one curve at each threshold, thresholds with the same steps together."""
    groups = []
    for t in thresholds:
        text = words(steps[(t, curve)])
        if groups and groups[-1][1] == text:
            groups[-1][0].append(t)
        else:
            groups.append(([t], text))
    return "; ".join("%s %%: %s" % (" to ".join(str(t) for t in sorted({ts[0], ts[-1]})), text)
                     for ts, text in groups)


def dos_sweeps(args):
    b.ensure_built(args.build, ["kestrel_dos"])
    com = os.path.join(args.build, "KESTREL.COM")
    jobs = [(n, repeat) for n in DOS_CYCLES for repeat in range(2)]
    env = {"BMK_MEM_SWEEP": "4194303", "BMK_TEST_TIME": "1", "BMK_DELAY_TIME": "1",
           "BMK_MEM_BANDWIDTH": "0"}
    b.progress("%d DOSBox sweeps side by side ..." % len(jobs))
    with concurrent.futures.ThreadPoolExecutor(len(jobs)) as pool:
        outs = list(pool.map(
            lambda job: accuracy_dosbox.dosbox([com], "KESTREL", env, job[0], timeout=1200), jobs))
    return list(zip(jobs, outs))


def main():
    args = b.arguments(__doc__.splitlines()[0], extra)
    started = time.monotonic()
    thresholds = [int(t) for t in args.thresholds.split(",")]
    b.ensure_built(args.build, ["kestrel", "kestrel_steps"])
    with open(HEADER) as f:
        chosen = int(re.search(r"#define SWEEP_STEP_PERCENT (\d+)", f.read()).group(1))
    caches = sweep.cache_sizes()
    bounds = level_bounds(caches)
    sizes = dict(bounds)
    l1d, l2, l3 = sizes.get("L1d", 0), sizes.get("L2", 0), sizes.get("L3", 0)
    cpu = b.pick_cpu(args.cpu)
    env = {"BMK_MEM_SWEEP": str(args.largest), "BMK_TEST_TIME": str(args.test_time),
           "BMK_TICK_SCALE": str(args.tick_scale), "BMK_DELAY_TIME": "1"}

    outs, loads = [], []
    if args.reports:
        for path in args.reports:
            with open(path, "rb") as f:
                outs.append(b.plot_module().decode(f.read()))
        how = "%d sweeps read from their reports (%s)" % (
            len(outs), ", ".join(os.path.basename(p) for p in args.reports))
    else:
        for run in range(args.runs):
            b.progress("Linux sweep %d of %d up to %d KB on CPU %d ..." %
                       (run + 1, args.runs, args.largest, cpu))
            loads.append(os.getloadavg()[0])
            outs.append(b.run(b.pin(cpu) + [os.path.join(args.build, "kestrel")], env=env,
                              timeout=3600).out)
        how = ("%d sweeps with BMK_MEM_SWEEP=%d BMK_TEST_TIME=%d BMK_TICK_SCALE=%d, pinned to "
               "CPU %d; the load average of the machine (%d CPUs, shared with other work) was "
               "%s as they started" %
               (args.runs, args.largest, args.test_time, args.tick_scale, cpu,
                os.cpu_count() or 0, ", ".join("%.1f" % load for load in loads)))
    runs = [tests_of(out) for out in outs]
    within, between, conflicts, medians = noise_figures(runs, bounds)

    body = ("Caches of cpu0: %s. %s. Tests that gave the conflict warning, per run: %s; they "
            "count for no noise figure here, as they count for no plateau in the program.\n\n" %
            (", ".join(label for label, _ in caches) or "none described", how,
             ", ".join(map(str, conflicts))))
    body += "## Linux: how far a rate strays\n\n"
    body += b.table(["measured as", "curve", "rates", "median", "90 %", "95 %", "largest"],
                    spread_rows("from its level's median, same run", within) +
                    spread_rows("from the other runs at its size", between))
    body += "\n\nEach level's median rate, per run (KB/s), and the fall from the level above:\n\n"
    level_rows = []
    for curve in ("read", "write"):
        previous = None
        for label, _ in bounds:
            values = medians.get((curve, label))
            if not values:
                continue
            mid = b.median(values)
            fall = b.percent(mid / previous - 1, 1) if previous else ""
            level_rows.append((curve, label, " ".join("%.1f M" % (v / 1e6) for v in values),
                               fall))
            previous = mid
    body += b.table(["curve", "level", "medians", "fall of the medians"], level_rows)

    found = [steps_at(args.build, out, thresholds) for out in outs]
    body += "\n\n## Linux: the steps found at each threshold\n\n"
    body += ("The read steps of each run, judged against the caches: the first within one "
             "series step of the L1d size (%d KB), the last between the L2 size (%d KB) and "
             "twice the L3 size (%d KB).\n\n" % (l1d, l2, 2 * l3))
    rows = []
    for t in thresholds:
        for run, steps in enumerate(found):
            rows.append(("%d %%%s" % (t, " (chosen)" if t == chosen else ""), run + 1,
                         words(steps[(t, "read")]), judge(steps[(t, "read")], caches),
                         words(steps[(t, "write")])))
    body += b.table(["threshold", "run", "read steps after", "read steps judged",
                     "write steps after"], rows)

    if not args.no_dosbox:
        body += "\n\n## DOSBox 0.74: KESTREL.COM, BMK_TEST_TIME=1, throughput loop, 1 to 512 KB\n\n"
        rows = []
        dos = dos_sweeps(args)
        by_cycles = {}
        for (n, repeat), out in dos:
            by_cycles.setdefault(n, []).append(out)
        for n, pair in by_cycles.items():
            tests = [tests_of(out) for out in pair]
            for curve in ("read", "write"):
                rates = [t[0] for (c, _), t in sorted(tests[0].items()) if c == curve]
                again = [t[0] for (c, _), t in sorted(tests[1].items()) if c == curve]
                same = "identical" if rates == again else "differ"
                steps = steps_at(args.build, pair[0], thresholds)
                rows.append((n, curve, len(rates), "%.3f" % min(rates), "%.3f" % max(rates),
                             b.percent((max(rates) - min(rates)) / b.median(rates), 2), same,
                             by_threshold(steps, curve, thresholds)))
        body += b.table(["cycles=fixed", "curve", "sizes", "lowest KB/s", "highest KB/s",
                         "spread / median", "two runs", "steps at each threshold"], rows)
    b.publish("sweep_noise", "The noise in a sweep, and the threshold of its steps", body, args,
              started)


if __name__ == "__main__":
    main()
