#!/usr/bin/env python3
"""Tick scale on Linux: how a run goes at every BMK_TICK_SCALE from 1 to 32768.

Per scale, kestrel (BMK_DETAIL=1, KESTREL_PC_REPORT=1, throughput, 16 KB) and kestrel_reference
run alternately, pinned to one CPU. For each scale: the run's wall time against the time it asks
for (the calibration, then each test's measuring loop and overhead loop as its detailed report
gives them), the ticks delivered against the nominal rate, the wake-ups and late edges that the
simulated PC reports, the signal cost it measured and the floor that cost set, the conflict
verdict, and kestrel's rate against the reference's.

Then, on a pseudo-terminal at scale 32768, as a person would run it: how long Ctrl-C (typed, and
kill -INT) takes to end a run, during the calibration and during a test, and whether the
terminal's modes are back afterwards; and whether a key typed during the read test ends the run
at the next benchmark boundary.
"""

import fcntl
import os
import select
import signal
import subprocess
import termios
import time

import benchlib as b

SCALES = [1, 2, 5, 10, 20, 50, 100, 150, 200, 225, 250, 275, 300, 350, 400, 500, 1000, 2000,
          5000, 10000, 20000, 32768]
PIT_HZ = 1193180
WALL_TARGET_S = 3.0      # a run ends within the time it asks for plus this
LATE_PERCENT = 1         # the watch's WATCH_TAKEN_PERCENT
CTRL_C_TARGET_S = 0.5
READ_TITLE = "Test of RAM memory read throughput (%d kilobyte blocks)"
WRITE_TITLE = "Test of RAM memory write throughput"


def extra(parser):
    b.run_settings(parser, "runs of each program per scale")
    parser.add_argument("--size", type=int, default=16 << 10, help="test area, bytes")
    parser.add_argument("--ctrl-c-runs", type=int, default=5,
                        help="Ctrl-C trials for each way and moment (default 5)")
    parser.add_argument("--key-runs", type=int, default=3, help="runs ended by a key")
    parser.add_argument("--no-reference", action="store_true",
                        help="leave out kestrel_reference and the rate ratios")
    parser.add_argument("--scales", default=",".join(str(s) for s in SCALES),
                        help="the tick scales, comma-separated (default: the whole series)")


def divisor_of(scale):
    return 65536 if scale == 1 else 65536 // scale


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


def block_causes(report):
    """Which of the watch's rules each test's span broke: its late edges, its processor time."""
    late = cpu = False
    for span in report["watched"][0::2]:  # the tests' spans; every other one lies between two
        late = late or span["late"] * 100 > span["raised"] * LATE_PERCENT
        cpu = cpu or span["processor"] < 100 - LATE_PERCENT
    return late, cpu


def span_of(report, divisor):
    spans = [s for s in report["spans"] if s["divisor"] == divisor]
    return max(spans, key=lambda s: s["seconds"]) if spans else None


def measure_scales(args, kestrel, reference):
    got = {s: {"k": [], "r": [], "wall": []} for s in args.scales}
    for round_no in range(args.runs):
        for scale in args.scales:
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
                elif reference:
                    got[scale]["r"].append(b.parse_reference(b.run(reference).out))
    return got


def scale_rows(args, got, with_reference):
    rows, figures = [], {}
    for scale in args.scales:
        ks, walls = got[scale]["k"], got[scale]["wall"]
        divisor = divisor_of(scale)
        spans = [span_of(r, divisor) for r in ks]
        asked = [asked_seconds(r, args.delay_time) for r in ks]
        over = [w - a for w, a in zip(walls, asked)]
        late = [s["late"] / s["taken"] if s["taken"] else 0.0 for s in spans]
        conflicts = sum(1 for r in ks if any(t["conflict"] for t in r["tests"].values()))
        causes = [block_causes(r) for r in ks]
        late_blocks = sum(1 for c in causes if c[0])
        cpu_blocks = sum(1 for c in causes if c[1])
        count_blocks = sum(1 for r, c in zip(ks, causes)
                           if any(t["conflict"] for t in r["tests"].values()) and not any(c))
        f = {"late": b.median(late), "conflicts": conflicts, "late_blocks": late_blocks,
             "runs": len(ks), "over_max": max(over), "wall_ok": max(over) <= WALL_TARGET_S}
        figures[scale] = f
        row = [scale, divisor, "%.2f" % ks[0]["ticks_per_sec"], "%.2f" % (PIT_HZ / divisor),
               "%.2f" % b.median([s["per_sec"] for s in spans]),
               "%.4f" % b.median([s["per_sec"] / (PIT_HZ / divisor) for s in spans]),
               "%.0f" % b.median([s["wakeups"] / s["seconds"] for s in spans]),
               b.percent(f["late"]),
               "%.1f / %.0f" % (b.median([r["cost_us"] for r in ks]),
                                b.median([r["floor_us"] for r in ks])),
               "%d of %d (%d, %d, %d)" % (conflicts, len(ks), late_blocks, cpu_blocks,
                                          count_blocks),
               "%.2f" % b.median(walls), "%.2f" % b.median(asked),
               "%+.2f" % max(over), "yes" if f["wall_ok"] else "no"]
        if with_reference:
            for test in ("read", "write"):
                k_rate = b.median([r["tests"][test]["rate"] for r in ks])
                r_rate = b.median([r[test]["rate"] for r in got[scale]["r"]])
                row.append("%.4f" % (k_rate / r_rate))
        rows.append(row)
    return rows, figures


def highest(figures, free):
    """The highest scale below which every scale is free as well."""
    best = None
    for scale in sorted(figures):
        if not free(figures[scale]):
            break
        best = scale
    return best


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
    started = time.monotonic()
    load_before = os.getloadavg()
    targets = ["kestrel"] + ([] if args.no_reference else ["kestrel_reference"])
    b.ensure_built(args.build, targets)
    cpu = b.pick_cpu(args.cpu)
    pin = b.pin(cpu)
    kestrel = pin + [args.build + "/kestrel"]
    reference = None if args.no_reference else pin + [
        args.build + "/bench/kestrel_reference", "--size", str(args.size),
        "--time", str(args.test_time), "--bandwidth", "0"]

    got = measure_scales(args, kestrel, reference)
    rows, figures = scale_rows(args, got, reference is not None)
    c_rows, latencies, c_ok = ctrl_c_trials(args, kestrel)
    k_rows, k_good = key_trials(args, kestrel)
    load_after = os.getloadavg()

    header = ["BMK_TICK_SCALE", "divisor", "nominal ticks/s", "timer ticks/s (1193180/divisor)",
              "delivered ticks/s (median)", "delivered / timer", "wake-ups/s (median)",
              "late edges (median)", "signal cost µs / floor µs (median)",
              "runs with the conflict block (late edges, processor time, counts)",
              "wall time s (median)", "asked s (median)",
              "wall − asked, s (worst)", "within asked + %.0f s" % WALL_TARGET_S]
    if reference:
        header += ["read ratio", "write ratio"]
    no_late = highest(figures, lambda f: f["late"] * 100 <= LATE_PERCENT)
    no_block = highest(figures, lambda f: f["conflicts"] * 2 < f["runs"])
    no_late_block = highest(figures, lambda f: f["late_blocks"] == 0)
    walls_ok = all(f["wall_ok"] for f in figures.values())
    worst = max(figures.values(), key=lambda f: f["over_max"])
    c_header = ["way", "moment", "runs", "ended", "latency ms (median)", "latency ms (worst)",
                "terminal modes back", "status 0, modes back, nothing after"]
    k_header = ["run", "read test reported", "write test started", "key to end, s",
                "read test's time left after the key, s", "terminal modes back",
                "ended at the boundary"]

    body = "\n".join([
        "Settings: %s area, BMK_MEM_BANDWIDTH=0, BMK_TEST_TIME=%d, BMK_DELAY_TIME=%d, "
        "BMK_DETAIL=1, KESTREL_PC_REPORT=1; %d runs of kestrel%s per scale, rounds interleaved "
        "over the scales; pinned to CPU %s. Load average %.1f at the start, %.1f at the end "
        "(other work was running on this machine)." % (
            b.size_label(args.size), args.test_time, args.delay_time, args.runs,
            "" if not reference else " and of kestrel_reference, alternated", cpu,
            load_before[0], load_after[0]),
        "",
        "The asked time is BMK_DELAY_TIME plus, for each test, its measuring and overhead "
        "loops' times from the detailed report. Late edges are those the host timer delivered "
        "a period or more after their time, as a share of the edges delivered at the scale's "
        "own rate; above %d %% in a test's span the watch gives the conflict block. The signal "
        "cost is what the program's probes measured (median of the latest five at the end); "
        "the floor, ten times that, is the least time between two wake-ups. The conflict "
        "block's causes are counted from the watch's spans: more than %d %% of a test's edges "
        "late, or its processor time more than %d %% short of the time that passed (another "
        "process on the CPU); where neither, the program's own rule gave it (a count of "
        "TIME_CLOCK past the calibrated tick: the core clock moved since the calibration)." % (
            LATE_PERCENT, LATE_PERCENT, LATE_PERCENT),
        "",
        b.table(header, rows),
        "",
        "- Every run within its asked time + %.0f s: %s (worst: %+.2f s)." % (
            WALL_TARGET_S, "yes" if walls_ok else "no", worst["over_max"]),
        "- Highest scale with at most %d %% late edges (and every scale below it): %s." % (
            LATE_PERCENT, no_late),
        "- Highest scale whose late edges gave the conflict block in no run (and every scale "
        "below it): %s." % no_late_block,
        "- Highest scale free of the conflict block, whatever gave it, in most runs (and every "
        "scale below it): %s." % (no_block if no_block is not None else "none"),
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
        "Reproduce: `python3 bench/tick_scale_linux.py`.",
    ])
    b.publish("tick_scale_linux", "Tick scale on Linux", body, args, started)


if __name__ == "__main__":
    main()
