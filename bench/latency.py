#!/usr/bin/env python3
"""The latency test against what it should give.

Linux: kestrel's figure (BMK_MEM_LATENCY=1) against kestrel_chase, a plain C pointer chase over
the same chain (the program's order, line and allocator, so the same huge pages) timed by
clock_gettime, at 16 KB, 512 KB, 8 MB and 256 MB; the two alternate, and swap who goes first,
round by round, pinned to one CPU. Target: within 5 %.

DOSBox 0.74 (cycles=fixed 10000, normal core): every instruction costs one cycle, and a load of
the chain is one instruction, so a load is 1000000 / N ns: 100 ns. At 1 KB, 64 KB and the
largest area that DOS gives KESTREL.COM. Target: within 0.1 %. DOSBox-X (a 486 on a Hercules
machine, whose cycles are all the program's): target within 0.5 %.
"""

import concurrent.futures
import os
import re
import shutil
import subprocess
import tempfile
import time

import accuracy_dosbox
import benchlib as b

LINUX_SIZES = [16 << 10, 512 << 10, 8 << 20, 256 << 20]
DOS_CYCLES = 10000
DOSX_RUNNER = os.path.join(b.REPO, "tests", "dos", "dosx", "runner.js")
DOSX_MODULES = os.path.join(b.REPO, "tests", "dos", "dosx", "node_modules")

LATENCY = re.compile(r"^Test of RAM memory read latency \((\d+) kilobyte blocks\)\n"
                     r"(?P<body>(?:.*\n)*?)Execution rate: [\d.]+ kiloloads/sec; ([\d.]+) "
                     r"\S*sec/kiloload \((\d+)% confidence\)", re.M)
PAGES = re.compile(r"kestrel: the latency area lies in (\d+) KB pages")


def extra(parser):
    b.run_settings(parser, "rounds of each Linux case", runs=5)
    parser.add_argument("--dos-runs", type=int, default=3, help="runs of each emulator case")
    parser.add_argument("--dos-test-time", type=int, default=6,
                        help="BMK_TEST_TIME for KESTREL.COM (6 s: 100 %% confidence)")
    parser.add_argument("--skip-linux", action="store_true")
    parser.add_argument("--skip-dos", action="store_true")
    parser.add_argument("--jobs", type=int, default=3, help="emulator sessions side by side")
    parser.add_argument("--launcher", default="",
                        help="what runs the Linux programs, e.g. \"qemu-aarch64 -L "
                             "/usr/aarch64-linux-gnu\" for an AArch64 build (no target there)")


def latency_of(out):
    """(nanoseconds a load, confidence, conflict) of the latency test's block."""
    m = LATENCY.search(out.replace("\r\n", "\n"))
    if m is None:
        raise RuntimeError("no latency block in:\n" + out)
    conflict = "Subsequent measurements conflict" in m.group("body")
    return float(m.group(3)), int(m.group(4)), conflict


def load_average():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def linux_section(args, cpu):
    kestrel = os.path.join(args.build, "kestrel")
    chase = os.path.join(args.build, "bench", "kestrel_chase")
    rows, notes = [], []
    results = {size: {"kestrel": [], "chase": [], "conflicts": 0, "pages": set()}
               for size in LINUX_SIZES}
    for round_ in range(args.runs):
        for size in LINUX_SIZES:
            r = results[size]

            def run_kestrel():
                env = {"BMK_MEM_LATENCY": "1", "BMK_MEM_SIZE": str(size), "BMK_DETAIL": "1",
                       "BMK_TEST_TIME": str(args.test_time), "BMK_TICK_SCALE": "20",
                       "BMK_DELAY_TIME": str(args.delay_time)}
                done = b.run(b.pin(cpu) + args.launcher.split() + [kestrel], env)
                ns, _, conflict = latency_of(done.out)
                r["kestrel"].append(ns)
                r["conflicts"] += conflict
                r["pages"].update(PAGES.findall(done.err))

            def run_chase():
                done = b.run(b.pin(cpu) + args.launcher.split() +
                             [chase, "--size", str(size), "--time", str(args.test_time)])
                r["chase"].append(b.key_values(done.out)["ns_per_load"])

            order = [run_kestrel, run_chase] if round_ % 2 == 0 else [run_chase, run_kestrel]
            for step in order:
                step()
            b.progress("round %d, %s: kestrel %.3f ns, chase %.3f ns" %
                       (round_ + 1, b.size_label(size), r["kestrel"][-1], r["chase"][-1]))
    worst = 0.0
    for size in LINUX_SIZES:
        r = results[size]
        k, c = b.median(r["kestrel"]), b.median(r["chase"])
        # Each round's two runs follow each other: their ratio is the one a neighbour's load on
        # the shared caches moves least.
        ratios = [x / y for x, y in zip(r["kestrel"], r["chase"])]
        ratio = b.median(ratios)
        worst = max(worst, abs(ratio - 1))
        rows.append([b.size_label(size), "%.3f" % k, b.percent(b.spread(r["kestrel"])),
                     "%.3f" % c, b.percent(b.spread(r["chase"])), "%.4f" % ratio,
                     "%.3f-%.3f" % (min(ratios), max(ratios)), str(r["conflicts"]),
                     ", ".join(sorted(r["pages"], key=int)) + " KB"])
    body = ("Settings: BMK_TEST_TIME=%d, BMK_TICK_SCALE=20, BMK_DETAIL=1; the chase runs as long. "
            "%d rounds, alternated, pinned to CPU %s. The ratio is the median of the rounds' "
            "ratios, each of two runs back to back.\n\n" % (args.test_time, args.runs, cpu))
    if args.launcher:
        body = ("Both programs run under `%s`: an emulated processor, whose figures say how the "
                "two agree there and nothing of the host's memory.\n\n" % args.launcher) + body
    body += b.table(["area", "kestrel ns/load (median)", "spread", "plain chase ns/load",
                     "spread", "ratio (median)", "the rounds' ratios", "conflicts", "pages"],
                    rows)
    body += "\n\n- Worst |ratio - 1|: %.4f (%s)\n" % (
        worst, "no target under an emulator" if args.launcher else "target 0.05")
    body += ("- An area that fits the last-level cache (8 MB here) shares it with whatever else "
             "runs on the machine: a run whose neighbours push the chain out measures RAM, and "
             "the rounds' ratios show such a run as one far from 1, on either side.\n")
    return body


def dosx(com, env, cycles, timeout):
    """KESTREL.COM in DOSBox-X, a 486 on a Hercules machine; returns its report."""
    folder = tempfile.mkdtemp(prefix="kestrel-bench-dosx-")
    try:
        shutil.copy(com, os.path.join(folder, "KESTREL.COM"))
        bat = "@ECHO OFF\r\n" + "".join("SET %s=%s\r\n" % item for item in sorted(env.items()))
        bat += "KESTREL > OUT.TXT\r\nECHO done > DONE.TXT\r\n"
        with open(os.path.join(folder, "JOB.BAT"), "w", newline="") as f:
            f.write(bat)
        conf = ("[dosbox]\nmachine=hercules\n[cpu]\ncore=normal\ncputype=486\ncycles=fixed %d\n"
                "fpu=true\nturbo=true\n[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
                "[autoexec]\nmount c .\nc:\nCALL JOB.BAT\n" % cycles)
        with open(os.path.join(folder, "RUN.CNF"), "w") as f:
            f.write(conf)
        subprocess.run(["node", DOSX_RUNNER, "--conf", os.path.join(folder, "RUN.CNF"),
                        "--drive", folder, "--done", "DONE.TXT", "--timeout", str(timeout),
                        "--modules", DOSX_MODULES], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=timeout + 30)
        with open(os.path.join(folder, "OUT.TXT"), encoding="latin-1") as f:
            return f.read().replace("\r\n", "\n")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def largest_dos_area(com):
    """The largest area in KB that DOSBox gives KESTREL.COM's tests: a bisection on the
    allocation's refusal."""
    low, high = 512, 640
    while high - low > 1:
        middle = (low + high) // 2
        out = accuracy_dosbox.dosbox([com], "KESTREL", {"BMK_MEM_SIZE": str(middle * 1024),
                                                          "BMK_TEST_TIME": "1",
                                                          "BMK_DELAY_TIME": "1"}, 10000, 120)
        if "Unable to allocate" in out:
            high = middle
        else:
            low = middle
    return low


def dos_section(args):
    com = os.path.join(args.build, "KESTREL.COM")
    largest = largest_dos_area(com)
    sizes = [1, 64, largest]
    model = 1e6 / DOS_CYCLES
    env_of = {size: {"BMK_MEM_LATENCY": "1", "BMK_MEM_BANDWIDTH": "0", "BMK_DETAIL": "1",
                     "BMK_MEM_SIZE": str(size * 1024),
                     "BMK_TEST_TIME": str(args.dos_test_time),
                     "BMK_DELAY_TIME": "1"} for size in sizes}
    timeout = 4 * args.dos_test_time + 60
    jobs = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for size in sizes:
            for _ in range(args.dos_runs):
                jobs.append(("DOSBox 0.74", size, pool.submit(
                    accuracy_dosbox.dosbox, [com], "KESTREL", env_of[size], DOS_CYCLES, timeout)))
        if os.path.exists(os.path.join(DOSX_MODULES, "emulators")):
            for _ in range(args.dos_runs):
                jobs.append(("DOSBox-X, 486, Hercules", 64, pool.submit(
                    dosx, com, env_of[64], DOS_CYCLES, timeout)))
        figures = {}
        for emulator, size, job in jobs:
            ns, confidence, conflict = latency_of(job.result())
            figures.setdefault((emulator, size), []).append((ns, confidence, conflict))
    rows, worst = [], {}
    for (emulator, size), runs in figures.items():
        values = [ns for ns, _, _ in runs]
        ratio = b.median(values) / model
        worst[emulator] = max(worst.get(emulator, 0), abs(ratio - 1))
        rows.append([emulator, "%d KB" % size, "%.3f" % model, "%.3f" % b.median(values),
                     b.percent(b.spread(values), 3), "%.5f" % ratio,
                     "%d %%" % min(c for _, c, _ in runs), str(sum(x for _, _, x in runs))])
    body = ("Settings: cycles=fixed %d, core=normal, BMK_MEM_BANDWIDTH=0, BMK_TEST_TIME=%d, "
            "BMK_DELAY_TIME=1, BMK_DETAIL=1; %d runs of each case. The largest area DOSBox gives "
            "KESTREL.COM's tests: %d KB. The model: one cycle an instruction, a load one "
            "instruction, so 1000000 / N ns.\n\n" % (DOS_CYCLES, args.dos_test_time,
                                                      args.dos_runs, largest))
    body += b.table(["emulator", "area", "model ns/load", "kestrel ns/load (median)", "spread",
                     "ratio", "lowest confidence", "conflicts"], rows)
    targets = {"DOSBox 0.74": 0.001, "DOSBox-X, 486, Hercules": 0.005}
    body += "\n\n" + "\n".join("- %s: worst |ratio - 1| %.5f (target %s)" %
                               (e, w, targets[e]) for e, w in worst.items()) + "\n"
    return body


def main():
    args = b.arguments(__doc__.split("\n\n")[0], extra)
    started = time.monotonic()
    cpu = b.pick_cpu(args.cpu)
    b.ensure_built(args.build, ["kestrel", "kestrel_chase"] +
                   ([] if args.skip_dos else ["kestrel_dos"]))
    body = "The machine's load average at the start: %s.\n\n" % load_average()
    if not args.skip_linux:
        body += "## Linux: kestrel against a plain pointer chase\n\n" + linux_section(args, cpu)
    if not args.skip_dos:
        body += "\n## DOSBox and DOSBox-X: KESTREL.COM against the cost model\n\n"
        body += dos_section(args)
    if args.launcher:
        body += ("\nReproduce: `python3 bench/latency.py --cpu 12 --build build-aarch64 --skip-dos "
                 "--launcher \"%s\"`.\n" % args.launcher)
    else:
        body += "\nReproduce: `python3 bench/latency.py --cpu 12`.\n"
    b.publish("latency", "The latency test against a plain pointer chase and the cost model",
              body, args, started)


if __name__ == "__main__":
    main()
