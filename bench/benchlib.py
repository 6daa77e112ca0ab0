"""What the benchmark scripts share: building the tools, running kestrel and the reference pinned
to one CPU, reading their reports, medians and spreads, and writing a result table."""

import argparse
import datetime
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

SPEED = re.compile(r"The basic system speed is (-?\d+) counts per tick \(([\d.]+) ticks/second\)")
TITLE = re.compile(r"Test of RAM memory (read|write) (bandwidth|throughput) \((\d+) kilobyte")
RATE = re.compile(r"Execution rate: ([\d.]+) kilobytes/sec")
ITERS = re.compile(r"^\s*(\d+) iterations in\s+([\d.]+) seconds")
OHEAD = re.compile(r"^Overhead accounted for\s+([\d.]+) seconds")
NET = re.compile(r"^Benchmark accounted for\s+([\d.]+) seconds")
PC = re.compile(r"pc: divisor (\d+) for ([\d.]+) s: (\d+) IRQ 0 taken, ([\d.]+)/s of ([\d.]+)/s, "
                r"in (\d+) wake-ups, (\d+) late")
COST = re.compile(r"pc: a signal costs ([\d.]+) us .*, floor ([\d.]+) us")
WATCH = re.compile(r"pc: watched ([\d.]+) s: processor ([\d.]+) %, IRQ 0 (\d+) raised, (\d+) late")


def parse_kestrel(out, err=""):
    """The speed line and, per test, its kind, rate and (with BMK_DETAIL) times."""
    report = {"full_counts": None, "ticks_per_sec": None, "tests": {}, "spans": [],
              "cost_us": None, "floor_us": None, "watched": []}
    m = SPEED.search(out)
    if m:
        report["full_counts"] = int(m.group(1))
        report["ticks_per_sec"] = float(m.group(2))
    current = None
    for line in out.splitlines():
        m = TITLE.search(line)
        if m:
            current = {"test": m.group(1), "overhead": m.group(2), "kilobytes": int(m.group(3)),
                       "conflict": False}
            report["tests"][m.group(1)] = current
            continue
        if current is None:
            continue
        if "conflict with the basic system speed" in line:
            current["conflict"] = True
        m = ITERS.search(line)
        if m:
            current["iterations"] = int(m.group(1))
            current["measure_s"] = float(m.group(2))
        for key, pattern in (("overhead_s", OHEAD), ("net_s", NET)):
            m = pattern.search(line)
            if m:
                current[key] = float(m.group(1))
        m = RATE.search(line)
        if m:
            current["rate"] = float(m.group(1))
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
