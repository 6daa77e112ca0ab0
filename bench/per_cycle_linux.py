#!/usr/bin/env python3
"""Kestrel's net rates in bytes per core cycle, against kestrel_reference and the ports' limit.

Per round and area, kestrel (read and write, throughput loop) and kestrel_reference (the same
walks in the tightest loop, timed with clock_gettime) run one after the other, pinned to one
CPU; which one goes first alternates from round to round. The core clock is measured by
kestrel_physical's chain of dependent adds right before and right after each run, and each
run's rates are turned into bytes per cycle with the mean of its two. Per case: the median of
kestrel's net ÷ the reference's net over the rounds, both programs' gross and net figures, the
throughput overhead per 1 KB block in cycles, and every round's net figure against the limit
of the load and store ports.
"""

import time

import benchlib as b

SIZES = [16 << 10, 256 << 10, 4 << 20, 64 << 20]
TESTS = ["read", "write"]
# Median kestrel / reference within 1 ± this, by area.
RATIO_TARGET = {16 << 10: 0.01, 256 << 10: 0.01, 4 << 20: 0.03, 64 << 20: 0.03}
OVERHEAD_TARGET = 2.0  # cycles per 1 KB block


def extra(parser):
    b.run_settings(parser, "alternated rounds", runs=7)
    parser.add_argument("--bits", type=int, default=32,
                        help="BMK_ACCESS_BITS for both programs; give the ports' limits for "
                        "that width with it (bench/widths_linux.py measures them)")
    parser.add_argument("--loads-per-cycle", type=float, default=4,
                        help="the core's loads per cycle at the width (Zen 5, 32 bits: 4)")
    parser.add_argument("--stores-per-cycle", type=float, default=2,
                        help="the core's stores per cycle at the width (Zen 5, 32 bits: 2)")
    parser.add_argument("--clock-repeats", type=int, default=15,
                        help="timings of the add chain per clock measurement (about 20 ms each)")
    parser.add_argument("--note", default="",
                        help="a sentence for the result, e.g. which build was measured")


def main():
    args = b.arguments(__doc__.splitlines()[0], extra)
    started = time.monotonic()
    b.ensure_built(args.build, ["kestrel", "kestrel_reference", "kestrel_physical"])
    cpu = b.pick_cpu(args.cpu)
    pin = b.pin(cpu)
    kestrel = pin + [args.build + "/kestrel"]
    reference = pin + [args.build + "/bench/kestrel_reference"]
    clock = pin + [args.build + "/bench/kestrel_physical", "clock", str(args.clock_repeats)]
    ports = {"read": args.loads_per_cycle, "write": args.stores_per_cycle}
    access_bytes = args.bits // 8
    accesses = 1024 // access_bytes  # per block

    def ghz():
        return b.core_clock(clock)

    def run_kestrel(size):
        return b.kestrel_tests(kestrel, {
            "BMK_MEM_SIZE": str(size), "BMK_TEST_TIME": str(args.test_time),
            "BMK_DELAY_TIME": str(args.delay_time), "BMK_DETAIL": "1", "BMK_MEM_BANDWIDTH": "0",
            "BMK_ACCESS_BITS": str(args.bits)}, TESTS)

    def run_reference(size):
        tests = b.parse_reference(b.run(reference + ["--size", str(size), "--time",
                                                     str(args.test_time), "--bandwidth", "0",
                                                     "--bits", str(args.bits)]).out)
        out = {}
        for test in TESTS:
            t = tests[test]
            blocks = t["passes"] * t["kilobytes"]
            out[test] = {"net": t["rate"], "gross": blocks / t["measure_s"],
                         "overhead_s": t["overhead_s"], "blocks": blocks, "conflict": False}
        return out

    runners = {"kestrel": run_kestrel, "reference": run_reference}
    rounds = {size: [] for size in SIZES}
    for round_no in range(args.runs):
        order = ["kestrel", "reference"] if round_no % 2 == 0 else ["reference", "kestrel"]
        for size in SIZES:
            b.progress("round %d/%d: %s" % (round_no + 1, args.runs, b.size_label(size)))
            this = {}
            before = ghz()
            for who in order:
                got = runners[who](size)
                after = ghz()
                clock_ghz = (before[0] + after[0]) / 2
                for test in TESTS:
                    g = got[test]
                    g["ghz"] = clock_ghz
                    g["drift"] = abs(after[0] - before[0]) / clock_ghz
                    g["clock_error"] = g["drift"] + max(before[1], after[1])
                    g["net_bpc"] = g["net"] * 1024 / (clock_ghz * 1e9)
                    g["gross_bpc"] = g["gross"] * 1024 / (clock_ghz * 1e9)
                    g["overhead_cpb"] = g["overhead_s"] * clock_ghz * 1e9 / g["blocks"]
                this[who] = got
                before = after
            rounds[size].append(this)

    def med(size, who, test, key):
        return b.median([r[who][test][key] for r in rounds[size]])

    rows, limit_rows = [], []
    ratio_misses, overhead_misses, above_limit, signs = [], [], [], []
    for size in SIZES:
        for test in TESTS:
            ratios = [r["kestrel"][test]["net_bpc"] / r["reference"][test]["net_bpc"]
                      for r in rounds[size]]
            gross_ratios = [r["kestrel"][test]["gross_bpc"] / r["reference"][test]["gross_bpc"]
                            for r in rounds[size]]
            ratio = b.median(ratios)
            signs.append(ratio - 1)
            overhead = med(size, "kestrel", test, "overhead_cpb")
            marks = []
            if abs(ratio - 1) > RATIO_TARGET[size]:
                ratio_misses.append((size, test, ratio))
                marks.append("ratio missed")
            if overhead > OVERHEAD_TARGET:
                overhead_misses.append((size, test, overhead))
                marks.append("overhead missed")
            conflicts = sum(r["kestrel"][test]["conflict"] for r in rounds[size])
            rows.append([b.size_label(size), test,
                         "%.3f" % med(size, "kestrel", test, "gross_bpc"),
                         "%.3f" % med(size, "kestrel", test, "net_bpc"),
                         "%.3f" % med(size, "reference", test, "gross_bpc"),
                         "%.3f" % med(size, "reference", test, "net_bpc"),
                         "%.4f" % ratio, "%.4f – %.4f" % (min(ratios), max(ratios)),
                         "%.4f" % b.median(gross_ratios), "%.2f" % overhead,
                         "%.2f" % med(size, "reference", test, "overhead_cpb"),
                         "%d of %d" % (conflicts, len(rounds[size])),
                         ", ".join(marks) if marks else "met"])

            # The net figure may pass the limit only by what the subtraction removed that the
            # measuring loop had hidden behind its accesses (at most the whole overhead, against
            # the body's cycles at the ports' rate), and by the clock's uncertainty.
            limit = ports[test] * access_bytes
            body_cycles = accesses / ports[test]
            worst = None
            for round_no, r in enumerate(rounds[size]):
                for who in ("kestrel", "reference"):
                    g = r[who][test]
                    tolerance = g["overhead_cpb"] / body_cycles + g["clock_error"]
                    excess = g["net_bpc"] / limit - 1
                    if excess > tolerance:
                        above_limit.append((size, test, who, round_no + 1, excess, tolerance,
                                            g["gross_bpc"] / limit - 1))
                    if who == "kestrel" and (worst is None or excess - tolerance > worst[0]):
                        worst = (excess - tolerance, excess, tolerance, g["gross_bpc"] / limit - 1)
            k_net = [r["kestrel"][test]["net_bpc"] for r in rounds[size]]
            limit_rows.append([b.size_label(size), test, "%.0f × %d = %.0f" % (
                ports[test], access_bytes, limit),
                "%.3f / %.3f" % (b.median(k_net), max(k_net)),
                "%+.2f %%" % (worst[1] * 100), "%.2f %%" % (worst[2] * 100),
                "%+.2f %%" % (worst[3] * 100)])

    header = ["area", "test", "kestrel gross B/cycle", "kestrel net B/cycle",
              "reference gross B/cycle", "reference net B/cycle", "net ratio (median)",
              "net ratio (range)", "gross ratio (median)", "kestrel overhead cycles/block",
              "reference overhead cycles/block", "conflict blocks", "target"]
    limit_header = ["area", "test", "ports × width, B/cycle",
                    "kestrel net B/cycle, median / highest",
                    "closest round: net over the limit", "its tolerance",
                    "its gross over the limit"]
    runs = [r[who]["read"] for size in SIZES for r in rounds[size] for who in r]
    clocks = [g["ghz"] for g in runs]
    drifts = [g["drift"] for g in runs]
    above = sum(1 for s in signs if s > 0)
    below = sum(1 for s in signs if s < 0)
    summary = [
        "Net ratio within target (±0.01 at 16 and 256 KB, ±0.03 at 4 and 64 MB): %d of %d."
        % (len(signs) - len(ratio_misses), len(signs)),
        "Medians above 1: %d, below 1: %d (%s)." % (
            above, below, "no consistent sign" if above and below else "one sign throughout"),
        "Kestrel's throughput overhead at most %.0f cycles per block: %d of %d." % (
            OVERHEAD_TARGET, len(signs) - len(overhead_misses), len(signs)),
        "Rounds above ports × width beyond their tolerance: %d of %d%s." % (
            len(above_limit), 2 * len(signs) * args.runs,
            "" if not above_limit else " (" + "; ".join(
                "%s %s %s round %d: %+.2f %% against %.2f %%, gross %+.2f %%" % (
                    b.size_label(s), t, w, n, e * 100, tol * 100, gross * 100)
                for s, t, w, n, e, tol, gross in above_limit) + ")"),
    ]
    body = "\n".join([
        "Settings: BMK_TEST_TIME=%d, BMK_DELAY_TIME=%d, BMK_DETAIL=1, BMK_MEM_BANDWIDTH=0 "
        "(throughput loop), BMK_TICK_SCALE=1, BMK_ACCESS_BITS=%d; the reference with the same "
        "time, area and width. %d rounds, alternated (which program goes first changes every "
        "round); pinned to CPU %s%s."
        % (args.test_time, args.delay_time, args.bits, args.runs, cpu,
           "" if pin else " (no taskset: not pinned)"),
        "",
        "Each run's rates are in bytes per core cycle at the clock measured right before and "
        "right after it (kestrel_physical, a chain of dependent adds, the fastest of %d "
        "timings, since time taken from the CPU only lengthens one). "
        "The ratio is kestrel / reference per round, then the median over the rounds. The "
        "overhead is the throughput loop's time per 1 KB block, in cycles." % args.clock_repeats
        + (" " + args.note if args.note else ""),
        "",
        "Core clock: median %.3f GHz, from %.3f to %.3f over the runs; it changed by %.2f %% "
        "(median) and %.2f %% (most) between the measurements before and after one run." % (
            b.median(clocks), min(clocks), max(clocks), b.median(drifts) * 100,
            max(drifts) * 100),
        "",
        b.table(header, rows),
        "",
        "Against the ports: %g loads or %g stores of %d bytes per cycle. A net figure can pass "
        "the limit only by what the subtraction takes away that the measuring loop had hidden "
        "behind its accesses, at most the whole overhead: its cycles per block against the "
        "body's %g (loads) or %g (stores) cycles at the ports' rate. A round's tolerance is that "
        "share plus the clock's uncertainty: its change between the two measurements around the "
        "run, and how far the median timing of either lies below its fastest. The closest round "
        "is the one whose excess comes nearest its tolerance (or passes it furthest); a gross "
        "figure over the limit points at the clock, since nothing was subtracted from it."
        % (args.loads_per_cycle, args.stores_per_cycle, access_bytes,
           accesses / args.loads_per_cycle, accesses / args.stores_per_cycle),
        "",
        b.table(limit_header, limit_rows),
        "",
        *["- " + line for line in summary],
        "",
        "Reproduce: `python3 bench/per_cycle_linux.py`.",
    ])
    b.publish("per_cycle_linux", "Bytes per cycle on Linux: kestrel, the reference and the ports",
              body, args, started)


if __name__ == "__main__":
    main()
