#!/usr/bin/env python3
"""Cost of a run: wall time against the time the settings ask for, peak resident memory against
the test area, and the sizes of KESTREL.COM against its budget.

The time asked for is the calibration (BMK_DELAY_TIME in whole ticks) plus, for each test, its
measuring loop and its overhead loop as the report gives them (BMK_DETAIL=1, which changes
nothing but the report's text). Peak memory comes from /usr/bin/time (%M), whose own small
fork sets a floor of about 1 MB; without it, from wait4's ru_maxrss, which also counts the
Python interpreter forked before the exec (about 15 MB).

KESTREL.COM's sizes come from its link map: the image (the file), .bss, the stack, and the
resident size, which kestrel.ld checks against the budget; then the ledger of what each change
added and what the changes planned may add.
"""

import os
import re
import tempfile
import time

import benchlib as b

LARGE = 256 << 20
PSP_BYTES = 256

# What each change added to KESTREL.COM, measured at its commit against the build before it:
# (change, what, bytes of the file, bytes of the resident size). A change adds its row.
LEDGER = [
    ("issue 23", "the block cut to the resident size from a whole 64 KB segment", 16, -32944),
    ("issue 23", "the sweep's steps from the portable code, in place of 386 assembly", 444, 624),
    ("issue 24", "the latency test: its chain, its two loops and its setting", 1420, 1536),
    ("issue 22", "the table of settings, the notes on misread values, the familiar units", 1532,
     1536),
    ("issue 24", "at the merges: the latency figure in the familiar units, its setting in the "
     "table", 220, 224),
    ("issue 21", "retries, steps' intervals and noise, the summary's layout, the progress line, "
     "BMK_SWEEP_TICKS", 2044, 1952),
    ("issue 24", "the latency test in the sweep: its column, its steps up", 740, 1088),
    ("issue 24", "the sweep's rows for the 21 sizes DOS can reach, not 43", 0, -1344),
    ("issue 24", "the latency area's failure message shared with the other tests'", -40, -64),
]
# The resident bytes that the changes planned may add, of what the budget leaves.
ALLOTMENTS = [("issue 21", 2048), ("issue 22", 1536), ("issue 24", 2048)]

MAP_SYMBOL = re.compile(r"^\s+0x([0-9a-f]+)\s+(\w+) = ")


def map_symbols(path):
    """{name: value} of the symbols kestrel.ld sets, from the link map."""
    found = {}
    with open(path) as link_map:
        for line in link_map:
            m = MAP_SYMBOL.match(line)
            if m:
                found[m.group(2)] = int(m.group(1), 16)
    return found


def com_sizes(build):
    """The section on KESTREL.COM's sizes, or one line saying it isn't built."""
    path = os.path.join(build, "KESTREL.map")
    if not os.path.exists(path):
        return "- KESTREL.COM: not built."
    s = map_symbols(path)
    image = s["__image_end"] - s["COM_ORIGIN"]
    bss = s["_end"] - s["__bss_start"]
    stack = s["__stack_top"] - s["__stack_bottom"]
    resident = s["__resident_end"]
    budget = s["RESIDENT_MAX"]
    padding = resident - PSP_BYTES - image - bss - stack
    n = "{:,}".format
    sizes = b.table(["part", "bytes"], [
        ["the PSP, which DOS puts before the image", n(PSP_BYTES)],
        ["the image: code, constants and data, the file KESTREL.COM", n(image)],
        [".bss, zeroed at start-up (the three block bodies, 3.8 KB, among it)", n(bss)],
        ["the stack, above .bss", n(stack)],
        ["alignment before .bss and the stack, and to a whole paragraph", n(padding)],
        ["**the resident size**: what the program keeps of its memory block",
         "%s (%s paragraphs)" % (n(resident), n(s["__resident_paragraphs"]))],
        ["**the budget** (`RESIDENT_MAX`, checked at link time)", n(budget)],
        ["left of the budget", n(budget - resident)],
    ])
    ledger = b.table(["change", "what", "file bytes", "resident bytes"],
                     [[c, what, "{:+,}".format(f), "{:+,}".format(r)] for c, what, f, r in LEDGER])
    # What each planned change has spent of its allotment, from the ledger; the budget's rest is
    # what the resident size leaves, less what the allotments have still to spend.
    spent = {c: sum(r for change, _, _, r in LEDGER if change == c) for c, _ in ALLOTMENTS}
    unspent = sum(max(0, a - spent[c]) for c, a in ALLOTMENTS)
    plans = b.table(["change", "resident bytes allotted", "spent", "within"],
                    [[c, n(a), "{:+,}".format(spent[c]), "yes" if spent[c] <= a else "no"]
                     for c, a in ALLOTMENTS] +
                    [["left of the budget once all is spent", n(budget - resident - unspent),
                      "", ""]])
    return "\n".join([
        "## KESTREL.COM's sizes",
        "",
        "From its link map (`KESTREL.map`). The program keeps only its resident size of the "
        "memory block DOS gives it and hands the rest back for the test area, so each byte it "
        "saves goes to the area.",
        "",
        sizes,
        "",
        "The budget's reason: a sweep must reach 512 KB wherever DOS leaves 560 KB free. The "
        "512 KB area asks %s bytes with its extra, and DOS puts a %d-byte header before that "
        "block, so %s bytes leave %s for the program." % (
            n(s["AREA_BYTES"]), s["BLOCK_HEADER_BYTES"], n(s["DOS_FREE_BYTES"]), n(budget)),
        "",
        "What each change added:",
        "",
        ledger,
        "",
        "What the changes planned were allotted, and what they spent:",
        "",
        plans,
    ])


def extra(parser):
    parser.add_argument("--runs", type=int, default=2, help="runs of each size")


def main():
    args = b.arguments(__doc__.splitlines()[0], extra)
    started = time.monotonic()
    b.ensure_built(args.build, ["kestrel", "kestrel_dos"])
    cpu = b.pick_cpu(args.cpu)
    kestrel = b.pin(cpu) + [args.build + "/kestrel"]
    gnu_time = os.path.exists("/usr/bin/time")
    load = os.getloadavg()[0]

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

    header = ["test area", "wall time, s (median)", "asked for, s", "excess, s", "excess",
              "peak resident memory", "test area", "resident beyond the area"]
    body = "\n".join([
        "Settings: every setting at its default (BMK_TEST_TIME=10, BMK_DELAY_TIME=3, "
        "BMK_TICK_SCALE=1, throughput) but BMK_DETAIL=1, and BMK_MEM_SIZE for the large area; "
        "%d runs of each, alternated; pinned to CPU %s; the machine's load average %.1f at the "
        "start. Peak resident memory from %s." % (
            args.runs, cpu, load, "/usr/bin/time (its own fork is about 1 MB)" if gnu_time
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
        com_sizes(args.build),
        "",
        "Reproduce: `python3 bench/cost.py`.",
    ])
    b.publish("cost", "Cost of a run", body, args, started)


if __name__ == "__main__":
    main()
