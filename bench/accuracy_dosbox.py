#!/usr/bin/env python3
"""Accuracy in DOSBox: KESTREL.COM's throughput-mode rates against DOSBox's own cost model.

With cycles=fixed N and the normal core, DOSBox runs N instructions per emulated millisecond, so
the net time of a kilobyte (256 32-bit accesses) is 256 cycles and the rate it should report is
1000 * N / 256 KB/s. First CYCLECAL.COM checks that model in the emulator: it runs loops of known
instruction counts against the BIOS clock. Then KESTREL.COM runs at several N and tick scales.
"""

import concurrent.futures
import os
import shutil
import subprocess
import tempfile
import time

import benchlib as b

CYCLES = [3000, 10000, 30000]
SCALES = [1, 2, 20, 1000]
PIT_HZ = 1193182          # DOSBox's timer input clock
PROGRAM_PIT_HZ = 1193180  # the one the program's tick rate assumes
ACCESSES = 256
# clock_handler's instructions on a tick it does not pass on (its outb counted apart), and on
# one it passes to the BIOS (the BIOS's own part counted apart).
HANDLER_PLAIN = 11
HANDLER_CHAIN = 13


def extra(parser):
    b.run_settings(parser, "runs per case")
    parser.add_argument("--jobs", type=int, default=max(1, min(6, (os.cpu_count() or 2) // 2)),
                        help="DOSBox sessions side by side (emulated time follows emulated "
                             "cycles, so they do not disturb each other's figures)")


def dosbox(files, command, env, cycles, timeout):
    """Runs one program headless in DOSBox; returns its standard output as text."""
    folder = tempfile.mkdtemp(prefix="kestrel-bench-dosbox-")
    try:
        for path in files:
            shutil.copy(path, os.path.join(folder, os.path.basename(path).upper()))
        sets = "".join("SET %s=%s\n" % item for item in sorted(env.items()))
        conf = ("[sdl]\noutput=surface\n[cpu]\ncore=normal\ncputype=386\ncycles=fixed %d\n"
                "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\n"
                "[autoexec]\nmount c .\nc:\n%s%s > OUT.TXT\n"
                "IF ERRORLEVEL 1 ECHO rc=nonzero >> RC.TXT\n"
                "IF NOT ERRORLEVEL 1 ECHO rc=0 >> RC.TXT\nexit\n" % (cycles, sets, command))
        with open(os.path.join(folder, "RUN.CNF"), "w") as f:
            f.write(conf)
        env_host = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        subprocess.run(["timeout", "-k", "5", str(int(timeout)), "dosbox", "-conf", "RUN.CNF"],
                       cwd=folder, env=env_host, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            with open(os.path.join(folder, "RC.TXT")) as f:
                status = f.read().strip()
            with open(os.path.join(folder, "OUT.TXT"), encoding="latin-1") as f:
                out = f.read()
        except OSError:
            raise RuntimeError("DOSBox gave no output for %s at cycles=%d (timeout?)" %
                               (command, cycles))
        if status != "rc=0":
            raise RuntimeError("%s ended with %s:\n%s" % (command, status, out))
        return out.replace("\r\n", "\n")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def cost_model(cyclecal, cycles):
    """CYCLECAL's kernels at N cycles: what one instruction of each kind costs."""
    out = dosbox([cyclecal], "CYCLECAL", {}, cycles, 60)
    kernels = {}
    for line in out.splitlines():
        name, count, ticks, passes = line.split()
        kernels[name] = (int(count), int(ticks), int(passes, 16))
    tick_cycles = cycles * 1000 * 65536 / PIT_HZ
    _, ticks, empty_passes = kernels["empty"]
    # Cycles per tick that the three-instruction empty loop did not get: the BIOS's handler.
    loop_cycles = empty_passes * 3 / ticks
    row = {"cycles": cycles, "tick_cycles": tick_cycles, "per_ms": loop_cycles / tick_cycles,
           "bios_per_tick": tick_cycles - loop_cycles}
    for name, (count, _, passes) in kernels.items():
        if name == "empty":
            continue
        # Each pass of a kernel costs as many cycles as empty_passes / passes passes of the
        # empty loop (3 cycles each); less the loop's own three, over the body's instructions.
        row[name] = (3 * empty_passes / passes - 3) / count
    return row


def divisor_of(scale):
    return 65536 if scale == 1 else 65536 // scale


def kestrel_case(com, cycles, scale, args):
    env = {"BMK_TICK_SCALE": str(scale), "BMK_TEST_TIME": str(args.test_time),
           "BMK_DELAY_TIME": str(args.delay_time), "BMK_DETAIL": "1", "BMK_MEM_BANDWIDTH": "0"}
    # The emulator runs in real time at these N; allow three times the run's own length.
    timeout = 30 + 3 * (args.delay_time + 2 * (args.test_time + 1))
    return b.parse_kestrel(dosbox([com], "KESTREL", env, cycles, timeout))


def main():
    args = b.arguments(__doc__.splitlines()[0], extra)
    started = time.monotonic()
    if not shutil.which("dosbox"):
        raise SystemExit("dosbox is not installed (apt-get install dosbox)")
    b.ensure_built(args.build, ["kestrel_dos", "bench_cyclecal"])
    com = os.path.join(args.build, "KESTREL.COM")
    cyclecal = os.path.join(args.build, "bench", "CYCLECAL.COM")

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        b.progress("cost model at cycles=%s" % CYCLES)
        model = list(pool.map(lambda n: cost_model(cyclecal, n), CYCLES))
        jobs = [(n, s, r) for r in range(args.runs) for n in CYCLES for s in SCALES]
        b.progress("%d KESTREL.COM runs, %d side by side" % (len(jobs), args.jobs))
        reports = list(pool.map(lambda job: kestrel_case(com, job[0], job[1], args), jobs))

    model_rows = [[m["cycles"], "%.1f" % m["tick_cycles"], "%.5f" % m["per_ms"],
                   "%.0f" % m["bios_per_tick"], "%.4f" % m["load"], "%.4f" % m["store"],
                   "%.4f" % m["lea"], "%.2f" % m["inb"], "%.2f" % m["outb"]] for m in model]
    model_header = ["N", "cycles per tick (N·1000·65536/1193182)",
                    "instructions per ms / N (3-instruction loop)",
                    "cycles per tick taken by the BIOS tick", "cycles per load",
                    "cycles per store", "cycles per lea", "cycles per inb", "cycles per outb"]

    by_case = {}
    for (n, s, _), report in zip(jobs, reports):
        by_case.setdefault((n, s), []).append(report)
    costs = {m["cycles"]: m for m in model}
    rows = []
    worst = {}
    for n in CYCLES:
        predicted = 1000 * n / ACCESSES
        for s in SCALES:
            runs = by_case[(n, s)]
            divisor = divisor_of(s)
            tick_cycles = n * 1000 * divisor / PIT_HZ
            # What the clock itself does to the figure. Its ticks last divisor / 1193182 s, not
            # the nominal 65536 / scale / 1193180 s; and the handler's cycles are taken from the
            # loops it interrupts: on a plain tick its own instructions plus its outb, on every
            # scale-th tick the chain into the BIOS's tick (as CYCLECAL measured it).
            period_factor = (divisor / PIT_HZ) / (65536 / s / PROGRAM_PIT_HZ)
            plain = HANDLER_PLAIN + costs[n]["outb"]
            chained = HANDLER_CHAIN + costs[n]["bios_per_tick"]
            handler = ((s - 1) * plain + chained) / s
            explained = period_factor * (1 - handler / tick_cycles)
            # One pass over the area in ticks, from the overhead loop (the bare walk) plus the
            # 256 cycles of each kilobyte. Passes longer than a tick matter: see the notes.
            first = runs[0]["tests"]["read"]
            walk = first["overhead_s"] * n * 1000 / first["iterations"]
            pass_ticks = (walk + first["kilobytes"] * ACCESSES) / tick_cycles
            for test in ("read", "write"):
                rates = [r["tests"][test]["rate"] for r in runs]
                ratio = b.median(rates) / predicted
                # The handler's cycles per tick that would account for the whole difference.
                implied = (1 - ratio / period_factor) * tick_cycles
                worst[(s, test)] = max(worst.get((s, test), 0), abs(ratio - 1))
                rows.append([n, s, test, "%.1f" % predicted, "%.1f" % b.median(rates),
                             "%.5f" % ratio, b.percent(b.spread(rates), 3),
                             b.median([r["full_counts"] for r in runs]), "%.5f" % period_factor,
                             "%.1f" % handler, "%.5f" % explained, "%.1f" % implied,
                             "%.2f" % pass_ticks])

    header = ["N", "tick scale", "test", "model KB/s (1000·N/256)", "kestrel KB/s (median)",
              "ratio", "spread", "full_counts", "tick length: true / nominal",
              "handler cycles per tick (model)", "ratio the clock predicts",
              "handler cycles per tick the ratio implies", "one pass in ticks"]
    per_scale = []
    for s in SCALES:
        per_scale.append("- BMK_TICK_SCALE=%d: worst |ratio − 1| over all N, read %.5f, "
                         "write %.5f" % (s, worst[(s, "read")], worst[(s, "write")]))
    body = "\n".join([
        "## DOSBox's cost model, measured",
        "",
        "CYCLECAL.COM runs loops of known instruction counts for 18 ticks of the BIOS clock "
        "(standard rate) at `cycles=fixed N`, `core=normal`, `cputype=386`. The per-kind costs "
        "are relative to the 3-instruction empty loop, so they do not assume N.",
        "",
        b.table(model_header, model_rows),
        "",
        "## KESTREL.COM against the model",
        "",
        "Settings: BMK_MEM_BANDWIDTH=0 (throughput), BMK_TEST_TIME=%d, BMK_DELAY_TIME=%d, "
        "BMK_DETAIL=1, 64 KB area; %d runs per case." % (args.test_time, args.delay_time,
                                                        args.runs),
        "The clock predicts (true tick length / nominal tick length) × (1 − handler cycles per "
        "tick / cycles per tick), with the handler's cycles from its instruction count and "
        "CYCLECAL's costs of outb and of the BIOS tick.",
        "",
        b.table(header, rows),
        "",
        *per_scale,
        "",
        "Notes:",
        "",
        "- Scales 1 and 2 divide 65536 exactly; other scales round the divisor down, so their "
        "ticks are shorter than the program takes them for (scale 20: divisor 3276, 0.024 %; "
        "scale 1000: divisor 65, 0.82 %).",
        "- Every tick the handler runs takes its cycles from the loop it interrupts; its outb "
        "(the end of interrupt) costs as CYCLECAL's outb does, several cycles at these N.",
        "- Where one pass over the area lasts longer than a tick, the measuring loop runs past "
        "its last tick by up to a pass, and only the fraction of the tick it ends in is added "
        "to its time: the whole ticks of the overrun are left out, and the rate comes out a "
        "little high (see N=3000 at scale 20, a pass of 2.1 ticks, where the ratio lies above "
        "what the clock predicts).",
        "- Read and write agree because DOSBox charges a load and a store the same one cycle.",
        "",
        "Reproduce: `python3 bench/accuracy_dosbox.py` (needs dosbox).",
    ])
    b.publish("accuracy_dosbox", "Accuracy in DOSBox: KESTREL.COM against the cost model", body,
              args, started)


if __name__ == "__main__":
    main()
