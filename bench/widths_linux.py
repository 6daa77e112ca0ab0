#!/usr/bin/env python3
"""Every access width against the core's limit for it, in bytes per cycle, and its bookkeeping.

Per round and width that this machine offers (BMK_ACCESS_BITS; kestrel_reference says which),
kestrel_physical measures the loads and stores of that width per cycle from the L1 cache (each
timing between two of the clock's); kestrel then runs its read and write tests (throughput loop,
BMK_TICK_SCALE=20, BMK_DETAIL=1) at each area of 1, 2, 4, 16, 64 and 256 KB, with the core clock
measured right before and after each run by kestrel_physical's chain of dependent adds; then the
limit is measured again. Per width, test and area: the median over the rounds of kestrel's net
figure (the report's) against the limit (accesses per cycle x their bytes) of its round, held to
at most 1 + the larger of 2 % and twice the limit's spread against itself (the median, over
the rounds, of how far its second measurement of a round lies from its first); the gross figure (nothing subtracted)
beside it; and the detailed report's overhead time against the measuring loop's, held to at most
1 %. Last, sweeps of 512-bit accesses up to 1 MB, whose summaries may name no step below the L1
data cache.
"""

import os
import re
import time

import benchlib as b

SIZES = [1 << 10, 2 << 10, 4 << 10, 16 << 10, 64 << 10, 256 << 10]
TESTS = ["read", "write"]
KERNEL = {"read": "loads", "write": "stores"}
LIMIT_MARGIN = 0.02      # a median net figure may pass the limit by this, or twice its spread
OVERHEAD_TARGET = 0.01   # of the measuring loop's time
TICK_SCALE = 20
SWEEP_LARGEST_KB = 1024
STEP = re.compile(r"after (\d+) KB")


def extra(parser):
    b.run_settings(parser, "rounds", runs=7)
    parser.add_argument("--bits", type=int, nargs="*", default=None,
                        help="the widths to measure (default: every one this machine offers)")
    parser.add_argument("--clock-repeats", type=int, default=15,
                        help="timings of the add chain per clock measurement (about 20 ms each)")
    parser.add_argument("--sweeps", type=int, default=3,
                        help="512-bit sweeps up to 1 MB whose steps are checked (0: none)")
    parser.add_argument("--note", default="", help="a sentence for the result")


def kernel_name(test, bits):
    return KERNEL[test] + ("" if bits == 32 else str(bits))


def l1d_kilobytes(cpu):
    """The first-level data cache of the CPU the runs are pinned to, from sysfs; 0 if unknown."""
    base = "/sys/devices/system/cpu/cpu%d/cache" % (cpu if cpu is not None else 0)
    for index in range(8):
        try:
            with open("%s/index%d/level" % (base, index)) as f:
                level = f.read().strip()
            with open("%s/index%d/type" % (base, index)) as f:
                kind = f.read().strip()
            with open("%s/index%d/size" % (base, index)) as f:
                size = f.read().strip()
        except OSError:
            break
        if level == "1" and kind == "Data" and size.endswith("K"):
            return int(size[:-1])
    return 0


def steps_of(out, curve):
    """The sizes after which a sweep's summary names a step, for "Read" or "Write"."""
    for line in out.splitlines():
        if line.startswith(curve + " steps:"):
            return [int(n) for n in STEP.findall(line)]
    return None


def main():
    args = b.arguments(__doc__.splitlines()[0], extra)
    started = time.monotonic()
    b.ensure_built(args.build, ["kestrel", "kestrel_reference", "kestrel_physical"])
    cpu = b.pick_cpu(args.cpu)
    pin = b.pin(cpu)
    kestrel = pin + [args.build + "/kestrel"]
    physical = pin + [args.build + "/bench/kestrel_physical"]
    load_before = os.getloadavg()[0]

    known = args.bits or b.known_widths(args.build)
    widths = b.offered_widths(args.build, known)
    missing = [w for w in known if w not in widths]

    def ghz():
        return b.core_clock(physical + ["clock", str(args.clock_repeats)])

    def limits(bits):
        out = {}
        for test in TESTS:
            f = b.key_values(b.run(physical + [kernel_name(test, bits), "10"]).out)
            out[test] = f[kernel_name(test, bits) + "_per_cycle_median"] * bits / 8
        return out

    rounds = {w: [] for w in widths}
    for round_no in range(args.runs):
        for bits in widths:
            b.progress("round %d/%d: %d bits" % (round_no + 1, args.runs, bits))
            this = {"runs": {}, "limit_before": limits(bits)}
            for size in SIZES:
                before = ghz()
                got = b.kestrel_tests(kestrel, {
                    "BMK_MEM_SIZE": str(size), "BMK_TEST_TIME": str(args.test_time),
                    "BMK_DELAY_TIME": str(args.delay_time), "BMK_DETAIL": "1",
                    "BMK_TICK_SCALE": str(TICK_SCALE), "BMK_MEM_BANDWIDTH": "0",
                    "BMK_ACCESS_BITS": str(bits)}, TESTS)
                after = ghz()
                clock = (before[0] + after[0]) / 2
                for test in TESTS:
                    g = got[test]
                    g["ghz"] = clock
                    g["net_bpc"] = g["net"] * 1024 / (clock * 1e9)
                    g["gross_bpc"] = g["gross"] * 1024 / (clock * 1e9)
                    g["overhead_share"] = g["overhead_s"] * g["gross"] / g["blocks"]
                this["runs"][size] = got
            this["limit_after"] = limits(bits)
            for test in TESTS:
                this[test] = (this["limit_before"][test] + this["limit_after"][test]) / 2
            rounds[bits].append(this)

    rows, share_rows = [], []
    limit_misses, share_misses = [], []
    for bits in widths:
        for test in TESTS:
            rs = rounds[bits]
            limit = b.median([r[test] for r in rs])
            self_ratios = [r["limit_after"][test] / r["limit_before"][test] for r in rs]
            self_spread = b.median([abs(x - 1) for x in self_ratios])
            bound = max(LIMIT_MARGIN, 2 * self_spread)
            cells, share_cells = [], []
            for size in SIZES:
                net = b.median([r["runs"][size][test]["net_bpc"] / r[test] for r in rs])
                gross = b.median([r["runs"][size][test]["gross_bpc"] / r[test] for r in rs])
                share = b.median([r["runs"][size][test]["overhead_share"] for r in rs])
                conflicts = sum(r["runs"][size][test]["conflict"] for r in rs)
                mark = ""
                if net > 1 + bound:
                    limit_misses.append((bits, test, b.size_label(size), net, bound))
                    mark = " **over**"
                cells.append("%.3f / %.3f%s%s" % (net, gross, mark,
                                                  " (%d!)" % conflicts if conflicts else ""))
                smark = ""
                if share > OVERHEAD_TARGET:
                    share_misses.append((bits, test, b.size_label(size), share))
                    smark = " **over**"
                share_cells.append("%.2f %%%s" % (share * 100, smark))
            rows.append([str(bits), test, "%.2f" % limit, "%.2f %%" % (self_spread * 100),
                         "%.2f %%" % (bound * 100)] + cells)
            share_rows.append([str(bits), test] + share_cells)

    # The sweeps of 512-bit accesses: their steps against the L1 data cache.
    l1d = l1d_kilobytes(cpu)
    sweep_lines, sweep_misses = [], 0
    if 512 in widths:
        for n in range(args.sweeps):
            b.progress("sweep %d/%d" % (n + 1, args.sweeps))
            out = b.run(kestrel, {
                "BMK_MEM_SWEEP": str(SWEEP_LARGEST_KB), "BMK_TEST_TIME": "1",
                "BMK_DELAY_TIME": str(args.delay_time), "BMK_TICK_SCALE": str(TICK_SCALE),
                "BMK_ACCESS_BITS": "512"}).out
            found = {curve: steps_of(out, curve) for curve in ("Read", "Write")}
            below = [s for curve in found.values() for s in (curve or []) if s < l1d]
            sweep_misses += 1 if below else 0
            def named(steps):
                return ", ".join("after %d KB" % s for s in steps or []) or "none"
            sweep_lines.append("- Sweep %d: read steps %s; write steps %s%s." % (
                n + 1, named(found["Read"]), named(found["Write"]),
                "; **a step below the L1 data cache**" if below else ""))

    runs = [g for bits in widths for r in rounds[bits] for size in SIZES
            for g in r["runs"][size].values()]
    clocks = [g["ghz"] for g in runs]
    load_after = os.getloadavg()[0]
    header = (["bits", "test", "limit B/cycle", "limit's self-spread", "bound"] +
              ["%s net / gross ÷ limit" % b.size_label(s) for s in SIZES])
    share_header = ["bits", "test"] + ["%s overhead ÷ measuring loop" % b.size_label(s)
                                       for s in SIZES]
    body = "\n".join([
        "Settings: BMK_TEST_TIME=%d, BMK_DELAY_TIME=%d, BMK_DETAIL=1, BMK_MEM_BANDWIDTH=0 "
        "(throughput loop), BMK_TICK_SCALE=%d, areas of %s; %d rounds, every width in each; "
        "pinned to CPU %s%s; load average %.1f before, %.1f after (of %d CPUs).%s" % (
            args.test_time, args.delay_time, TICK_SCALE,
            ", ".join(b.size_label(s) for s in SIZES), args.runs, cpu,
            "" if pin else " (no taskset: not pinned)", load_before, load_after,
            os.cpu_count() or 0,
            " Not offered here: %s." % ", ".join("%d bits" % w for w in missing)
            if missing else ""),
        "",
        "Each kestrel run's rates are in bytes per core cycle at the clock measured right before "
        "and after it (the fastest of %d timings of kestrel_physical's add chain). The limit is "
        "kestrel_physical's independent loads or stores of the width per cycle (8 destination "
        "registers for the loads, 512 accesses a loop turn over 16 KB), times their bytes, "
        "measured before and after the round's kestrel runs; each round's figures are held to "
        "the mean of its two, and the limit's self-spread is the median, over the rounds, of "
        "how far the second measurement lies from the first. A cell gives the median over the rounds of the net "
        "figure (the report's) and of the gross one (the measuring loop's alone, nothing "
        "subtracted), each ÷ its round's limit; the net median may pass 1 by the bound, the "
        "larger of %d %% and twice the self-spread. (N!) counts the runs of that cell with the "
        "conflict block." % (args.clock_repeats, LIMIT_MARGIN * 100) +
        (" " + args.note if args.note else ""),
        "",
        "Core clock: median %.3f GHz, from %.3f to %.3f over the runs." % (
            b.median(clocks), min(clocks), max(clocks)),
        "",
        b.table(header, rows),
        "",
        "The bookkeeping: the detailed report's overhead time (the throughput loop) against its "
        "measuring loop's time, the median over the rounds; target at most %d %%." %
        (OVERHEAD_TARGET * 100),
        "",
        b.table(share_header, share_rows),
        "",
        "The steps of %d sweeps of 512-bit accesses up to %d KB (BMK_TEST_TIME=1, tick scale "
        "%d), against the L1 data cache of CPU %s (%d KB):" % (
            args.sweeps, SWEEP_LARGEST_KB, TICK_SCALE, cpu, l1d),
        "",
        *sweep_lines,
        "",
        "- Median net figures within the bound: %d of %d%s." % (
            len(rows) * len(SIZES) - len(limit_misses), len(rows) * len(SIZES),
            "" if not limit_misses else " (" + "; ".join(
                "%d bits %s %s: %.3f against %.3f" % (bits, t, s, v, 1 + bound)
                for bits, t, s, v, bound in limit_misses) + ")"),
        "- Overhead at most %d %% of the measuring loop: %d of %d%s." % (
            OVERHEAD_TARGET * 100, len(rows) * len(SIZES) - len(share_misses),
            len(rows) * len(SIZES), "" if not share_misses else " (" + "; ".join(
                "%d bits %s %s: %.2f %%" % (bits, t, s, v * 100)
                for bits, t, s, v in share_misses) + ")"),
        "- Sweeps naming no step below the L1 data cache: %d of %d." % (
            len(sweep_lines) - sweep_misses, len(sweep_lines)),
        "",
        "Reproduce: `python3 bench/widths_linux.py`.",
    ])
    b.publish("widths_linux", "Access widths on Linux: each against the core's limit, and the "
              "bookkeeping", body, args, started)


if __name__ == "__main__":
    main()
