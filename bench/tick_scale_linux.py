#!/usr/bin/env python3
"""Tick scale on Linux: how far BMK_TICK_SCALE can be raised before the figures go wrong.

Per scale, kestrel (KESTREL_PC_REPORT=1, throughput) and kestrel_reference run alternately,
pinned to one CPU. The area is 16 KB by default: inside the L1 cache its rate is the steadiest
this machine gives, so what the tick rate does to the figure is not lost in the noise of the
shared caches and RAM (a pass of 16 KB also lasts far less than a tick at every scale).

The simulated PC reports how many IRQ 0 reached vector 8 per second. Ticks that come at another
rate than the nominal one stretch or shrink every time the program computes; what is left of the
difference to the reference is the time the signals take from the measuring loop, given here
as microseconds per delivered tick.
"""

import time

import benchlib as b

SCALES = [1, 4, 20, 100, 1000, 10000, 32768]
PIT_HZ = 1193180
RATIO_TARGET = 0.005
TICK_TARGET = 0.005


def extra(parser):
    b.run_settings(parser, "runs of each program per scale")
    parser.add_argument("--size", type=int, default=16 << 10, help="test area, bytes")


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
    reference = pin + [args.build + "/bench/kestrel_reference", "--size", str(args.size),
                       "--time", str(args.test_time), "--bandwidth", "0"]

    got = {s: {"k": [], "r": [], "wall": []} for s in SCALES}
    for round_no in range(args.runs):
        for scale in SCALES:
            b.progress("round %d/%d: scale %d" % (round_no + 1, args.runs, scale))
            env = {"BMK_TICK_SCALE": str(scale), "BMK_TEST_TIME": str(args.test_time),
                   "BMK_DELAY_TIME": str(args.delay_time), "BMK_DETAIL": "1",
                   "BMK_MEM_BANDWIDTH": "0", "KESTREL_PC_REPORT": "1",
                   "BMK_MEM_SIZE": str(args.size)}
            order = ["k", "r"] if round_no % 2 == 0 else ["r", "k"]
            for who in order:
                if who == "k":
                    done = b.run(kestrel, env)
                    got[scale]["k"].append(b.parse_kestrel(done.out, done.err))
                    got[scale]["wall"].append(done.seconds)
                else:
                    got[scale]["r"].append(b.parse_reference(b.run(reference).out))

    figures = {}
    for scale in SCALES:
        ks, rs = got[scale]["k"], got[scale]["r"]
        divisor = divisor_of(scale)
        f = {"divisor": divisor, "nominal": ks[0]["ticks_per_sec"], "timer": PIT_HZ / divisor,
             "seen": b.median([delivered(r, divisor) for r in ks]),
             "full": b.median([r["full_counts"] for r in ks]), "ratios": {}, "spreads": []}
        # The program takes each tick for 1 / nominal seconds; it lasts 1 / delivered.
        f["stretch"] = f["nominal"] / f["seen"]
        for test in ("read", "write"):
            k_rates = [r["tests"][test]["rate"] for r in ks]
            r_rates = [r[test]["rate"] for r in rs]
            f["ratios"][test] = b.median(k_rates) / b.median(r_rates)
            f["spreads"].append(b.spread(k_rates))
        # The rest of the difference, as time taken from the main line per delivered tick.
        f["taken_us"] = [(1 - f["ratios"][t] / f["stretch"]) / f["seen"] * 1e6
                         for t in ("read", "write")]
        figures[scale] = f

    # The signals' cost, from the fastest scale that loses no tick: there it takes so much
    # of each second that the machine's noise hardly blurs it.
    whole = [s for s in SCALES if abs(figures[s]["seen"] / figures[s]["timer"] - 1) <= 0.005]
    cost_scale = max(whole, key=lambda s: figures[s]["seen"])
    cost_us = sum(figures[cost_scale]["taken_us"]) / 2

    rows = []
    trusted = []
    for scale in SCALES:
        f = figures[scale]
        predicted = f["stretch"] * (1 - cost_us * 1e-6 * f["seen"])
        lost = abs(f["seen"] / f["timer"] - 1) > 0.005
        ok_ticks = abs(f["seen"] / f["nominal"] - 1) <= TICK_TARGET
        ok_measured = all(abs(v - 1) <= RATIO_TARGET for v in f["ratios"].values())
        ok_predicted = not lost and abs(predicted - 1) <= RATIO_TARGET
        verdict = "yes" if ok_ticks and ok_predicted else "no"
        if verdict == "yes":
            trusted.append(scale)
        rows.append([scale, f["divisor"], "%.2f" % f["nominal"], "%.2f" % f["timer"],
                     "%.2f" % f["seen"], "%.4f" % (f["seen"] / f["nominal"]), f["full"],
                     "%.4f" % f["ratios"]["read"], "%.4f" % f["ratios"]["write"],
                     "yes" if ok_measured else "no", b.percent(max(f["spreads"])),
                     "%.4f" % f["stretch"], "%.2f / %.2f" % tuple(f["taken_us"]),
                     "n/a (ticks lost)" if lost else "%.4f" % predicted,
                     "%.1f" % b.median(got[scale]["wall"]), verdict])

    # The highest scale below which every scale is trusted as well.
    highest = None
    for scale in SCALES:
        if scale not in trusted:
            break
        highest = scale
    header = ["BMK_TICK_SCALE", "divisor", "nominal ticks/s", "timer ticks/s (1193180/divisor)",
              "delivered ticks/s (median)", "delivered / nominal", "full_counts (median)",
              "read ratio", "write ratio", "both within 1 ± 0.005",
              "kestrel spread (worse of read, write)",
              "ratio from tick length alone (nominal / delivered)",
              "µs taken per delivered tick (read / write)",
              "ratio predicted (tick length and %.1f µs per tick)" % cost_us,
              "wall time, s (median)", "trustworthy"]
    body = "\n".join([
        "Settings: %s area, BMK_MEM_BANDWIDTH=0, BMK_TEST_TIME=%d, BMK_DELAY_TIME=%d, "
        "BMK_DETAIL=1, KESTREL_PC_REPORT=1; %d runs of kestrel and of kestrel_reference per "
        "scale, alternated, rounds interleaved over the scales; pinned to CPU %s." % (
            b.size_label(args.size), args.test_time, args.delay_time, args.runs, cpu),
        "",
        "Ratios are median(kestrel) / median(reference). The µs per tick are what the signals "
        "would have to take from the measuring loop to account for the rest of the ratio: "
        "(1 − ratio / (nominal / delivered)) / delivered ticks per second. At low scales that "
        "rest is mostly the machine's noise; at scale %d, the fastest that loses no tick, "
        "the signals take so much that it is their cost: %.1f µs per tick (the mean of read "
        "and write). The predicted ratio applies that cost to every scale. Where ticks are lost "
        "(delivered far below the timer's rate) the model no longer holds." % (
            cost_scale, cost_us),
        "",
        "A scale counts as trustworthy when the delivered tick rate is within %s of nominal "
        "and the predicted ratio is within 1 ± %.3f. The measured ratios are given beside it; "
        "with this machine's run-to-run noise (the spread column) three runs cannot settle "
        "0.5 %% either way at any scale." % (b.percent(TICK_TARGET, 1), RATIO_TARGET),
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
