#!/usr/bin/env python3
"""Cost of a run: wall time against the time the settings ask for, peak resident memory against
the test area, and the size of KESTREL.COM.

The time asked for is the calibration (BMK_DELAY_TIME in whole ticks) plus, for each test, its
measuring loop and its overhead loop as the report gives them (BMK_DETAIL=1, which changes
nothing but the report's text). Peak memory comes from /usr/bin/time (%M), whose own small
fork sets a floor of about 1 MB; without it, from wait4's ru_maxrss, which also counts the
Python interpreter forked before the exec (about 15 MB).
"""

import os
import tempfile
import time

import benchlib as b

LARGE = 256 << 20


def extra(parser):
    parser.add_argument("--runs", type=int, default=2, help="runs of each size")


def main():
    args = b.arguments(__doc__.splitlines()[0], extra)
    started = time.monotonic()
    b.ensure_built(args.build, ["kestrel", "kestrel_dos"])
    cpu = b.pick_cpu(args.cpu)
    kestrel = b.pin(cpu) + [args.build + "/kestrel"]
    gnu_time = os.path.exists("/usr/bin/time")

    sizes = [None, LARGE]  # None: BMK_MEM_SIZE unset, the default 64 KB
    got = {size: [] for size in sizes}
    for round_no in range(args.runs):
        for size in sizes:
            label = "default" if size is None else b.size_label(size)
            b.progress("round %d/%d: %s" % (round_no + 1, args.runs, label))
            env = {"BMK_DETAIL": "1"}
            if size is not None:
                env["BMK_MEM_SIZE"] = str(size)
            with tempfile.NamedTemporaryFile("r") as peak:
                wrap = ["/usr/bin/time", "-f", "%M", "-o", peak.name] if gnu_time else []
                done = b.run(wrap + kestrel, env)
                rss_kb = int(peak.read().split()[-1]) if gnu_time else done.maxrss_kb
            report = b.parse_kestrel(done.out)
            # Calibration: 3 s in whole ticks, as the program rounds it.
            delay = int(3 * report["ticks_per_sec"] + 0.5) / report["ticks_per_sec"]
            loops = sum(t["measure_s"] + t["overhead_s"] for t in report["tests"].values())
            area = sum(t["kilobytes"] for t in report["tests"].values()) // 2 * 1024
            got[size].append({"wall": done.seconds, "asked": delay + loops,
                              "rss": rss_kb * 1024, "area": area})

    rows = []
    for size in sizes:
        runs = got[size]
        wall = b.median([r["wall"] for r in runs])
        asked = b.median([r["asked"] for r in runs])
        rss = b.median([r["rss"] for r in runs])
        area = runs[0]["area"]
        rows.append(["default (64 KB)" if size is None else b.size_label(size),
                     "%.2f" % wall, "%.2f" % asked, "%.2f" % (wall - asked),
                     "%.1f %%" % ((wall / asked - 1) * 100), "%.1f MB" % (rss / 2**20),
                     "%.1f MB" % (area / 2**20), "%.1f MB" % ((rss - area) / 2**20)])

    com = os.path.join(args.build, "KESTREL.COM")
    com_size = os.path.getsize(com) if os.path.exists(com) else None
    header = ["test area", "wall time, s (median)", "asked for, s", "excess, s", "excess",
              "peak resident memory", "test area", "resident beyond the area"]
    body = "\n".join([
        "Settings: every setting at its default (BMK_TEST_TIME=10, BMK_DELAY_TIME=3, "
        "BMK_TICK_SCALE=1, throughput) but BMK_DETAIL=1, and BMK_MEM_SIZE for the large area; "
        "%d runs of each, alternated; pinned to CPU %s. Peak resident memory from %s." % (
            args.runs, cpu, "/usr/bin/time (its own fork is about 1 MB)" if gnu_time
            else "wait4's ru_maxrss (which counts the forked interpreter, about 15 MB)"),
        "",
        "The excess is process start and exit, allocating and writing the area once per test, "
        "and the waits for a tick's edge around the loops, which no loop's time includes: "
        "before the measuring loop (half a tick on average), after it (the rest of its last "
        "tick), before the overhead loop (a whole tick, as it starts right at an edge) and "
        "after it; about 2½ ticks of 55 ms per test.",
        "",
        b.table(header, rows),
        "",
        "- KESTREL.COM: %s bytes." % (com_size if com_size is not None else "not built"),
        "",
        "Reproduce: `python3 bench/cost.py`.",
    ])
    b.publish("cost", "Cost of a run", body, args, started)


if __name__ == "__main__":
    main()
