"""What the benchmark scripts share: building the tools, running kestrel and the reference pinned
to one CPU, reading their reports, medians and spreads, and writing a result table."""

import argparse
import datetime
import importlib.machinery
import importlib.util
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(BENCH_DIR)
RESULTS_DIR = os.path.join(BENCH_DIR, "results")
PLOT = os.path.join(REPO, "plot", "kestrel-plot")


def run_settings(parser, runs_help, runs=3, delay_time=True):
    """--runs, --test-time and --delay-time: how often, and how long, the programs run."""
    parser.add_argument("--runs", type=int, default=runs, help=runs_help)
    parser.add_argument("--test-time", type=int, default=2, help="BMK_TEST_TIME, seconds")
    if delay_time:
        parser.add_argument("--delay-time", type=int, default=1, help="BMK_DELAY_TIME, seconds")


def arguments(description, extra=None):
    """The options every script takes; extra(parser) may add its own."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--build", default=os.path.join(REPO, "build"),
                        help="CMake build folder (made and built when needed; default: build)")
    parser.add_argument("--cpu", type=int, default=None,
                        help="CPU to pin the runs to (default: the highest one allowed)")
    parser.add_argument("--no-write", action="store_true",
                        help="print the table only; leave bench/results alone")
    parser.add_argument("--result-name", default=None,
                        help="write bench/results/NAME.md instead of the script's own name")
    if extra:
        extra(parser)
    return parser.parse_args()


def ensure_built(build, targets):
    """Configures the build folder if it has no cache yet, then builds the targets asked for."""
    if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
        generator = ["-G", "Ninja"] if shutil.which("ninja") else []
        subprocess.run(["cmake", "-S", REPO, "-B", build, *generator,
                        "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DKESTREL_TESTS=OFF"],
                       check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--target", *targets], check=True,
                   stdout=subprocess.DEVNULL)


def pick_cpu(wanted):
    allowed = sorted(os.sched_getaffinity(0))
    if wanted is not None:
        return wanted
    return allowed[-1]


def pin(cpu):
    """The words that pin a command to one CPU, where taskset exists."""
    if cpu is not None and shutil.which("taskset"):
        return ["taskset", "-c", str(cpu)]
    return []


class Run:
    """One finished child: its output, wall time and peak resident memory."""

    def __init__(self, out, err, status, seconds, maxrss_kb):
        self.out = out
        self.err = err
        self.status = status
        self.seconds = seconds
        self.maxrss_kb = maxrss_kb


def run(argv, env=None, timeout=600):
    """Runs argv with standard input from /dev/null and the variables of env added."""
    full_env = dict(os.environ)
    for name in list(full_env):
        if name.startswith("BMK_") or name == "KESTREL_PC_REPORT":
            del full_env[name]
    full_env.update(env or {})
    with tempfile.TemporaryFile() as out_file, tempfile.TemporaryFile() as err_file:
        start = time.monotonic()
        child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out_file,
                                 stderr=err_file, env=full_env)
        deadline = start + timeout
        while True:
            pid, status, usage = os.wait4(child.pid, os.WNOHANG)
            if pid != 0:
                break
            if time.monotonic() > deadline:
                child.kill()
                pid, status, usage = os.wait4(child.pid, 0)
                break
            time.sleep(0.01)
        seconds = time.monotonic() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        out_file.seek(0)
        err_file.seek(0)
        out = out_file.read().decode("utf-8", "replace")
        err = err_file.read().decode("utf-8", "replace")
    if child.returncode != 0:
        raise RuntimeError("%s ended with status %d:\n%s%s" %
                           (" ".join(os.path.basename(a) for a in argv),
                            child.returncode, out, err))
    return Run(out, err, child.returncode, seconds, usage.ru_maxrss)


# kestrel's report ---------------------------------------------------------------------------

PC = re.compile(r"pc: divisor (\d+) for ([\d.]+) s: (\d+) IRQ 0 taken, ([\d.]+)/s of ([\d.]+)/s, "
                r"in (\d+) wake-ups, (\d+) late")
COST = re.compile(r"pc: a signal costs ([\d.]+) us .*, floor ([\d.]+) us")
WATCH = re.compile(r"pc: watched ([\d.]+) s: processor ([\d.]+) %, IRQ 0 (\d+) raised, (\d+) late")
# A note of the Linux program's on standard error, which a terminal shows among the report's
# lines.
NOTE = "kestrel: "
_plot = []


def plot_module():
    """kestrel-plot's own functions, its report reader among them (it has no .py name to
    import it by); loaded once."""
    if not _plot:
        loader = importlib.machinery.SourceFileLoader("kestrel_plot", PLOT)
        module = importlib.util.module_from_spec(importlib.util.spec_from_loader(loader.name,
                                                                                 loader))
        loader.exec_module(module)
        _plot.append(module)
    return _plot[0]


def report_text(out):
    """A report as the scripts hold it, made the text that kestrel-plot reads from a file: the
    Linux program's output is that already; KESTREL.COM's, which accuracy_dosbox.dosbox reads as
    Latin-1 (where its micro sign, byte E6h of code page 437, reads as "\u00e6"), is taken back
    to its bytes and read as code page 437."""
    if "\u00e6sec/kilobyte" in out:
        return out.encode("latin-1").decode("cp437")
    return out


def read_report(out):
    """kestrel-plot's reading of a report as the scripts hold it (see report_text); a report it
    refuses raises its BadReport, whose report is what it read before the fault."""
    return plot_module().read_report(report_text(out), "kestrel's report")


def parse_kestrel(out, err=""):
    """The speed line and, per test, its kind, rate and (with BMK_DETAIL) times."""
    report = {"full_counts": None, "ticks_per_sec": None, "tests": {}, "spans": [],
              "cost_us": None, "floor_us": None, "watched": []}
    plot = plot_module()
    text = "\n".join(line for line in report_text(out).split("\n") if not line.startswith(NOTE))
    try:
        reading = plot.read_report(text, "kestrel's report")
    except plot.BadReport as e:
        # A report cut short, as a Ctrl-C leaves one: what came before the fault still counts.
        progress("%s; the tests before that line are taken" % e)
        reading = e.report
    if reading.full_counts is not None:
        report["full_counts"] = reading.full_counts
        report["ticks_per_sec"] = reading.ticks_per_second
    for block in reading.blocks:
        current = {"test": block.kind, "overhead": block.word, "kilobytes": block.kilobytes,
                   "conflict": block.conflict}
        report["tests"][block.kind] = current
        # A time printed negative (an overhead loop that took longer than the measuring loop)
        # is no figure to work with: left out, as a figure the report lacks.
        if block.detailed and not block.printed["total_s"].startswith("-"):
            current["iterations"] = block.iterations
            current["measure_s"] = block.total_s
        for key in ("overhead_s", "net_s"):
            if block.detailed and not block.printed[key].startswith("-"):
                current[key] = getattr(block, key)
        if block.rate is not None:
            current["rate"] = block.rate
    for m in PC.finditer(err):
        report["spans"].append({"divisor": int(m.group(1)), "seconds": float(m.group(2)),
                                "taken": int(m.group(3)), "per_sec": float(m.group(4)),
                                "nominal": float(m.group(5)), "wakeups": int(m.group(6)),
                                "late": int(m.group(7))})
    m = COST.search(err)
    if m:
        report["cost_us"] = float(m.group(1))
        report["floor_us"] = float(m.group(2))
    for m in WATCH.finditer(err):
        report["watched"].append({"seconds": float(m.group(1)), "processor": float(m.group(2)),
                                  "raised": int(m.group(3)), "late": int(m.group(4))})
    return report


def key_values(out):
    """kestrel_physical's line of name=number fields."""
    return {k: float(v) for k, v in (item.split("=") for item in out.split())}


def core_clock(clock):
    """The core clock in GHz from a `kestrel_physical clock N` command: the fastest of its
    timings, since time taken from the CPU by the host or another process only ever lengthens
    one, and how far their median lies below it, which says how unsure the measurement is."""
    f = key_values(run(clock).out)
    return f["clock_ghz_max"], 1 - f["clock_ghz_median"] / f["clock_ghz_max"]


def kestrel_tests(kestrel, env, tests=("read", "write")):
    """Runs kestrel with env (BMK_DETAIL=1 among it) and returns per test its net rate, gross rate
    (nothing subtracted), overhead loop time, blocks walked and conflict flag. A report without
    every figure (seen once on a loaded machine) is shown and run again, twice at most."""
    for attempt in range(3):
        run_ = run(kestrel, env)
        report = parse_kestrel(run_.out)
        if all(key in report["tests"].get(test, {}) for test in tests
               for key in ("rate", "iterations", "measure_s", "overhead_s")):
            break
        progress("kestrel's report lacks a figure; again:\n" + run_.out)
    out = {}
    for test in tests:
        t = report["tests"][test]
        kb = t["kilobytes"]
        out[test] = {"net": t["rate"], "gross": t["iterations"] * kb / t["measure_s"],
                     "overhead_s": t["overhead_s"], "blocks": t["iterations"] * kb,
                     "conflict": t["conflict"]}
    return out



def known_widths(build):
    """The access widths that the program knows, in bits: the list its help gives."""
    m = re.search(r"bits per access: ([0-9, ]+)", run([build + "/kestrel", "--help"]).out)
    return [int(w) for w in m.group(1).split(",")] if m else [32]


def offered_widths(build, wanted):
    """The widths of wanted that this machine offers, as kestrel_reference finds them."""
    reference = [build + "/bench/kestrel_reference"]

    def offered(bits):
        try:
            run(reference + ["--size", "1024", "--time", "0.001", "--bits", str(bits)])
            return True
        except RuntimeError:
            return False
    return [w for w in wanted if offered(w)]


def parse_reference(out):
    """kestrel_reference's key=value lines, one per test, keyed by test name; the rate is the
    net one."""
    tests = {}
    for line in out.splitlines():
        fields = dict(item.split("=", 1) for item in line.split())
        if "test" in fields:
            tests[fields["test"]] = {"rate": float(fields["rate_kbps"]),
                                     "measure_s": float(fields["measure_s"]),
                                     "overhead_s": float(fields["overhead_s"]),
                                     "passes": int(fields["passes"]),
                                     "kilobytes": int(fields["kilobytes"])}
    return tests


# figures ------------------------------------------------------------------------------------

def median(values):
    return statistics.median(values)


def spread(values):
    """(max - min) / median: how far apart the runs of one case lie."""
    mid = median(values)
    return (max(values) - min(values)) / mid if mid else float("nan")


def size_label(size):
    if size >= 1 << 20 and size % (1 << 20) == 0:
        return "%d MB" % (size >> 20)
    return "%d KB" % (size >> 10)


def rate(value):
    """A rate in KB/s as millions, enough digits for a 0.1 % difference to show."""
    return "%.3f M" % (value / 1e6)


def percent(value, digits=2):
    return "%.*f %%" % (digits, value * 100)


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |",
             "|" + "|".join("---" for _ in header) + "|"]
    lines += ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]
    return "\n".join(lines)


def machine_header():
    model = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            for line in cpuinfo:
                if line.lower().startswith(("model name", "hardware", "cpu model")):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    commit = subprocess.run(["git", "-C", REPO, "rev-parse", "--short", "HEAD"],
                            capture_output=True, text=True).stdout.strip() or "unknown"
    changed = subprocess.run(["git", "-C", REPO, "status", "--porcelain", "--untracked-files=no"],
                             capture_output=True, text=True).stdout.strip()
    if changed:
        commit += " with uncommitted changes"
    now = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    return ("- CPU: %s (%d CPUs online)\n- Kernel: %s %s\n- Date: %s\n- Commit: %s" %
            (model, os.cpu_count() or 0, platform.system(), platform.release(), now, commit))


def publish(name, title, body, args, started):
    """Prints the result and writes it to bench/results/<name>.md."""
    minutes = (time.monotonic() - started) / 60
    text = "# %s\n\n%s\n- Script run time: %.1f minutes\n\n%s\n" % (
        title, machine_header(), minutes, body.strip())
    print(text)
    if not args.no_write:
        os.makedirs(RESULTS_DIR, exist_ok=True)
        path = os.path.join(RESULTS_DIR, (args.result_name or name) + ".md")
        with open(path, "w") as result:
            result.write(text)
        print("written to %s" % os.path.relpath(path, os.getcwd()), file=sys.stderr)


def progress(message):
    print(message, file=sys.stderr, flush=True)
