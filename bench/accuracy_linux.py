#!/usr/bin/env python3
"""Accuracy on Linux: kestrel's rates against kestrel_reference, which runs the very same walks
over the area but times whole runs of them with clock_gettime(CLOCK_MONOTONIC).

For each test area and overhead loop, kestrel (read and write in one run) and the reference
(likewise) run alternately, pinned to one CPU; the runs of all cases are interleaved round by
round, so that a noisy stretch of the machine hits one run of many cases rather than every run
of one. Per case: the median of each program's rates, their ratio, and each one's spread.
"""

import time

import benchlib as b

SIZES = [16 << 10, 64 << 10, 1 << 20, 32 << 20, 256 << 20]
MODES = ["throughput", "bandwidth"]
TESTS = ["read", "write"]
RATIO_TARGET = 0.005
SPREAD_TARGET = 0.005


def extra(parser):
    b.run_settings(parser, "runs of each program per case")


def main():
    args = b.arguments(__doc__.splitlines()[0], extra)
    started = time.monotonic()
    b.ensure_built(args.build, ["kestrel", "kestrel_reference"])
    kestrel = [args.build + "/kestrel"]
    reference = [args.build + "/bench/kestrel_reference"]
    cpu = b.pick_cpu(args.cpu)
    pin = b.pin(cpu)

    cases = [(size, mode) for mode in MODES for size in SIZES]
    got = {(size, mode, test, who): [] for size, mode in cases for test in TESTS
           for who in ("kestrel", "reference")}
    paired = {(size, mode, test): [] for size, mode in cases for test in TESTS}

    for round_no in range(args.runs):
        for size, mode in cases:
            b.progress("round %d/%d: %s %s" % (round_no + 1, args.runs, b.size_label(size), mode))
            env = {"BMK_MEM_SIZE": str(size), "BMK_TEST_TIME": str(args.test_time),
                   "BMK_DELAY_TIME": str(args.delay_time), "BMK_DETAIL": "1",
                   "BMK_MEM_BANDWIDTH": "1" if mode == "bandwidth" else "0"}
            ref_argv = pin + reference + ["--size", str(size), "--time", str(args.test_time),
                                          "--bandwidth", "1" if mode == "bandwidth" else "0"]
            # Which program goes first alternates from round to round.
            order = ["kestrel", "reference"] if round_no % 2 == 0 else ["reference", "kestrel"]
            this_round = {}
            for who in order:
                if who == "kestrel":
                    report = b.parse_kestrel(b.run(pin + kestrel, env).out)
                    rates = {t: report["tests"][t]["rate"] for t in TESTS}
                else:
                    tests = b.parse_reference(b.run(ref_argv).out)
                    rates = {t: tests[t]["rate"] for t in TESTS}
                this_round[who] = rates
                for test in TESTS:
                    got[(size, mode, test, who)].append(rates[test])
            for test in TESTS:
                paired[(size, mode, test)].append(
                    this_round["kestrel"][test] / this_round["reference"][test])

    rows = []
    ratio_misses, spread_misses, ratio_checked, spread_checked = [], [], 0, 0
    for size, mode in cases:
        for test in TESTS:
            k = got[(size, mode, test, "kestrel")]
            r = got[(size, mode, test, "reference")]
            ratio = b.median(k) / b.median(r)
            k_spread, r_spread = b.spread(k), b.spread(r)
            verdict = "info"
            if mode == "throughput":
                marks = []
                ratio_checked += 1
                if abs(ratio - 1) > RATIO_TARGET:
                    ratio_misses.append((size, test, ratio))
                    marks.append("ratio missed")
                if size >= 64 << 10:
                    spread_checked += 1
                    if k_spread > SPREAD_TARGET:
                        spread_misses.append((size, test, k_spread))
                        marks.append("spread missed")
                verdict = ", ".join(marks) if marks else "met"
            rows.append([b.size_label(size), mode, test, b.rate(b.median(k)),
                         b.rate(b.median(r)), "%.4f" % ratio,
                         "%.4f" % b.median(paired[(size, mode, test)]),
                         b.percent(k_spread), b.percent(r_spread), verdict])

    header = ["area", "overhead loop", "test", "kestrel KB/s (median)",
              "reference KB/s (median)", "ratio", "paired ratio (median)", "kestrel spread",
              "reference spread", "target"]
    worst_ratio = max((abs(ratio - 1) for _, _, ratio in ratio_misses), default=0.0)
    summary = [
        "Throughput-mode ratios within 1.000 ± %.3f: %d of %d." % (
            RATIO_TARGET, ratio_checked - len(ratio_misses), ratio_checked),
        "Kestrel spreads ≤ %s for areas of 64 KB and more (throughput mode): %d of %d." % (
            b.percent(SPREAD_TARGET, 1), spread_checked - len(spread_misses), spread_checked),
    ]
    if ratio_misses:
        summary.append("Largest ratio miss: %.4f off 1." % worst_ratio)
    body = "\n".join([
        "Settings: BMK_TEST_TIME=%d, BMK_DELAY_TIME=%d, BMK_DETAIL=1, BMK_TICK_SCALE=1; %d runs "
        "of each program per case, alternated (which one goes first changes every round), "
        "rounds interleaved over all cases; pinned to CPU %s%s." % (
            args.test_time, args.delay_time, args.runs, cpu,
            "" if pin else " (no taskset: not pinned)"),
        "",
        "The ratio is median(kestrel) / median(reference); the paired ratio is the median of "
        "kestrel / reference over runs that ran next to each other. Spread is (max − min) / "
        "median over the runs. Bandwidth-mode rows are for information.",
        "",
        b.table(header, rows),
        "",
        *["- " + line for line in summary],
        "",
        "Reproduce: `python3 bench/accuracy_linux.py`.",
    ])
    b.publish("accuracy_linux", "Accuracy on Linux: kestrel against the clock_gettime reference",
              body, args, started)


if __name__ == "__main__":
    main()
