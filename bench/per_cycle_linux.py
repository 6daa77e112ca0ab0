#!/usr/bin/env python3
"""Kestrel against a plain loop of its own, in bytes per core cycle, and the placement probe.

Per round, width and area, kestrel (read and write, throughput loop, BMK_TICK_SCALE=20) and
kestrel_reference (the same 256 loads or stores a block at the width, in a plain loop of its own
timed with clock_gettime, sharing nothing with kestrel's walks) run one after the other, pinned to
one CPU; the reference runs twice, once before kestrel and once after, the order alternating
from round to round, so that the plain loop is also measured against itself. The core clock is
measured by kestrel_physical's chain of dependent adds before and after each run, and each run's
rates are turned into bytes per cycle with the mean of its two. Per case: the median of
kestrel's net ÷ the plain loop's rate over the rounds (each round's kestrel against the mean of
its two plain runs), held to 1 ± 0.02 at 16 KB, 256 KB and 4 MB and ± 0.03 at 64 MB and 256 MB,
each bound widened to twice the plain loop's spread against itself (the median, over the
rounds, of how far its second run lies from its first) where that is larger.

With --baseline BUILD, kestrel of that build (today's main, say) runs in every round at 16 KB and
256 KB as well, alternated with this one, held to within 1 %.

Then the placement probe (kestrel_placement): at each width, read and write, kestrel's walk of
the area (as it runs it: as built, or written at run time) and the plain loop, each placed at 0,
64, ..., 960 bytes past a page boundary, alternated, over 64 MB (and 4 MB, and 16 KB and 256 KB,
where the walks are written at run time); every placement of kestrel's walk within ± 3 % of the plain loop
at the same placement in the same round (the median over the rounds), and its rate against the
plain loop's median over all placements.
"""

import os
import time

import benchlib as b

SIZES = [16 << 10, 256 << 10, 4 << 20, 64 << 20, 256 << 20]
TESTS = ["read", "write"]
# Median kestrel / plain loop within 1 ± this, by area.
RATIO_TARGET = {16 << 10: 0.02, 256 << 10: 0.02, 4 << 20: 0.02, 64 << 20: 0.03, 256 << 20: 0.03}
BASELINE_SIZES = [16 << 10, 256 << 10]
BASELINE_TARGET = 0.01
PROBE_SIZES = [64 << 20, 4 << 20, 16 << 10, 256 << 10]
PROBE_TARGET = 0.03
PROBE_TARGET_SIZE = 64 << 20
TICK_SCALE = 20


def extra(parser):
    b.run_settings(parser, "alternated rounds", runs=7)
    parser.add_argument("--bits", type=int, nargs="*", default=None,
                        help="the widths to measure (default: every one this machine offers)")
    parser.add_argument("--sizes", type=int, nargs="*", default=None,
                        help="areas in bytes (default: 16 KB, 256 KB, 4 MB, 64 MB, 256 MB)")
    parser.add_argument("--baseline", default=None,
                        help="a build folder whose kestrel runs beside this one at 16 and 256 KB")
    parser.add_argument("--probe-rounds", type=int, default=7,
                        help="rounds of the placement probe (0: no probe)")
    parser.add_argument("--probe-time", type=float, default=0.2,
                        help="seconds per placement and candidate in a probe round")
    parser.add_argument("--clock-repeats", type=int, default=15,
                        help="timings of the add chain per clock measurement (about 20 ms each)")
    parser.add_argument("--note", default="",
                        help="a sentence for the result, e.g. which build was measured")


def main():
    args = b.arguments(__doc__.splitlines()[0], extra)
    started = time.monotonic()
    b.ensure_built(args.build, ["kestrel", "kestrel_reference", "kestrel_physical",
                                "kestrel_placement"])
    cpu = b.pick_cpu(args.cpu)
    pin = b.pin(cpu)
    kestrel = pin + [args.build + "/kestrel"]
    baseline = pin + [args.baseline + "/kestrel"] if args.baseline else None
    reference = pin + [args.build + "/bench/kestrel_reference"]
    placement = pin + [args.build + "/bench/kestrel_placement"]
    clock = pin + [args.build + "/bench/kestrel_physical", "clock", str(args.clock_repeats)]
    sizes = args.sizes or SIZES
    load_before = os.getloadavg()[0]

    widths = b.offered_widths(args.build, args.bits or b.known_widths(args.build))

    def run_kestrel(program, size, bits):
        return b.kestrel_tests(program, {
            "BMK_MEM_SIZE": str(size), "BMK_TEST_TIME": str(args.test_time),
            "BMK_DELAY_TIME": str(args.delay_time), "BMK_DETAIL": "1",
            "BMK_TICK_SCALE": str(TICK_SCALE), "BMK_MEM_BANDWIDTH": "0",
            "BMK_ACCESS_BITS": str(bits)}, TESTS)

    def run_reference(size, bits):
        tests = b.parse_reference(b.run(reference + [
            "--size", str(size), "--time", str(args.test_time), "--bits", str(bits)]).out)
        return {test: {"net": tests[test]["rate"], "gross": tests[test]["rate"],
                       "overhead_s": 0.0, "blocks": tests[test]["passes"] *
                       tests[test]["kilobytes"], "conflict": False} for test in TESTS}

    rounds = {(bits, size): [] for bits in widths for size in sizes}
    for round_no in range(args.runs):
        for bits in widths:
            for size in sizes:
                b.progress("round %d/%d: %d bits, %s" % (round_no + 1, args.runs, bits,
                                                         b.size_label(size)))
                order = ["plain_a", "kestrel", "plain_b"]
                if baseline and size in BASELINE_SIZES:
                    order.insert(1 if round_no % 2 == 0 else 2, "main")
                this = {}
                before = b.core_clock(clock)
                for who in order:
                    if who == "kestrel":
                        got = run_kestrel(kestrel, size, bits)
                    elif who == "main":
                        got = run_kestrel(baseline, size, bits)
                    else:
                        got = run_reference(size, bits)
                    after = b.core_clock(clock)
                    ghz = (before[0] + after[0]) / 2
                    for test in TESTS:
                        got[test]["net_bpc"] = got[test]["net"] * 1024 / (ghz * 1e9)
                        got[test]["ghz"] = ghz
                    this[who] = got
                    before = after
                rounds[(bits, size)].append(this)

    rows, misses, base_rows, base_misses = [], [], [], []
    for bits in widths:
        for size in sizes:
            for test in TESTS:
                rs = rounds[(bits, size)]
                plain = [(r["plain_a"][test]["net_bpc"] + r["plain_b"][test]["net_bpc"]) / 2
                         for r in rs]
                ratios = [r["kestrel"][test]["net_bpc"] / p for r, p in zip(rs, plain)]
                self_ratios = [r["plain_b"][test]["net_bpc"] / r["plain_a"][test]["net_bpc"]
                               for r in rs]
                self_spread = b.median([abs(x - 1) for x in self_ratios])
                bound = max(RATIO_TARGET[size], 2 * self_spread) if size in RATIO_TARGET \
                    else 2 * self_spread
                ratio = b.median(ratios)
                met = abs(ratio - 1) <= bound
                if not met:
                    misses.append((bits, size, test, ratio, bound))
                conflicts = sum(r["kestrel"][test]["conflict"] for r in rs)
                share = b.median([r["kestrel"][test]["overhead_s"] * r["kestrel"][test]["gross"] /
                                  r["kestrel"][test]["blocks"] for r in rs])
                rows.append([str(bits), b.size_label(size), test,
                             "%.3f" % b.median([r["kestrel"][test]["net_bpc"] for r in rs]),
                             "%.3f" % b.median([r["kestrel"][test]["gross"] * 1024 /
                                                (r["kestrel"][test]["ghz"] * 1e9) for r in rs]),
                             "%.2f %%" % (share * 100),
                             "%.3f" % b.median(plain),
                             "%.4f" % ratio, "%.4f – %.4f" % (min(ratios), max(ratios)),
                             "%.2f %%" % (self_spread * 100), "± %.3f" % bound,
                             "%d of %d" % (conflicts, len(rs)), "met" if met else "missed"])
                if baseline and size in BASELINE_SIZES:
                    base = [r["kestrel"][test]["net_bpc"] / r["main"][test]["net_bpc"]
                            for r in rs]
                    gross = [r["kestrel"][test]["gross"] / r["kestrel"][test]["ghz"] /
                             (r["main"][test]["gross"] / r["main"][test]["ghz"]) for r in rs]
                    main_net = b.median([r["main"][test]["net_bpc"] / p
                                         for r, p in zip(rs, plain)])
                    m = b.median(base)
                    ok = abs(m - 1) <= BASELINE_TARGET
                    if not ok:
                        base_misses.append((bits, size, test, m))
                    base_rows.append([str(bits), b.size_label(size), test, "%.4f" % m,
                                      "%.4f – %.4f" % (min(base), max(base)),
                                      "%.4f" % b.median(gross), "%.4f" % main_net,
                                      "met" if ok else "missed"])

    # The placement probe.
    probe_rows, probe_misses, probe_checked = [], [], 0
    if args.probe_rounds > 0:
        for size in PROBE_SIZES:
            for bits in widths:
                for test in TESTS:
                    b.progress("probe: %d bits %s, %s" % (bits, test, b.size_label(size)))
                    out = b.run(placement + [
                        "--bits", str(bits), "--test", test, "--size", str(size),
                        "--rounds", str(args.probe_rounds), "--time", str(args.probe_time),
                        "--walks", "kestrel,plain"], timeout=3600).out
                    got = {}
                    for line in out.splitlines():
                        f = dict(item.split("=", 1) for item in line.split())
                        got.setdefault((f["walk"], int(f["shift"])), {})[int(f["round"])] = \
                            float(f["rate_kbps"])
                    shifts = sorted({s for _, s in got})
                    plain_all = b.median([v for (w, _), rs in got.items() if w == "plain"
                                          for v in rs.values()])
                    paired = [b.median([got[("kestrel", s)][n] / got[("plain", s)][n]
                                        for n in got[("kestrel", s)]]) for s in shifts]
                    against_all = [b.median(list(got[("kestrel", s)].values())) / plain_all
                                   for s in shifts]
                    plain_own = [b.median(list(got[("plain", s)].values())) / plain_all
                                 for s in shifts]
                    worst = max(paired, key=lambda r: abs(r - 1))
                    met = abs(worst - 1) <= PROBE_TARGET
                    if size == PROBE_TARGET_SIZE:
                        probe_checked += 1
                        if not met:
                            probe_misses.append((bits, test, worst))
                    probe_rows.append([
                        str(bits), b.size_label(size), test, b.rate(plain_all),
                        "%.3f – %.3f" % (min(paired), max(paired)),
                        "%.3f – %.3f" % (min(against_all), max(against_all)),
                        "%.3f – %.3f" % (min(plain_own), max(plain_own)),
                        ("met" if met else "missed") if size == PROBE_TARGET_SIZE else
                        ("within" if met else "outside")])

    runs = [g for rs in rounds.values() for r in rs for who in r for g in r[who].values()]
    clocks = [g["ghz"] for g in runs]
    load_after = os.getloadavg()[0]
    header = ["bits", "area", "test", "kestrel net B/cycle", "kestrel gross B/cycle",
              "overhead ÷ measuring loop", "plain loop B/cycle", "kestrel ÷ plain (median)", "(range)",
              "plain's self-spread", "bound", "conflict blocks", "target"]
    base_header = ["bits", "area", "test", "this build ÷ baseline, net (median)", "(range)",
                   "gross ÷ gross (median)", "baseline's net ÷ plain loop", "target ± 1 %"]
    probe_header = ["bits", "area", "test", "plain loop, median of all placements (KB/s)",
                    "kestrel ÷ plain, same placement (median of rounds)",
                    "kestrel ÷ plain's median", "plain ÷ its own median", "target ± 3 %"]
    body = "\n".join([
        "Settings: BMK_TEST_TIME=%d, BMK_DELAY_TIME=%d, BMK_DETAIL=1, BMK_MEM_BANDWIDTH=0 "
        "(throughput loop), BMK_TICK_SCALE=%d; the reference with the same time, area and "
        "width. %d rounds, alternated; pinned to CPU %s%s; load average %.1f before, %.1f "
        "after (of %d CPUs)." % (
            args.test_time, args.delay_time, TICK_SCALE, args.runs, cpu,
            "" if pin else " (no taskset: not pinned)", load_before, load_after,
            os.cpu_count() or 0),
        "",
        "Each run's rates are in bytes per core cycle at the clock measured right before and "
        "right after it (kestrel_physical, a chain of dependent adds, the fastest of %d "
        "timings). kestrel's net figure is its report's, its gross one the measuring loop's "
        "alone; the plain loop's is its only one, nothing subtracted. The ratio is kestrel's "
        "net figure over the mean of the round's two plain runs, then the median over the "
        "rounds. The plain loop's self-spread is the median over the rounds of |second run ÷ "
        "first - 1|; the bound is the larger of the target and twice that. The overhead is the "
        "detailed report's overhead time against its measuring loop's." % args.clock_repeats +
        (" " + args.note if args.note else ""),
        "",
        "Core clock: median %.3f GHz, from %.3f to %.3f over the runs." % (
            b.median(clocks), min(clocks), max(clocks)),
        "",
        b.table(header, rows),
        "",
        *(["Against the baseline build (%s), alternated with this one in every round:" %
           args.baseline, "", b.table(base_header, base_rows), ""] if baseline else []),
        *(["The placement probe (`kestrel_placement`, %d rounds of %.2f s a placement and "
           "candidate): kestrel's walk of the area as it runs it, and the plain loop, each at "
           "the 16 placements 0, 64, ..., 960 bytes past a page boundary. The ranges are over "
           "the placements." % (args.probe_rounds, args.probe_time), "",
           b.table(probe_header, probe_rows), ""] if probe_rows else []),
        "- kestrel ÷ plain loop within its bound: %d of %d%s." % (
            len(rows) - len(misses), len(rows), "" if not misses else " (" + "; ".join(
                "%d bits %s %s: %.4f against ± %.3f" % (bits, b.size_label(s), t, r, bound)
                for bits, s, t, r, bound in misses) + ")"),
        *(["- This build within 1 %% of the baseline: %d of %d%s." % (
            len(base_rows) - len(base_misses), len(base_rows), "" if not base_misses else
            " (" + "; ".join("%d bits %s %s: %.4f" % (bits, b.size_label(s), t, m)
                             for bits, s, t, m in base_misses) + ")")] if baseline else []),
        *(["- Every placement within ± 3 %% of the plain loop at 64 MB: %d of %d%s." % (
            probe_checked - len(probe_misses), probe_checked, "" if not probe_misses else
            " (" + "; ".join("%d bits %s: %.3f" % m for m in probe_misses) + ")")]
          if probe_rows else []),
        "",
        "Reproduce: `python3 bench/per_cycle_linux.py`%s." % (
            " --baseline BUILD" if baseline else ""),
    ])
    b.publish("per_cycle_linux", "Kestrel against a plain loop on Linux, in bytes per cycle, "
              "and the placement probe", body, args, started)


if __name__ == "__main__":
    main()
