#!/usr/bin/env python3
"""Every access width against the core's limit for it, in bytes per cycle, and its bookkeeping.

Per round and width that this machine offers (BMK_ACCESS_BITS; kestrel_reference says which),
kestrel runs its read and write tests (throughput loop) at 16 KB, inside the L1 data cache, and
at 4 MB, with the core clock measured right before and after each run by kestrel_physical's
chain of dependent adds; then kestrel_physical measures the loads and stores of that width per
cycle, each timing between two of the clock's. Per width: kestrel's net figure (the report's)
and its gross one (nothing subtracted) against the limit (accesses per cycle x their bytes),
every round's net figure held to the limit within its tolerance, and the throughput overhead
loop's time per 1 KB block against the body's ideal cycles (its accesses at the limit's rate):
at most 2 % at 4 MB, where a pass's own cost is shared by 4096 blocks; at 16 KB, 16 blocks
share it.
"""

import time

import benchlib as b

SIZES = [16 << 10, 4 << 20]
LIMIT_SIZE = 16 << 10    # where the limit binds: the L1 data cache
SHARE_SIZE = 4 << 20     # where the bookkeeping per block shows by itself
SHARE_TARGET = 0.02      # of the body's ideal cycles
TESTS = ["read", "write"]
KERNEL = {"read": "loads", "write": "stores"}
ALL_BITS = [32, 64, 128, 256, 512]


def extra(parser):
    b.run_settings(parser, "rounds", runs=7)
    parser.add_argument("--bits", type=int, nargs="*", default=None,
                        help="the widths to measure (default: every one this machine offers)")
    parser.add_argument("--clock-repeats", type=int, default=15,
                        help="timings of the add chain per clock measurement (about 20 ms each)")
    parser.add_argument("--note", default="", help="a sentence for the result")


def kernel_name(test, bits):
    return KERNEL[test] + ("" if bits == 32 else str(bits))


def main():
    args = b.arguments(__doc__.splitlines()[0], extra)
    started = time.monotonic()
    b.ensure_built(args.build, ["kestrel", "kestrel_reference", "kestrel_physical"])
    cpu = b.pick_cpu(args.cpu)
    pin = b.pin(cpu)
    kestrel = pin + [args.build + "/kestrel"]
    reference = [args.build + "/bench/kestrel_reference"]
    physical = pin + [args.build + "/bench/kestrel_physical"]

    def offered(bits):
        try:
            b.run(reference + ["--size", "1024", "--time", "0.001", "--bits", str(bits)])
            return True
        except RuntimeError:
            return False

    widths = [w for w in (args.bits or ALL_BITS) if offered(w)]
    missing = [w for w in (args.bits or ALL_BITS) if w not in widths]

    def ghz():
        return b.core_clock(physical + ["clock", str(args.clock_repeats)])

    rounds = {w: [] for w in widths}
    for round_no in range(args.runs):
        for bits in widths:
            b.progress("round %d/%d: %d bits" % (round_no + 1, args.runs, bits))
            this = {"runs": {}}
            for size in SIZES:
                before = ghz()
                got = b.kestrel_tests(kestrel, {
                    "BMK_MEM_SIZE": str(size), "BMK_TEST_TIME": str(args.test_time),
                    "BMK_DELAY_TIME": str(args.delay_time), "BMK_DETAIL": "1",
                    "BMK_MEM_BANDWIDTH": "0", "BMK_ACCESS_BITS": str(bits)}, TESTS)
                after = ghz()
                clock = (before[0] + after[0]) / 2
                for test in TESTS:
                    g = got[test]
                    g["ghz"] = clock
                    g["clock_error"] = abs(after[0] - before[0]) / clock + max(before[1],
                                                                              after[1])
                    g["net_bpc"] = g["net"] * 1024 / (clock * 1e9)
                    g["gross_bpc"] = g["gross"] * 1024 / (clock * 1e9)
                    g["overhead_cpb"] = g["overhead_s"] * clock * 1e9 / g["blocks"]
                this["runs"][size] = got
            for test in TESTS:
                f = b.key_values(b.run(physical + [kernel_name(test, bits), "10"]).out)
                this[test] = f[kernel_name(test, bits) + "_per_cycle_median"] * bits / 8
            rounds[bits].append(this)

    rows, share_rows, above = [], [], []
    share_misses = 0
    for bits in widths:
        for test in TESTS:
            rs = rounds[bits]
            limit = b.median([r[test] for r in rs])
            body_cycles = 1024 / limit  # one block's accesses at the limit's rate

            def med(size, key):
                return b.median([r["runs"][size][test][key] for r in rs])

            worst = None
            for n, r in enumerate(rs):
                for size in SIZES:
                    g = r["runs"][size][test]
                    # What the subtraction removed that the measuring loop may have hidden,
                    # against the body's cycles at this round's limit, and the clock's error.
                    tolerance = g["overhead_cpb"] / (1024 / r[test]) + g["clock_error"]
                    excess = g["net_bpc"] / r[test] - 1
                    if excess > tolerance:
                        above.append((bits, test, b.size_label(size), n + 1, excess, tolerance,
                                      g["gross_bpc"] / r[test] - 1))
                    if size == LIMIT_SIZE and (worst is None or excess - tolerance > worst[0]):
                        worst = (excess - tolerance, excess, tolerance,
                                 g["gross_bpc"] / r[test] - 1)
            conflicts = sum(r["runs"][size][test]["conflict"] for r in rs for size in SIZES)
            rows.append([str(bits), test, "%.2f" % limit,
                         "%.2f / %.2f" % (med(LIMIT_SIZE, "net_bpc"), med(LIMIT_SIZE, "gross_bpc")),
                         "%.3f" % (med(LIMIT_SIZE, "net_bpc") / limit),
                         "%+.2f %% (tolerance %.2f %%, gross %+.2f %%)" % (
                             worst[1] * 100, worst[2] * 100, worst[3] * 100),
                         "%.2f / %.2f" % (med(SHARE_SIZE, "net_bpc"), med(SHARE_SIZE, "gross_bpc")),
                         "%d of %d" % (conflicts, len(rs) * len(SIZES))])
            share = med(SHARE_SIZE, "overhead_cpb") / body_cycles
            small = med(LIMIT_SIZE, "overhead_cpb") / body_cycles
            met = share <= SHARE_TARGET
            share_misses += 0 if met else 1
            share_rows.append([str(bits), test, "%.1f" % body_cycles,
                               "%.3f" % med(SHARE_SIZE, "overhead_cpb"), "%.2f %%" % (share * 100),
                               "%.3f" % med(LIMIT_SIZE, "overhead_cpb"), "%.2f %%" % (small * 100),
                               "met" if met else "missed"])

    runs = [g for bits in widths for r in rounds[bits] for size in SIZES
            for g in r["runs"][size].values()]
    clocks = [g["ghz"] for g in runs]
    header = ["bits", "test", "limit B/cycle", "16 KB net / gross B/cycle", "net ÷ limit",
              "closest 16 KB round: net over the limit", "4 MB net / gross B/cycle",
              "conflict blocks"]
    share_header = ["bits", "test", "body's ideal cycles per block",
                    "4 MB: overhead cycles per block", "of the body (target ≤ 2 %)",
                    "16 KB: overhead cycles per block", "of the body", "target"]
    body = "\n".join([
        "Settings: BMK_TEST_TIME=%d, BMK_DELAY_TIME=%d, BMK_DETAIL=1, BMK_MEM_BANDWIDTH=0 "
        "(throughput loop), BMK_TICK_SCALE=1, areas of 16 KB and 4 MB; %d rounds, every width "
        "in each; pinned to CPU %s%s.%s" % (
            args.test_time, args.delay_time, args.runs, cpu,
            "" if pin else " (no taskset: not pinned)",
            " Not offered here: %s." % ", ".join("%d bits" % w for w in missing)
            if missing else ""),
        "",
        "Each kestrel run's rates are in bytes per core cycle at the clock measured right before "
        "and after it (the fastest of %d timings of kestrel_physical's add chain). The limit is "
        "kestrel_physical's independent loads or stores of the width per cycle (8 destination "
        "registers for the loads, 512 accesses a loop turn over 16 KB), times their bytes, the "
        "median over the rounds; each round is held to its own. The net figure is the report's, "
        "the gross one the measuring loop's alone, with nothing subtracted. A net figure may "
        "pass the limit only by what the subtraction took away that the measuring loop had "
        "hidden (the overhead against the body's cycles at the limit) and by the clock's "
        "uncertainty (its change around the run and how far its median timing lies below the "
        "fastest)." % args.clock_repeats + (" " + args.note if args.note else ""),
        "",
        "Core clock: median %.3f GHz, from %.3f to %.3f over the runs." % (
            b.median(clocks), min(clocks), max(clocks)),
        "",
        b.table(header, rows),
        "",
        "The bookkeeping: the throughput overhead loop's time per 1 KB block, in cycles, "
        "against the body's ideal cycles (1024 bytes at the limit). At 4 MB a pass's own cost "
        "(the call, the entry into the first trip and the return) is shared by 4096 blocks, "
        "so the figure is the advance, the count and the branch, once a trip of 512 accesses; "
        "at 16 KB, 16 blocks share it.",
        "",
        b.table(share_header, share_rows),
        "",
        "- Bookkeeping at most 2 %% of the body at 4 MB: %d of %d." % (
            len(share_rows) - share_misses, len(share_rows)),
        "- Rounds above the limit beyond their tolerance: %d of %d%s." % (
            len(above), len(widths) * len(TESTS) * len(SIZES) * args.runs,
            "" if not above else " (" + "; ".join(
                "%d bits %s %s round %d: %+.2f %% against %.2f %%, gross %+.2f %%" % a
                for a in ((bits, t, s, n, e * 100, tol * 100, g * 100)
                          for bits, t, s, n, e, tol, g in above)) + ")"),
        "",
        "Reproduce: `python3 bench/widths_linux.py`.",
    ])
    b.publish("widths_linux", "Access widths on Linux: each against the core's limit, and the "
              "bookkeeping", body, args, started)


if __name__ == "__main__":
    main()
