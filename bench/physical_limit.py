#!/usr/bin/env python3
"""The physical limit: kestrel's throughput-mode read rate for a 16 KB area (inside the L1 data
cache) in bytes per core cycle, beside what the core's load ports allow (loads per cycle x 4).

The core clock comes from a chain of dependent adds timed with clock_gettime (kestrel_physical;
`perf stat -e cycles` is used instead where it works) and the loads per cycle from a kernel of
independent loads, each timing between two of the clock's. The write rate and stores per cycle
are given beside them, and the bandwidth loop's read figure for comparison.
"""

import re
import shutil
import subprocess
import time

import benchlib as b

AREA = 16 << 10


def extra(parser):
    b.run_settings(parser, "rounds", runs=5, delay_time=False)


def perf_cycles_work():
    """Whether perf can count cycles here (a virtual machine often can't)."""
    if not shutil.which("perf"):
        return False
    done = subprocess.run(["perf", "stat", "-x,", "-e", "cycles", "true"],
                          capture_output=True, text=True)
    return done.returncode == 0 and re.search(r"^\d+,", done.stderr, re.M) is not None


def main():
    args = b.arguments(__doc__.splitlines()[0], extra)
    started = time.monotonic()
    b.ensure_built(args.build, ["kestrel", "kestrel_physical"])
    cpu = b.pick_cpu(args.cpu)
    pin = b.pin(cpu)
    physical = pin + [args.build + "/bench/kestrel_physical"]
    kestrel = pin + [args.build + "/kestrel"]
    perf_ok = perf_cycles_work()

    rounds = []
    for round_no in range(args.runs):
        b.progress("round %d/%d" % (round_no + 1, args.runs))
        ghz_before = b.key_values(b.run(physical + ["clock", "25"]).out)["clock_ghz_median"]
        rates = {}
        for mode in ("0", "1"):
            env = {"BMK_MEM_SIZE": str(AREA), "BMK_TEST_TIME": str(args.test_time),
                   "BMK_DELAY_TIME": "1", "BMK_MEM_BANDWIDTH": mode, "BMK_DETAIL": "1"}
            report = b.parse_kestrel(b.run(kestrel, env).out)
            for test in ("read", "write"):
                rates[(mode, test)] = report["tests"][test]["rate"]
        ghz_after = b.key_values(b.run(physical + ["clock", "25"]).out)["clock_ghz_median"]
        loads = b.key_values(b.run(physical + ["loads", "10"]).out)
        stores = b.key_values(b.run(physical + ["stores", "10"]).out)
        rounds.append({"ghz": (ghz_before + ghz_after) / 2, "ghz_drift": ghz_after / ghz_before,
                       "loads": loads["loads_per_cycle_median"],
                       "stores": stores["stores_per_cycle_median"], "rates": rates})

    def med(key):
        return b.median([r[key] for r in rounds])

    def per_cycle(mode, test):
        return [r["rates"][(mode, test)] * 1024 / (r["ghz"] * 1e9) for r in rounds]

    ghz = med("ghz")
    rows = []
    for test, port, mode, label in (("read", "loads", "0", "read, throughput loop"),
                                    ("write", "stores", "0", "write, throughput loop"),
                                    ("read", "loads", "1", "read, bandwidth loop")):
        bpc = per_cycle(mode, test)
        limit = med(port) * 4
        rows.append([label, b.rate(b.median([r["rates"][(mode, test)] for r in rounds])),
                     "%.3f" % b.median(bpc), "%.3f – %.3f" % (min(bpc), max(bpc)),
                     "%.3f %s/cycle × 4 = %.2f" % (med(port), port, limit),
                     "%.1f %%" % (b.median(bpc) / limit * 100)])

    header = ["kestrel figure (16 KB area)", "KB/s (median)", "bytes per cycle (median)",
              "bytes per cycle (range)", "core limit, bytes per cycle", "of the limit"]
    drift = [r["ghz_drift"] for r in rounds]
    body = "\n".join([
        "Core clock: %.4f GHz (median over %d rounds; each round the mean of a measurement "
        "before and after its kestrel runs, which differed by %.2f %% at most), from a chain of "
        "dependent adds (one cycle each) timed with clock_gettime%s." % (
            ghz, len(rounds), max(abs(d - 1) for d in drift) * 100,
            "" if perf_ok else "; `perf stat -e cycles` is not supported here (virtual machine)"),
        "Loads per cycle: %.3f, stores per cycle: %.3f (independent 32-bit accesses to a 4 KB "
        "buffer, 512 per loop turn, medians)." % (med("loads"), med("stores")),
        "",
        "Settings: BMK_MEM_SIZE=16384, BMK_TEST_TIME=%d, BMK_DELAY_TIME=1; pinned to CPU %s." % (
            args.test_time, cpu),
        "",
        b.table(header, rows),
        "",
        "Reproduce: `python3 bench/physical_limit.py`.",
    ])
    b.publish("physical_limit", "The physical limit of a 16 KB read", body, args, started)


if __name__ == "__main__":
    main()
