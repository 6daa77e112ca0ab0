#!/usr/bin/env python3
"""Kestrel beside its peers, likwid-bench and sysbench (Debian packages: `scripts/install-deps.sh
--bench`), alternated round by round, every program pinned to the same CPUs.

Each case of the table below runs kestrel with its settings and likwid-bench with the kernel and
workgroup that measure the same thing, and sysbench beside them for reference (no target).
Kestrel's read rate (KB/s, 1024 bytes) and likwid-bench's MByte/s (10^6 bytes) are both turned
into GB/s (10^9 bytes a second). For each case: the medians over the rounds, their ratio and the
target it is held to. Then the cores' scaling: the 4-thread case over the 1-thread case of the
same area, against its target of at least 2.5.

Where kestrel does not offer BMK_ACCESS_BITS (its help doesn't list it) or the processor lacks
AVX-512F, the wide cases run at kestrel's 32 bits against likwid-bench's scalar `load` kernel,
and the table says so: their target is then none but a record.
"""

import os
import re
import shutil
import sys
import time

import benchlib

AREA = 256 << 20  # bytes a thread: well beyond the caches

# name, threads, kestrel's width (bits), likwid kernel, the target of kestrel / likwid-bench
CASES = [
    ("256 MB a thread, 4 threads, reads", 4, 512, "load_avx512", (0.95, 1.05)),
    ("256 MB, 1 thread, reads", 1, 512, "load_avx512", (0.95, 1.05)),
]
SCALING = ("256 MB a thread, 4 threads, reads", "256 MB, 1 thread, reads", 2.5)

LIKWID_RATE = re.compile(r"^MByte/s:\s+([\d.]+)", re.M)
LIKWID_CPU = re.compile(r"Global Thread \d+ running on hwthread (\d+)")
SYSBENCH_RATE = re.compile(r"([\d.]+) MiB/sec")


def kestrel_offers_width(program):
    out = benchlib.run([program, "--help"]).out
    return "BMK_ACCESS_BITS" in out


def has_avx512f():
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            return " avx512f" in cpuinfo.read()
    except OSError:
        return False


def run_kestrel(program, cpus, threads, bits, args):
    env = {"BMK_MEM_SIZE": str(AREA), "BMK_THREADS": str(threads), "BMK_DETAIL": "1",
           "BMK_TICK_SCALE": "20", "BMK_TEST_TIME": str(args.test_time),
           "BMK_DELAY_TIME": str(args.delay_time)}
    if bits != 32:
        env["BMK_ACCESS_BITS"] = str(bits)
    run = benchlib.run(["taskset", "-c", ",".join(map(str, cpus[:threads])), program], env=env)
    report = benchlib.parse_kestrel(run.out, run.err)
    read = report["tests"]["read"]
    return read["rate"] * 1024 / 1e9, read["conflict"]


def run_likwid(cpus, threads, kernel):
    # The whole workgroup's size, shared among its threads: each first-touches its own part.
    argv = ["taskset", "-c", ",".join(map(str, cpus[:threads])), "likwid-bench", "-s", "1",
            "-t", kernel, "-W", "S0:%dB:%d" % (AREA * threads, threads)]
    out = benchlib.run(argv).out
    ran_on = sorted(int(c) for c in LIKWID_CPU.findall(out))
    if ran_on != sorted(cpus[:threads]):
        raise RuntimeError("likwid-bench ran on CPUs %s, not %s" % (ran_on, cpus[:threads]))
    return float(LIKWID_RATE.search(out).group(1)) * 1e6 / 1e9


def run_sysbench(cpus, threads):
    argv = ["taskset", "-c", ",".join(map(str, cpus[:threads])), "sysbench", "memory",
            "--memory-block-size=%d" % AREA, "--memory-total-size=%d" % (AREA * threads * 32),
            "--memory-oper=read", "--threads=%d" % threads, "--time=0", "run"]
    out = benchlib.run(argv).out
    return float(SYSBENCH_RATE.search(out).group(1)) * (1 << 20) / 1e9


def main():
    def extra(parser):
        benchlib.run_settings(parser, "rounds, alternated (default 7)", runs=7)
        parser.add_argument("--cpus", default=None,
                            help="CPUs to pin to, comma-separated (default: the highest 4 allowed)")
    args = benchlib.arguments(__doc__.splitlines()[0], extra)
    started = time.monotonic()
    for tool in ("taskset", "likwid-bench", "sysbench"):
        if shutil.which(tool) is None:
            sys.exit("peers.py: %s is missing; scripts/install-deps.sh --bench installs it" % tool)
    benchlib.ensure_built(args.build, ["kestrel"])
    program = os.path.join(args.build, "kestrel")
    allowed = sorted(os.sched_getaffinity(0))
    cpus = [int(c) for c in args.cpus.split(",")] if args.cpus else allowed[-4:]
    wide = kestrel_offers_width(program) and has_avx512f()

    results = {name: {"kestrel": [], "likwid": [], "sysbench": [], "conflicts": 0}
               for name, *_ in CASES}
    loads = []
    for _ in range(args.runs):
        loads.append(os.getloadavg()[0])
        for name, threads, bits, kernel, _target in CASES:
            if not wide:
                bits, kernel = 32, "load"
            rate, conflict = run_kestrel(program, cpus, threads, bits, args)
            results[name]["kestrel"].append(rate)
            results[name]["conflicts"] += conflict
            results[name]["likwid"].append(run_likwid(cpus, threads, kernel))
            results[name]["sysbench"].append(run_sysbench(cpus, threads))

    rows = []
    for name, threads, bits, kernel, (low, high) in CASES:
        r = results[name]
        k, l, s = (benchlib.median(r[key]) for key in ("kestrel", "likwid", "sysbench"))
        ratio = k / l
        if wide:
            verdict = "met" if low <= ratio <= high else "missed"
            target = "%.2f to %.2f" % (low, high)
        else:
            bits, kernel, target, verdict = 32, "load", "none at 32 bits", "recorded"
        rows.append([name, "%d bits" % bits, kernel, "%.2f" % k, "%.0f %%" % (100 * benchlib.spread(r["kestrel"])),
                     "%.2f" % l, "%.0f %%" % (100 * benchlib.spread(r["likwid"])), "%.2f" % s,
                     "%.3f" % ratio, target, verdict,
                     "%d of %d" % (r["conflicts"], args.runs)])
    many, one, least = SCALING
    scaling = (benchlib.median(results[many]["kestrel"]) /
               benchlib.median(results[one]["kestrel"]))
    body = (
        "%d alternated rounds; kestrel at BMK_TICK_SCALE=20 BMK_TEST_TIME=%d BMK_DELAY_TIME=%d, "
        "its read test; likwid-bench -s 1 with a workgroup of the threads' areas together "
        "(S0:<bytes>B:<threads>), its CPUs checked in its own output; sysbench memory, read, "
        "a block of the area a thread. Everything pinned with taskset to CPUs %s (one thread: "
        "the first of them). Rates in GB/s (10^9 bytes a second), medians; spread = (max - min) "
        "/ median. Load average at the start of each round: %s. The machine is shared with "
        "other work: kestrel's conflict blocks count its tests in which a thread lost its "
        "processor, or ticks came late, while it measured.\n\n" %
        (args.runs, args.test_time, args.delay_time, ",".join(map(str, cpus)),
         ", ".join("%.1f" % load for load in loads)))
    body += benchlib.table(
        ["case", "kestrel width", "likwid kernel", "kestrel", "spread", "likwid-bench",
         "spread", "sysbench", "kestrel / likwid", "target", "verdict",
         "kestrel conflict blocks"], rows)
    body += ("\n\nCores scale: kestrel with 4 threads over 1 thread at 256 MB a thread: "
             "**%.2f** (target at least %.1f: %s).\n" %
             (scaling, least, "met" if scaling >= least else "missed"))
    benchlib.publish(args.result_name or "peers", "Kestrel beside likwid-bench and sysbench",
                     body, args, started)


if __name__ == "__main__":
    main()
