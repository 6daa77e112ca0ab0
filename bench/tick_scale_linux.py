#!/usr/bin/env python3
"""Tick scale on Linux: the same figure at every BMK_TICK_SCALE, or the conflict block says not.

First scale 20 against itself: kestrel at scale 20 twice in a row, in each round, which gives the
spread of the figure's ratio when nothing differs (the self-spread: the median of how far one
pair lies from 1). Then each scale against scale 20, alternated (which runs first changes from
round to round), over the rounds: the median ratio of its rates to scale 20's, read and write,
must lie within the larger of 2 % and twice that self-spread, or its tests carry the conflict
block. Every run: 64 KB, throughput loop, KESTREL_PC_REPORT=1, all
pinned to one CPU. The ratios are shown as printed and corrected for the divisor's rounding
(the program's ticks_per_sec is scale x 18.2065, the timer's rate 1193180 / divisor, 8 % apart
at scale 10000), which the target is judged on.

Beside them: the wake-ups a second, the end-to-end cost a wake-up took and the floor it set, a
signal's cost as the program's probes see it, the measures' time, the ticks delivered against
the timer's rate, the late edges and the loss the watch saw in the tests, and the causes of every
conflict block.

Then, on a pseudo-terminal at scale 32768, as a person would run it: how long Ctrl-C (typed, and
kill -INT) takes to end a run, during the calibration and during a test, and whether the
terminal's modes are back afterwards; and whether a key typed during the read test ends the run
at the next benchmark boundary.
"""

import fcntl
import os
import re
import select
import signal
import subprocess
import termios
import time

import benchlib as b

SCALES = [1, 3, 10, 20, 100, 300, 1000, 3000, 10000, 32768]
ANCHOR = 20
PIT_HZ = 1193180
TARGET_MIN = 0.02          # the least tolerance, as a share
QUIET_SCALES = (1, 1000)   # at most one test in QUIET_SHARE carries the block, none at ANCHOR
QUIET_SHARE = 20
WALL_TARGET_S = 3.0        # a run ends within the time it asks for plus this
TAKEN_PERCENT = 1          # the watch's WATCH_TAKEN_PERCENT
CTRL_C_TARGET_S = 0.5
READ_TITLE = "Test of RAM memory read throughput (%d kilobyte blocks)"
WRITE_TITLE = "Test of RAM memory write throughput"

COSTS = re.compile(r"pc: a signal costs ([\d.]+) us by the probes .*, a wake-up ([\d.]+) us end "
                   r"to end .*, floor ([\d.]+) us")
MEASURES = re.compile(r"pc: measuring the wake-up's cost took ([\d.]+) ms in (\d+) measures, "
                      r"([\d.]+) ms each; (\d+) gave no figure")
BATCHES = re.compile(r"pc: divisor (\d+) for .*; batches ([\d.]+) ms")
WATCHED = re.compile(r"pc: watched ([\d.]+) s: processor ([\d.]+) %, IRQ 0 (\d+) raised, (\d+) late, "
                     r"(\d+) wake-ups, loss ([\d.]+) %")


def extra(parser):
    b.run_settings(parser, "rounds (each scale against scale 20 once a round)", runs=7)
    parser.add_argument("--size", type=int, default=64 << 10, help="test area, bytes")
    parser.add_argument("--ctrl-c-runs", type=int, default=5,
                        help="Ctrl-C trials for each way and moment (default 5)")
    parser.add_argument("--key-runs", type=int, default=3, help="runs ended by a key")
    parser.add_argument("--scales", default=",".join(str(s) for s in SCALES),
                        help="the tick scales, comma-separated (default: the whole series)")


def divisor_of(scale):
    return 65536 if scale == 1 else 65536 // scale


def rounding(scale):
    """What the divisor's rounding does to a rate: the program's time counts ticks at scale x
    18.2065 a second, the timer's come at 1193180 / divisor."""
    return scale * divisor_of(scale) / 65536


def clean_env(settings):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("BMK_") and k != "KESTREL_PC_REPORT"}
    env.update(settings)
    return env


# One run on a pseudo-terminal --------------------------------------------------------------

def _as_a_shell_starts_it():
    """In the child: every signal at its default, as a shell's foreground job has them (a
    script run in the background has SIGINT ignored, which the program would keep), and the
    new terminal as the controlling one."""
    for number in range(1, signal.NSIG):
        try:
            signal.signal(number, signal.SIG_DFL)
        except (OSError, ValueError):
            pass
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def pty_run(argv, settings, trigger, delay, act, timeout=120):
    """Runs argv as the session leader of a new terminal; delay seconds after trigger (bytes)
    appears, act(master, pid) is called once. Returns what the terminal showed, when act ran,
    when the child ended, its wait status, and whether the terminal's modes are as before."""
    master, slave = os.openpty()
    initial = termios.tcgetattr(slave)
    child = subprocess.Popen(argv, stdin=slave, stdout=slave, stderr=slave,
                             env=clean_env(settings), start_new_session=True,
                             preexec_fn=_as_a_shell_starts_it)
    seen = b""
    triggered = acted = ended = None
    status = None
    deadline = time.monotonic() + timeout
    while ended is None:
        ready, _, _ = select.select([master], [], [], 0.001)
        if ready:
            try:
                seen += os.read(master, 65536)
            except OSError:  # EIO: the child's side is closed
                pass
        now = time.monotonic()
        if triggered is None and trigger in seen:
            triggered = now
        if acted is None and triggered is not None and now >= triggered + delay:
            act(master, child.pid)
            acted = time.monotonic()
        pid, wait_status = os.waitpid(child.pid, os.WNOHANG)
        if pid:
            ended, status = time.monotonic(), wait_status
        elif now > deadline:
            child.kill()
            _, status = os.waitpid(child.pid, 0)
            break
    child.returncode = os.waitstatus_to_exitcode(status)
    while select.select([master], [], [], 0.05)[0]:
        try:
            data = os.read(master, 65536)
        except OSError:
            break
        if not data:
            break
        seen += data
    modes = termios.tcgetattr(slave)
    restored = (modes[3] == initial[3] and modes[6][termios.VMIN] == initial[6][termios.VMIN]
                and modes[6][termios.VTIME] == initial[6][termios.VTIME])
    os.close(master)
    os.close(slave)
    return {"out": seen.decode("utf-8", "replace").replace("\r", ""), "acted": acted,
            "ended": ended, "status": child.returncode, "restored": restored}


def type_ctrl_c(master, pid):
    os.write(master, b"\x03")


def kill_int(master, pid):
    os.kill(pid, signal.SIGINT)


def type_key(master, pid):
    os.write(master, b"x")


# The scales --------------------------------------------------------------------------------

def asked_seconds(report, delay_time):
    """The time a run asks for: the calibration and both loops of every test."""
    return delay_time + sum(t.get("measure_s", 0) + t.get("overhead_s", 0)
                            for t in report["tests"].values())


def one_run(kestrel, args, scale):
    """kestrel at one scale: its report, the simulated PC's diagnostic and the run's wall time."""
    env = {"BMK_TICK_SCALE": str(scale), "BMK_TEST_TIME": str(args.test_time),
           "BMK_DELAY_TIME": str(args.delay_time), "BMK_DETAIL": "1", "BMK_MEM_BANDWIDTH": "0",
           "KESTREL_PC_REPORT": "1", "BMK_MEM_SIZE": str(args.size)}
    done = b.run(kestrel, env)
    r = b.parse_kestrel(done.out, done.err)
    r["scale"] = scale
    r["wall"] = done.seconds
    r["asked"] = asked_seconds(r, args.delay_time)
    m = COSTS.search(done.err)
    r["probe_us"], r["wakeup_us"], r["floor_us"] = (float(g) for g in m.groups())
    m = MEASURES.search(done.err)
    r["measures_ms"], r["measures"] = float(m.group(1)), int(m.group(2))
    r["measures_failed"] = int(m.group(4))
    r["batch_ms"] = {int(d): float(ms) for d, ms in BATCHES.findall(done.err)}
    # The watch's spans: each test's, then the one between it and the next.
    spans = [{"seconds": float(m[0]), "processor": float(m[1]), "raised": int(m[2]),
              "late": int(m[3]), "wakeups": int(m[4]), "loss": float(m[5])}
             for m in WATCHED.findall(done.err)]
    r["test_spans"] = spans[0::2]
    return r


def causes(span):
    """Which of the watch's rules a test's span broke."""
    return {"late": span["late"] * 100 > span["raised"] * TAKEN_PERCENT,
            "processor": span["processor"] < 100 - TAKEN_PERCENT,
            "loss": span["loss"] > TAKEN_PERCENT}


def measure_scales(args, kestrel):
    """Per round, scale 20 against itself, then every scale against scale 20."""
    pairs = {s: [] for s in [ANCHOR] + args.scales}  # ANCHOR's own list holds the self pairs
    self_pairs = []
    for round_no in range(args.runs):
        b.progress("round %d/%d: scale %d against itself" % (round_no + 1, args.runs, ANCHOR))
        self_pairs.append((one_run(kestrel, args, ANCHOR), one_run(kestrel, args, ANCHOR)))
        for scale in args.scales:
            if scale == ANCHOR:
                continue
            b.progress("round %d/%d: scale %d" % (round_no + 1, args.runs, scale))
            if round_no % 2 == 0:
                anchor = one_run(kestrel, args, ANCHOR)
                other = one_run(kestrel, args, scale)
            else:
                other = one_run(kestrel, args, scale)
                anchor = one_run(kestrel, args, ANCHOR)
            pairs[scale].append((other, anchor))
    pairs[ANCHOR] = self_pairs
    return pairs


def ratios(pair_list, scale, test, corrected):
    out = []
    for other, anchor in pair_list:
        ratio = other["tests"][test]["rate"] / anchor["tests"][test]["rate"]
        if corrected:
            ratio *= rounding(ANCHOR) / rounding(scale)
        out.append(ratio)
    return out


def every_run(pairs):
    for pair_list in pairs.values():
        for other, anchor in pair_list:
            yield other
            yield anchor


def scale_rows(args, pairs, bound):
    rows, verdicts = [], {}
    for scale in args.scales:
        runs = [other for other, _ in pairs[scale]]
        if scale == ANCHOR:  # every run at scale 20, the self pairs' and the anchors'
            runs = [r for r in every_run(pairs) if r["scale"] == ANCHOR]
        divisor = divisor_of(scale)
        spans = [max((s for s in r["spans"] if s["divisor"] == divisor),
                     key=lambda s: s["seconds"]) for r in runs]
        tests = [(t, s) for r in runs for t, s in zip(r["tests"].values(), r["test_spans"])]
        blocked = [(t, s) for t, s in tests if t["conflict"]]
        why = {"late": 0, "processor": 0, "loss": 0, "counts": 0}
        for _, s in blocked:
            c = causes(s)
            for k in c:
                why[k] += c[k]
            why["counts"] += not any(c.values())
        cells = []
        within = True
        for test in ("read", "write"):
            raw = b.median(ratios(pairs[scale], scale, test, False))
            corrected = b.median(ratios(pairs[scale], scale, test, True))
            within = within and abs(corrected - 1) <= bound[test]
            cells.append("%.4f / %.4f" % (raw, corrected))
        most_blocked = len(blocked) * 2 > len(tests)
        verdicts[scale] = {"within": within, "blocked": len(blocked), "tests": len(tests),
                           "met": within or most_blocked}
        batch_share = b.median([r["batch_ms"].get(divisor, 0) / 1e3 /
                                max(s["seconds"], 1e-9) for r, s in zip(runs, spans)])
        rows.append([
            scale, divisor, "%.4f" % rounding(scale),
            "%.0f" % b.median([s["wakeups"] / s["seconds"] for _, s in tests]),
            "%.0f" % b.median([r["floor_us"] for r in runs]),
            "%.4f" % b.median([s["per_sec"] / (PIT_HZ / divisor) for s in spans]),
            b.percent(b.median([s["late"] / s["taken"] if s["taken"] else 0.0 for s in spans]),
                      3),
            "%.2f %% (%.2f %%)" % (b.median([s["loss"] for _, s in tests]),
                                   max(s["loss"] for _, s in tests)),
            b.percent(batch_share, 3),
            "%d of %d (%d, %d, %d, %d)" % (len(blocked), len(tests), why["late"],
                                           why["processor"], why["loss"], why["counts"]),
            "%+.2f" % max(r["wall"] - r["asked"] for r in runs),
        ] + cells + ["yes" if within else ("blocked" if most_blocked else "**no**")])
    return rows, verdicts


def host_figures(pairs):
    runs = list(every_run(pairs))
    probe = [r["probe_us"] for r in runs]
    wakeup = [r["wakeup_us"] for r in runs]
    per_measure = [r["measures_ms"] / r["measures"] for r in runs]
    per_run = [r["measures_ms"] for r in runs]
    failed = sum(r["measures_failed"] for r in runs)
    measures = sum(r["measures"] for r in runs)
    return probe, wakeup, per_measure, per_run, failed, measures, len(runs)


# Ctrl-C and a key at the highest scale -----------------------------------------------------

def ctrl_c_trials(args, kestrel):
    prompt = b"Press any key to exit early."
    title = (READ_TITLE % (args.size >> 10)).encode()
    settings = {"BMK_TICK_SCALE": "32768", "BMK_TEST_TIME": "10", "BMK_DELAY_TIME": "3",
                "BMK_MEM_BANDWIDTH": "0", "BMK_MEM_SIZE": str(args.size)}
    ways = [("typed Ctrl-C", type_ctrl_c), ("kill -INT", kill_int)]
    moments = [("in the calibration", prompt, 1.0), ("in the read test", title, 2.0)]
    rows, latencies, all_ok = [], [], True
    for way, act in ways:
        for moment, trigger, delay in moments:
            got = []
            for trial in range(args.ctrl_c_runs):
                b.progress("Ctrl-C: %s %s, %d/%d" % (way, moment, trial + 1, args.ctrl_c_runs))
                got.append(pty_run(kestrel, settings, trigger, delay, act))
            ended = [g for g in got if g["ended"] is not None and g["acted"] is not None]
            lat = [g["ended"] - g["acted"] for g in ended]
            latencies += lat
            ok = (len(ended) == len(got) and all(g["status"] == 0 and g["restored"] for g in got)
                  and all(g["out"].rstrip("\n").endswith(("exit early.", title.decode()))
                          for g in got))
            all_ok = all_ok and ok
            rows.append([way, moment, len(got), len(ended),
                         "%.0f" % (b.median(lat) * 1e3) if lat else "n/a",
                         "%.0f" % (max(lat) * 1e3) if lat else "n/a",
                         "%d of %d" % (sum(g["restored"] for g in got), len(got)),
                         "yes" if ok else "no"])
    return rows, latencies, all_ok


def key_trials(args, kestrel):
    title = (READ_TITLE % (args.size >> 10)).encode()
    settings = {"BMK_TICK_SCALE": "32768", "BMK_TEST_TIME": "2", "BMK_DELAY_TIME": "1",
                "BMK_DETAIL": "1", "BMK_MEM_BANDWIDTH": "0", "BMK_MEM_SIZE": str(args.size)}
    rows, good = [], 0
    for trial in range(args.key_runs):
        b.progress("key: %d/%d" % (trial + 1, args.key_runs))
        g = pty_run(kestrel, settings, title, 0.5, type_key)
        report = b.parse_kestrel(g["out"])
        read = report["tests"].get("read", {})
        # The rest of the read test after the key: what is left of its measuring loop and all
        # of its overhead loop.
        left = (read.get("measure_s", 0) - 0.5 + read.get("overhead_s", 0)
                if "rate" in read else float("nan"))
        at_boundary = ("rate" in read and WRITE_TITLE not in g["out"] and g["status"] == 0
                       and g["restored"])
        good += at_boundary
        rows.append([trial + 1, "yes" if "rate" in read else "no",
                     "no" if WRITE_TITLE not in g["out"] else "yes",
                     "%.2f" % (g["ended"] - g["acted"]) if g["ended"] else "n/a",
                     "%.2f" % left, "yes" if g["restored"] else "no",
                     "yes" if at_boundary else "no"])
    return rows, good


def main():
    args = b.arguments(__doc__.splitlines()[0], extra)
    args.scales = sorted(int(s) for s in args.scales.split(","))
    if ANCHOR not in args.scales:
        args.scales = sorted(args.scales + [ANCHOR])
    started = time.monotonic()
    load_before = os.getloadavg()
    b.ensure_built(args.build, ["kestrel"])
    cpu = b.pick_cpu(args.cpu)
    kestrel = b.pin(cpu) + [args.build + "/kestrel"]

    pairs = measure_scales(args, kestrel)
    load_mid = os.getloadavg()
    self_medians = {t: b.median(ratios(pairs[ANCHOR], ANCHOR, t, False))
                    for t in ("read", "write")}
    # The self-spread: how far one pair of scale-20 runs lies from 1, the median over the rounds.
    # Twice it is some three times the spread of a median of that many pairs.
    self_spread = {t: b.median([abs(x - 1) for x in ratios(pairs[ANCHOR], ANCHOR, t, False)])
                   for t in ("read", "write")}
    bound = {t: max(TARGET_MIN, 2 * self_spread[t]) for t in self_spread}
    rows, verdicts = scale_rows(args, pairs, bound)
    c_rows, latencies, c_ok = ctrl_c_trials(args, kestrel)
    k_rows, k_good = key_trials(args, kestrel)
    load_after = os.getloadavg()

    self_rows = [[i + 1] + ["%.4f" % (a["tests"][t]["rate"] / z["tests"][t]["rate"])
                            for t in ("read", "write")]
                 for i, (a, z) in enumerate(pairs[ANCHOR])]
    quiet_runs = [r for r in every_run(pairs) if QUIET_SCALES[0] <= r["scale"] <= QUIET_SCALES[1]]
    quiet_tests = sum(len(r["tests"]) for r in quiet_runs)
    quiet_blocked = sum(t["conflict"] for r in quiet_runs for t in r["tests"].values())
    anchor_blocked = verdicts[ANCHOR]["blocked"]
    probe, wakeup, per_measure, per_run, failed, measures, run_count = host_figures(pairs)
    all_met = all(v["met"] for v in verdicts.values())
    quiet_met = quiet_blocked * QUIET_SHARE <= quiet_tests and anchor_blocked == 0

    header = ["BMK_TICK_SCALE", "divisor", "divisor's rounding (rate factor)",
              "wake-ups/s in the tests (median)", "floor µs (median)", "delivered / timer ticks (median)",
              "late edges (median)", "loss per test, median (worst)",
              "batches' own time (median)",
              "tests with the conflict block (late, processor, loss, counts)",
              "wall − asked, s (worst)", "read ratio to scale 20, printed / corrected",
              "write ratio, printed / corrected", "within the bound"]
    c_header = ["way", "moment", "runs", "ended", "latency ms (median)", "latency ms (worst)",
                "terminal modes back", "status 0, modes back, nothing after"]
    k_header = ["run", "read test reported", "write test started", "key to end, s",
                "read test's time left after the key, s", "terminal modes back",
                "ended at the boundary"]

    body = "\n".join([
        "Settings: %s area, BMK_MEM_BANDWIDTH=0, BMK_TEST_TIME=%d, BMK_DELAY_TIME=%d, "
        "BMK_DETAIL=1, KESTREL_PC_REPORT=1; %d rounds, each scale against scale %d once a round, "
        "which runs first alternating; pinned to CPU %s. Load average %.1f at the start, %.1f "
        "after the scales, %.1f at the end (the machine's other CPUs ran other work)." % (
            b.size_label(args.size), args.test_time, args.delay_time, args.runs, ANCHOR, cpu,
            load_before[0], load_mid[0], load_after[0]),
        "",
        "## Scale %d against itself" % ANCHOR,
        "",
        "Two runs at scale %d in a row each round; the ratio of the first's rate to the "
        "second's." % ANCHOR,
        "",
        b.table(["round", "read", "write"], self_rows),
        "",
        "- Median: read %.4f, write %.4f. Self-spread, the median of a pair's distance from 1: "
        "read %.2f %%, write %.2f %%. The bound for every scale's median is the larger of %.0f %% "
        "and twice the self-spread: read ±%.2f %%, write ±%.2f %%." % (
            self_medians["read"], self_medians["write"], self_spread["read"] * 100,
            self_spread["write"] * 100, TARGET_MIN * 100, bound["read"] * 100,
            bound["write"] * 100),
        "",
        "## Every scale against scale %d" % ANCHOR,
        "",
        "A ratio is a run's rate over the rate of the scale-%d run beside it, the median over "
        "the rounds. Printed: as the reports give it. Corrected: divided by the divisor's rounding "
        "against scale %d's, the factor by which the program's own arithmetic (ticks_per_sec = "
        "scale × 1193180 / 65536, not the timer's 1193180 / divisor) moves a rate; the target is "
        "judged on it. The row of scale %d counts all its runs. Late edges: of the edges "
        "delivered at the scale's own rate, those the host timer delivered a period or more "
        "after the time a wake-up was armed for. Loss: what the watch reckons the wake-ups and "
        "their batches took from each test (the wake-ups at the cost measured before and after "
        "it); above %d %% the test earns the conflict block, as do more than %d %% of its edges "
        "late and its processor time %d %% short; where none of these, the program's own rule "
        "gave it (a count past the calibrated tick). Batches' own time: what the handlers took "
        "beyond a bare one's, a share of the run at that scale." % (
            ANCHOR, ANCHOR, ANCHOR, TAKEN_PERCENT, TAKEN_PERCENT, TAKEN_PERCENT),
        "",
        b.table(header, rows),
        "",
        "- Every scale within its bound or its tests mostly under the conflict block: %s%s." % (
            "yes" if all_met else "no",
            "" if all_met else " (not: %s)" % ", ".join(
                str(s) for s, v in verdicts.items() if not v["met"])),
        "- Scales %d to %d: %d of %d tests with the conflict block (target: at most 1 in %d), "
        "%d at scale %d (target: none): %s." % (
            QUIET_SCALES[0], QUIET_SCALES[1], quiet_blocked, quiet_tests, QUIET_SHARE,
            anchor_blocked, ANCHOR, "met" if quiet_met else "missed"),
        "- Every run within its asked time + %.0f s: %s." % (
            WALL_TARGET_S, "yes" if all(r["wall"] - r["asked"] <= WALL_TARGET_S
                                        for r in every_run(pairs)) else "no"),
        "",
        "## What a wake-up costs here",
        "",
        "Over all %d runs: a signal as the program's start-up probes time it (a handler that "
        "arms a time already past) %.1f µs (median; %.1f to %.1f); a wake-up end to end, as the "
        "program's measure of the main line's progress finds it, %.1f µs (median of the runs' "
        "latest; %.1f to %.1f), which set the floor (median %.0f µs). The measures took %.1f ms "
        "each (median), %.0f ms a run (median; three measures in a run of two tests: start-up and "
        "after each test); %d of %d gave no figure." % (
            run_count, b.median(probe), min(probe), max(probe), b.median(wakeup), min(wakeup),
            max(wakeup), b.median([r["floor_us"] for r in every_run(pairs)]),
            b.median(per_measure), b.median(per_run), failed, measures + failed),
        "",
        "## Ctrl-C at scale 32768",
        "",
        "On a pseudo-terminal, the program its session leader; BMK_TEST_TIME=10, "
        "BMK_DELAY_TIME=3. Typed Ctrl-C goes to the foreground process group, kill -INT to the "
        "process; sent 1 s after the prompt (the calibration) or 2 s after the read test's "
        "title. The latency runs from the send to the process's end as waitpid sees it.",
        "",
        b.table(c_header, c_rows),
        "",
        "- Latency over all %d trials: median %.0f ms, worst %.0f ms; target ≤ %.0f ms: %s." % (
            len(latencies), b.median(latencies) * 1e3, max(latencies) * 1e3,
            CTRL_C_TARGET_S * 1e3,
            "met" if c_ok and max(latencies) <= CTRL_C_TARGET_S else "missed"),
        "",
        "## A key at scale 32768",
        "",
        "On a pseudo-terminal, BMK_TEST_TIME=2, BMK_DELAY_TIME=1: a key typed 0.5 s after the "
        "read test's title. The run should end once the read test is reported, before the "
        "write test.",
        "",
        b.table(k_header, k_rows),
        "",
        "- Ended at the next benchmark boundary: %d of %d." % (k_good, len(k_rows)),
        "",
        "Reproduce: `python3 bench/tick_scale_linux.py --cpu N` (N an idle CPU).",
    ])
    b.publish("tick_scale_linux", "Tick scale on Linux", body, args, started)


if __name__ == "__main__":
    main()
