#!/usr/bin/env python3
"""Tick scale on Linux: how far BMK_TICK_SCALE can be raised before the figures go wrong.

Per scale, kestrel (KESTREL_PC_REPORT=1, 64 KB area, throughput) and kestrel_reference run
alternately, pinned to one CPU. The simulated PC reports how many IRQ 0 reached vector 8 per
second; with full_counts (polls in one whole tick) that gives the share of each tick left to the
main line once the signals are paid for, and so the ratio the clock itself predicts.
"""

import time

import benchlib as b

SCALES = [1, 4, 20, 100, 1000, 10000, 32768]
PIT_HZ = 1193180
RATIO_TARGET = 0.005
TICK_TARGET = 0.005


def extra(parser):
    parser.add_argument("--runs", type=int, default=3, help="runs of each program per scale")
    parser.add_argument("--test-time", type=int, default=2, help="BMK_TEST_TIME, seconds")
    parser.add_argument("--delay-time", type=int, default=1, help="BMK_DELAY_TIME, seconds")


def divisor_of(scale):
    return 65536 if scale == 1 else 65536 // scale


def delivered(report, divisor):
    """IRQ 0 per second over the longest span the raised rate was in force."""
    spans = [s for s in report["spans"] if s["divisor"] == divisor]
    if not spans:
        return None
    return max(spans, key=lambda s: s["seconds"])["per_sec"]


def main():
    args = b.arguments(__doc__.splitlines()[0], extra)
    started = time.monotonic()
    b.ensure_built(args.build, ["kestrel", "kestrel_reference"])
    cpu = b.pick_cpu(args.cpu)
    pin = b.pin(cpu)
    kestrel = pin + [args.build + "/kestrel"]
    reference = pin + [args.build + "/bench/kestrel_reference", "--size", "65536",
                       "--time", str(args.test_time), "--bandwidth", "0"]

    got = {s: {"k": [], "r": [], "wall": []} for s in SCALES}
    for round_no in range(args.runs):
        for scale in SCALES:
            b.progress("round %d/%d: scale %d" % (round_no + 1, args.runs, scale))
            env = {"BMK_TICK_SCALE": str(scale), "BMK_TEST_TIME": str(args.test_time),
                   "BMK_DELAY_TIME": str(args.delay_time), "BMK_DETAIL": "1",
                   "BMK_MEM_BANDWIDTH": "0", "KESTREL_PC_REPORT": "1"}
            order = ["k", "r"] if round_no % 2 == 0 else ["r", "k"]
            for who in order:
                if who == "k":
                    done = b.run(kestrel, env)
                    got[scale]["k"].append(b.parse_kestrel(done.out, done.err))
                    got[scale]["wall"].append(done.seconds)
                else:
                    got[scale]["r"].append(b.parse_reference(b.run(reference).out))

    # The poll loop's speed with the fewest interrupts: polls per second of main-line time.
    base = got[1]["k"]
    polls_per_s = b.median([r["full_counts"] * delivered(r, 65536) for r in base])

    rows = []
    trusted = []
    for scale in SCALES:
        ks, rs = got[scale]["k"], got[scale]["r"]
        divisor = divisor_of(scale)
        nominal = ks[0]["ticks_per_sec"]
        timer = PIT_HZ / divisor
        seen = b.median([delivered(r, divisor) for r in ks])
        full = b.median([r["full_counts"] for r in ks])
        share = min(1.0, full * seen / polls_per_s)
        predicted = share * nominal / seen
        ratios = {}
        spreads = []
        for test in ("read", "write"):
            k_rates = [r["tests"][test]["rate"] for r in ks]
            r_rates = [r[test]["rate"] for r in rs]
            ratios[test] = b.median(k_rates) / b.median(r_rates)
            spreads.append(b.spread(k_rates))
        ok_ticks = abs(seen / nominal - 1) <= TICK_TARGET
        ok_ratio = all(abs(v - 1) <= RATIO_TARGET for v in ratios.values())
        ok_predicted = abs(predicted - 1) <= RATIO_TARGET
        verdict = "yes" if ok_ticks and ok_ratio and ok_predicted else "no"
        if verdict == "yes":
            trusted.append(scale)
        rows.append([scale, divisor, "%.2f" % nominal, "%.2f" % timer, "%.2f" % seen,
                     "%.4f" % (seen / nominal), full, "%.4f" % share, "%.4f" % predicted,
                     "%.4f" % ratios["read"], "%.4f" % ratios["write"],
                     b.percent(max(spreads)), "%.1f" % b.median(got[scale]["wall"]), verdict])

    # The highest scale below which every scale is trusted as well.
    highest = None
    for scale in SCALES:
        if scale not in trusted:
            break
        highest = scale
    header = ["BMK_TICK_SCALE", "divisor", "nominal ticks/s", "timer ticks/s (1193180/divisor)",
              "delivered ticks/s (median)", "delivered / nominal", "full_counts (median)",
              "main-line share of a tick", "ratio the clock predicts", "read ratio",
              "write ratio", "kestrel spread (worse of read, write)", "wall time, s (median)",
              "trustworthy"]
    body = "\n".join([
        "Settings: 64 KB area, BMK_MEM_BANDWIDTH=0, BMK_TEST_TIME=%d, BMK_DELAY_TIME=%d, "
        "BMK_DETAIL=1, KESTREL_PC_REPORT=1; %d runs of kestrel and of kestrel_reference per "
        "scale, alternated, rounds interleaved over the scales; pinned to CPU %s." % (
            args.test_time, args.delay_time, args.runs, cpu),
        "",
        "Ratios are median(kestrel) / median(reference). The main-line share is full_counts × "
        "delivered ticks/s over the polls per second at scale 1 (%.0f): the part of each tick "
        "the signals leave to the program. The clock predicts share × nominal / delivered: "
        "the signals' cost comes out of the measuring loop's iterations, and ticks that come "
        "faster or slower than nominal stretch or shrink every time." % polls_per_s,
        "",
        "A scale counts as trustworthy when the delivered tick rate is within %s of nominal "
        "and both the measured and the predicted ratio are within 1 ± %.3f." % (
            b.percent(TICK_TARGET, 1), RATIO_TARGET),
        "",
        b.table(header, rows),
        "",
        "- Highest trustworthy tick scale on this machine: %s." % (
            highest if highest is not None else "none (even scale 1 missed)"),
        "",
        "Reproduce: `python3 bench/tick_scale_linux.py`.",
    ])
    b.publish("tick_scale_linux", "Tick scale on Linux", body, args, started)


if __name__ == "__main__":
    main()
