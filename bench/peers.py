#!/usr/bin/env python3
"""Kestrel beside its peers: likwid-bench's kernels of the same width and sysbench's memory test.

Each case sets one of kestrel's tests (its width, area and threads) beside the likwid-bench
kernel that does the same accesses, pinned to the same CPUs; the programs alternate (which goes
first changes every round) over at least 7 rounds, and each round gives kestrel's rate over
likwid-bench's. likwid-bench's own lines say which hardware threads it ran on; a run on any
other than the pinned ones fails the script. sysbench's memory test of the same block size and
threads is recorded beside them, for reference: its loop is C, not a kernel of one width, and
has no target. Last, the cores' scaling: kestrel's 4 threads over its 1 thread at 256 MB a thread,
at least 2.5. Rates in MB/s (10^6 bytes a second, likwid-bench's unit; kestrel's kilobyte is
1024 bytes, sysbench's MiB 2^20).

Needs likwid-bench and sysbench (Debian's likwid and sysbench; `scripts/install-deps.sh
--bench`).
"""

import os
import re
import shutil
import time

import benchlib as b

ROUNDS_AT_LEAST = 7
SIZES = [16 << 10, 256 << 10, 4 << 20, 256 << 20]
LIKWID_SECONDS = 2  # likwid-bench -s takes whole seconds: below 1 it runs 10 iterations only


class Case:
    """One comparison: kestrel's read or write test at a width, an area and a thread count, and
    the likwid-bench kernel and workgroup that do the same."""

    def __init__(self, group, bits, size, test, kernel, threads=1, workgroup=None,
                 target=0.05):
        self.group = group          # the heading the case is listed under
        self.bits = bits
        self.size = size            # kestrel's area, per thread
        self.test = test            # "read" or "write"
        self.kernel = kernel        # likwid-bench -t
        self.threads = threads
        # likwid-bench's workgroup: -w with one thread, its area the same; several threads
        # share a -W area among them, each first touching its own part.
        self.workgroup = workgroup or ["-w", "S0:%dB:%d" % (size, threads)]
        self.target = target        # |median ratio - 1| at most this

    def kestrel_env(self):
        env = {"BMK_ACCESS_BITS": str(self.bits), "BMK_MEM_SIZE": str(self.size)}
        if self.threads != 1:
            env["BMK_THREADS"] = str(self.threads)
        return env

    def label(self):
        return "%d-bit %s, %s%s" % (self.bits, "loads" if self.test == "read" else "stores",
                                    b.size_label(self.size),
                                    "" if self.threads == 1 else ", %d threads" % self.threads)


def single_thread_cases():
    cases = []
    for bits, suffix in ((512, "_avx512"), (256, "_avx")):
        for size in SIZES:
            for test, kernel in (("read", "load"), ("write", "store")):
                cases.append(Case("One thread", bits, size, test, kernel + suffix))
    return cases


def four_thread_cases():
    # 256 MB a thread, 1 GB in all for likwid-bench's workgroup, the same 4 CPUs for both.
    area = 256 << 20
    return [Case("Four threads", 512, area, "read", "load_avx512", threads=4,
                 workgroup=["-W", "S0:%dB:4" % (4 * area)])]


CASES = single_thread_cases() + four_thread_cases()
# The cores' scaling: kestrel's rate in the first case over the second's, at least this.
SCALING = (("Four threads", 512, 256 << 20, "read", 4), ("One thread", 512, 256 << 20, "read", 1),
           2.5)

MBYTES = re.compile(r"^MByte/s:\s+([\d.]+)", re.M)
RAN_ON = re.compile(r"running on hwthread (\d+)")
SYSBENCH = re.compile(r"\(([\d.]+) MiB/sec\)")


def extra(parser):
    b.run_settings(parser, "alternated rounds (at least %d)" % ROUNDS_AT_LEAST,
                   runs=ROUNDS_AT_LEAST)
    parser.add_argument("--cpus", default=None,
                        help="the CPUs to pin to, as taskset takes them (default: the highest "
                        "allowed, and the ones below it for several threads)")
    parser.add_argument("--note", default="", help="a sentence for the result")


def main():
    args = b.arguments(__doc__.splitlines()[0], extra)
    if args.runs < ROUNDS_AT_LEAST:
        raise SystemExit("peers.py: at least %d rounds" % ROUNDS_AT_LEAST)
    for tool in ("likwid-bench", "sysbench"):
        if not shutil.which(tool):
            raise SystemExit("peers.py: no %s here; scripts/install-deps.sh --bench installs it"
                             % tool)
    started = time.monotonic()
    b.ensure_built(args.build, ["kestrel"])
    allowed = sorted(os.sched_getaffinity(0))
    most_threads = max(c.threads for c in CASES)
    if args.cpus:
        cpus = [int(c) for c in args.cpus.split(",")]
    else:
        cpus = allowed[-most_threads:]

    def pinned(threads):
        chosen = cpus[-threads:]
        return chosen, ["taskset", "-c", ",".join(str(c) for c in chosen)]

    def run_kestrel(case):
        _, pin = pinned(case.threads)
        env = {"BMK_TEST_TIME": str(args.test_time), "BMK_DELAY_TIME": str(args.delay_time),
               "BMK_DETAIL": "1"}
        env.update(case.kestrel_env())
        tests = b.kestrel_tests(pin + [args.build + "/kestrel"], env)
        return {test: (t["net"] * 1024 / 1e6, t["gross"] * 1024 / 1e6)
                for test, t in tests.items()}

    def run_likwid(case):
        chosen, pin = pinned(case.threads)
        out = b.run(pin + ["likwid-bench", "-s", str(max(LIKWID_SECONDS, args.test_time)), "-t",
                           case.kernel] + case.workgroup).out
        ran_on = sorted({int(c) for c in RAN_ON.findall(out)})
        if ran_on != sorted(chosen):
            raise SystemExit("likwid-bench ran on hardware threads %s, not %s:\n%s"
                             % (ran_on, chosen, out))
        return float(MBYTES.search(out).group(1))

    def run_sysbench(case):
        _, pin = pinned(case.threads)
        out = b.run(pin + ["sysbench", "memory", "--memory-block-size=%d" % case.size,
                           "--memory-total-size=100000G", "--memory-access-mode=seq",
                           "--memory-oper=%s" % case.test, "--threads=%d" % case.threads,
                           "--time=%d" % args.test_time, "run"]).out
        return float(SYSBENCH.search(out).group(1)) * (1 << 20) / 1e6

    # Kestrel's one run gives both tests of a case's settings; sysbench has no widths.
    def kestrel_key(c):
        return (c.bits, c.size, c.threads)

    def sysbench_key(c):
        return (c.size, c.test, c.threads)

    results = [{"kestrel": [], "gross": [], "likwid": [], "sysbench": []} for _ in CASES]
    # The machine is shared: other work comes and goes within a round. So each of kestrel's runs
    # and the peers' runs of the same settings follow one another, which goes first changing from
    # one to the next and from round to round; the 4-thread run comes right after the 1-thread
    # run of its area, so that their ratio is taken over the same minute too.
    keys = list(dict.fromkeys(kestrel_key(c) for c in CASES))
    many, one, least = SCALING
    many_key, one_key = (many[1], many[2], many[4]), (one[1], one[2], one[4])
    keys.remove(many_key)
    keys.insert(keys.index(one_key) + 1, many_key)
    scalings = []
    for round_no in range(args.runs):
        b.progress("round %d/%d" % (round_no + 1, args.runs))
        kestrel_rates, sysbench_rates = {}, {}
        likwid_rates = [None] * len(CASES)
        for key_no, key in enumerate(keys):
            members = [i for i, c in enumerate(CASES) if kestrel_key(c) == key]

            def kestrel_part():
                kestrel_rates[key] = run_kestrel(CASES[members[0]])

            def peers_part():
                for i in members:
                    c = CASES[i]
                    likwid_rates[i] = run_likwid(c)
                    if sysbench_key(c) not in sysbench_rates:
                        sysbench_rates[sysbench_key(c)] = run_sysbench(c)

            for part in ((kestrel_part, peers_part) if (round_no + key_no) % 2 == 0
                         else (peers_part, kestrel_part)):
                part()
        for i, c in enumerate(CASES):
            net, gross = kestrel_rates[kestrel_key(c)][c.test]
            results[i]["kestrel"].append(net)
            results[i]["gross"].append(gross)
            results[i]["likwid"].append(likwid_rates[i])
            results[i]["sysbench"].append(sysbench_rates[sysbench_key(c)])
        scalings.append(kestrel_rates[many_key][many[3]][0] / kestrel_rates[one_key][one[3]][0])

    sections, met, total = [], 0, 0
    header = ["case", "likwid-bench -t", "kestrel MB/s (median)", "likwid-bench MB/s (median)",
              "kestrel ÷ likwid-bench (median)", "(range)", "target",
              "kestrel gross ÷ likwid-bench", "sysbench MB/s (median)"]
    for group in dict.fromkeys(c.group for c in CASES):
        rows = []
        for i, c in enumerate(CASES):
            if c.group != group:
                continue
            r = results[i]
            ratios = [k / l for k, l in zip(r["kestrel"], r["likwid"])]
            ratio = b.median(ratios)
            ok = abs(ratio - 1) <= c.target
            met += ok
            total += 1
            rows.append([c.label(), c.kernel + " " + " ".join(c.workgroup),
                         "%.0f" % b.median(r["kestrel"]), "%.0f" % b.median(r["likwid"]),
                         "%.3f" % ratio, "%.3f – %.3f" % (min(ratios), max(ratios)),
                         "±%.0f %%: %s" % (c.target * 100, "met" if ok else "missed"),
                         "%.3f" % b.median([g / l for g, l in zip(r["gross"], r["likwid"])]),
                         "%.0f" % b.median(r["sysbench"])])
        sections += ["### " + group, "", b.table(header, rows), ""]

    scaling = b.median(scalings)
    body = "\n".join([
        "Settings: kestrel with BMK_TEST_TIME=%d, BMK_DELAY_TIME=%d and the case's "
        "BMK_ACCESS_BITS and BMK_MEM_SIZE, BMK_DETAIL=1 (the throughput loop, Linux's default); "
        "likwid-bench -s %d; sysbench memory --memory-access-mode=seq --time=%d with the case's "
        "block size. %d rounds, alternated; each program pinned with taskset to CPU %s (the "
        "highest of several threads' CPUs alone for one thread), and likwid-bench's own lines "
        "confirm the hardware threads it ran on." % (
            args.test_time, args.delay_time, max(LIKWID_SECONDS, args.test_time),
            args.test_time, args.runs, ",".join(str(c) for c in cpus))
        + (" " + args.note if args.note else ""),
        "",
        "Each kestrel run and the peers' runs of the same settings follow one another, "
        "which goes first changing from one to the next and from round to round. The ratio is "
        "kestrel's rate over likwid-bench's in each round, then the median over the rounds. kestrel's rate is its report's, net of its overhead loop (BMK_DETAIL=1; its "
        "gross rate, the measuring loop's alone, beside it); likwid-bench's its MByte/s line; "
        "sysbench's its MiB/sec, converted.",
        "",
        *sections,
        "- Medians within target: %d of %d." % (met, total),
        "- Cores scale: kestrel's 512-bit reads of 256 MB a thread, 4 threads over 1, the median "
        "of the rounds' ratios: **%.2f** (%.2f – %.2f; target at least %.1f: %s)."
        % (scaling, min(scalings), max(scalings), least,
           "met" if scaling >= least else "missed"),
        "",
        "Reproduce: `python3 bench/peers.py` (`scripts/install-deps.sh --bench` installs the "
        "peers).",
    ])
    b.publish("peers", "Kestrel beside likwid-bench and sysbench", body, args, started)


if __name__ == "__main__":
    main()
