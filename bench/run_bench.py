#!/usr/bin/env python3
"""Runs the benchmarks of mbrtu and writes one table of results.

Sections: microbenchmarks of the driver core; the driver (through mbhost's
link) and libmodbus polling the same simulated station on a pseudo-terminal;
instructions per transaction of both under callgrind; poll cycles on a paced
line against the wire time of the requests made. Prints the table and writes
it as Markdown to bench/results.md.
"""
import argparse
import json
import math
import os
import re
import resource
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


class Paths:
    def __init__(self, build, native):
        self.micro = os.path.join(build, "bench", "micro_bench")
        self.driver_poll = os.path.join(build, "bench", "driver_poll")
        self.driver_alone = os.path.join(build, "bench", "driver_alone")
        self.library = os.path.join(build, "libmbrtu.so")
        self.mbsim = os.path.join(build, "tools", "mbsim", "mbsim")
        self.mbhost = os.path.join(build, "mbhost")
        self.modbus_poll = os.path.join(native, "modbus_poll")
        self.modbus_poll_i386 = os.path.join(build, "bench", "modbus_poll")
        # The late soak is a test program: it comes from the i386 build.
        self.late_soak = os.path.join(ROOT, "build", "i386", "tests", "robust_late_soak")
        self.soak_mbsim = os.path.join(ROOT, "build", "i386", "tools", "mbsim", "mbsim")
        self.before = None  # another build of the driver (--before), shown beside this one


# ------------------------------------------------------------------ helpers

class Simulator:
    """mbsim on a pty of its own; stats collected when it stops."""

    def __init__(self, paths, args):
        self.cmd = [paths.mbsim, "--stats"] + args
        self.requests = None

    def __enter__(self):
        self.proc = subprocess.Popen(self.cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        first = self.proc.stdout.readline().split()
        if len(first) < 3 or first[1] != "pty":
            self.proc.kill()
            raise RuntimeError("mbsim did not start: " + self.proc.stderr.read())
        self.device = first[2]
        return self

    def __exit__(self, *exc):
        self.proc.send_signal(signal.SIGTERM)
        out, _ = self.proc.communicate(timeout=10)
        self.requests = 0
        for line in out.splitlines():
            fields = line.split()
            if len(fields) >= 2 and fields[0].isdigit() and fields[1].isdigit():
                self.requests += int(fields[1])
        return False


REPEATS = 5  # every timing figure: the median of at least this many interleaved runs
EXCEPTION_ROUNDS = 10  # the exception answer's two times differ by microseconds: more rounds


def interleaved(rounds, items):
    """(round, item) in the order A B, B A, A B, ...: each item leads as often as it trails."""
    for r in range(rounds):
        for item in (items if r % 2 == 0 else list(reversed(items))):
            yield r, item


def spread(values):
    """'median (min-max)' of a list of numbers."""
    return "%s (%s-%s)" % (fmt(statistics.median(values)), fmt(min(values)), fmt(max(values)))


def ratio_spread(values):
    return "%.2f (%.2f-%.2f)" % (statistics.median(values), min(values), max(values))


def verdict(values, goal, below):
    """met / not met / within noise, from the spread of a ratio against its goal."""
    lo, hi = min(values), max(values)
    if (hi <= goal) if below else (lo >= goal):
        return "met"
    if (lo > goal) if below else (hi < goal):
        return "not met"
    return "within the spread"


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_master(cmd, with_cpu=False):
    """Runs one master; returns (seconds, failures), and its CPU seconds when asked."""
    cpu = children_cpu()
    result = subprocess.run(cmd, capture_output=True, text=True, timeout=600)
    cpu = children_cpu() - cpu
    match = re.search(r"seconds ([0-9.]+) failures (\d+)", result.stdout)
    if not match:
        raise RuntimeError("%s failed (%d): %s%s" % (cmd[0], result.returncode, result.stdout, result.stderr))
    if with_cpu:
        return float(match.group(1)), int(match.group(2)), cpu
    return float(match.group(1)), int(match.group(2))


def driver_cmd(paths, device, baud, parity, cycles, runs, options=()):
    return [paths.driver_poll] + list(options) + [paths.library, device, str(baud), parity, str(cycles)] + runs


def driver_poll_port_cmd(paths, device, baud, parity, cycles, runs, options=()):
    return driver_cmd(paths, device, baud, parity, cycles, runs, ["--port", "poll"] + list(options))


def before_poll_port_cmd(paths, device, baud, parity, cycles, runs, options=()):
    """The same master and port on the other build of the driver (--before)."""
    return before_cmd(paths, device, baud, parity, cycles, runs, ["--port", "poll"] + list(options))


def before_cmd(paths, device, baud, parity, cycles, runs, options=()):
    return [paths.driver_poll] + list(options) + [paths.before, device, str(baud), parity, str(cycles)] + runs


def modbus_cmd(paths, device, baud, parity, cycles, runs, options=()):
    return [paths.modbus_poll] + list(options) + [device, str(baud), parity, str(cycles)] + runs


def modbus_i386_cmd(paths, device, baud, parity, cycles, runs, options=()):
    return [paths.modbus_poll_i386] + list(options) + [device, str(baud), parity, str(cycles)] + runs


DRIVER_LINK = "mbrtu, mbhost's port (reads first, polls when the line would block; i386)"
DRIVER_POLL = "mbrtu, the bench's poll-then-read port (i386)"


def masters(paths, both_ports=False):
    """(key, label, command builder) of every master there is; the driver first."""
    found = [("driver", DRIVER_LINK, driver_cmd)]
    if both_ports:
        found.append(("driver-poll", DRIVER_POLL, driver_poll_port_cmd))
    found.append(("libmodbus", "libmodbus %s (native amd64)" % libmodbus_version(), modbus_cmd))
    if os.path.exists(paths.modbus_poll_i386):
        found.append(("libmodbus-i386", "libmodbus %s (i386)" % libmodbus_version(), modbus_i386_cmd))
    return found


def fmt(value, digits=3):
    if value is None:
        return "-"
    if isinstance(value, str):
        return value
    if abs(value) >= 1000:
        return "{:,.0f}".format(value)
    return "{:.{}g}".format(value, digits)


class Report:
    def __init__(self):
        self.parts = []

    def heading(self, text):
        self.parts.append("\n## " + text + "\n")

    def text(self, text):
        self.parts.append(text + "\n")

    def table(self, header, rows):
        lines = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
        for row in rows:
            lines.append("| " + " | ".join(fmt(v) for v in row) + " |")
        self.parts.append("\n".join(lines) + "\n")

    def markdown(self):
        return "\n".join(self.parts)


# ------------------------------------------------------- microbenchmarks

def micro(paths, report, quick):
    out = subprocess.run([paths.micro, "--benchmark_format=json",
                          "--benchmark_min_time=%s" % ("0.05" if quick else "0.3")],
                         capture_output=True, text=True, check=True).stdout
    rows = []
    allocations = 0.0
    for b in json.loads(out)["benchmarks"]:
        if b.get("error_occurred"):
            rows.append([b["name"], "error: " + b.get("error_message", ""), "-", "-", "-"])
            continue
        ns = b["cpu_time"] if b["time_unit"] == "ns" else b["cpu_time"] * 1000
        if "bytes_per_second" in b:
            rate = "%.0f MB/s" % (b["bytes_per_second"] / 1e6)
        elif "items_per_second" in b:
            unit = "tag" if "Parse" in b["name"] else "register"
            rate = "%.1f M %ss/s (%.1f ns/%s)" % (b["items_per_second"] / 1e6, unit, 1e9 / b["items_per_second"],
                                                  unit)
        else:
            rate = "%.2f M calls/s" % (1e3 / ns)
        rows.append([b["name"], "%.1f" % ns, rate, b.get("allocs_per_iter"), b.get("requests_per_iter")])
        allocations = max(allocations, b.get("allocs_per_iter", 0.0))
    report.heading("Driver core on an in-memory port (Google Benchmark, i386)")
    report.text("Per iteration: one CRC over the stated bytes, one transaction, one host call, or one pass over "
                "a set of 5-6 tags. Allocations are counted by "
                "a malloc hook in the binary (operator new included); requests are the port's writes.")
    report.table(["benchmark", "ns/iter", "rate", "allocations/iter", "requests/iter"], rows)
    return allocations


# ------------------------------------------------- end to end, same bus

E2E_RUN = ["1:hr:100:10"]


def end_to_end(paths, report, quick):
    n = 1000 if quick else 5000
    rounds = REPEATS if quick else 2 * REPEATS
    found = masters(paths, both_ports=True)
    rates = {key: [] for key, _, _ in found}
    cpu = {key: [] for key, _, _ in found}
    with Simulator(paths, ["--station", "1", "--baud", "115200"]) as sim:
        for _, (key, _, make) in interleaved(rounds, found):
            seconds, failures, used = run_master(make(paths, sim.device, 115200, "N", n, E2E_RUN), True)
            if failures:
                raise RuntimeError("%s: %d failed reads" % (key, failures))
            rates[key].append(n / seconds)
            cpu[key].append(used * 1e6 / n)
        cli = mbhost_cli_rates(paths, sim.device, n, REPEATS)
    expected = len(found) * rounds * n + len(cli) * (n + 1)
    report.heading("End to end: read of 10 holding registers, mbsim on a pty, unpaced")
    report.text("%d reads per run, %d rounds of runs, the masters in turn and every other round in reverse order "
                "(A B C, C B A, ...); median with the slowest and fastest run. mbsim counted %d requests "
                "(%d expected). Each ratio is taken within a round (the driver's run against the peer's run of the "
                "same round), then its median, min and max over the rounds." % (n, rounds, sim.requests, expected))
    report.text("CPU is the master's user + system time per transaction (median; start-up included). The simulator "
                "answers on the same machine: both masters mostly wait for it and for the pty.")
    rows = [[label, statistics.median(rates[key]), min(rates[key]), max(rates[key]),
             "%.1f" % statistics.median(cpu[key])] for key, label, _ in found]
    rows.append(["mbhost poll, the command line (a JSON line and the counters every cycle)",
                 statistics.median(cli), min(cli), max(cli), "-"])
    report.table(["master", "transactions/s (median)", "min", "max", "CPU us/transaction"], rows)
    ratios = {}
    ratio_rows = []
    for dkey, dlabel in (("driver", DRIVER_LINK), ("driver-poll", DRIVER_POLL)):
        for key, label, _ in found:
            if key.startswith("libmodbus"):
                r = [a / b for a, b in zip(rates[dkey], rates[key])]
                ratios[(dkey, key)] = r
                ratio_rows.append([dlabel + " / " + label, ratio_spread(r)])
    report.table(["transaction rate ratio", "median (min-max) over the rounds"], ratio_rows)
    return ratios[("driver", "libmodbus")], ratios[("driver-poll", "libmodbus")]


def mbhost_cli_rates(paths, device, n, repeats):
    """mbhost's own poll command on one 10-register tag; the rate from n cycles less a 1-cycle run."""
    project = "[[link]]\nserial = \"%s\"\nbaud = 115200\n[[link.tag]]\ntag = \"1@4:100\"\ncount = 10\n" % device
    rates = []
    with tempfile.NamedTemporaryFile("w", suffix=".toml") as f:
        f.write(project)
        f.flush()
        for _ in range(repeats):
            times = []
            for cycles in (1, n):
                start = time.monotonic()
                subprocess.run([paths.mbhost, "--json", "--interval", "0", "--cycles", str(cycles), "poll", f.name],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=600)
                times.append(time.monotonic() - start)
            rates.append((n - 1) / (times[1] - times[0]))
    return rates


def libmodbus_version():
    try:
        return subprocess.run(["pkg-config", "--modversion", "libmodbus"], capture_output=True,
                              text=True).stdout.strip()
    except OSError:
        return ""


# ------------------------------------------- instructions per transaction

ANNOTATE_LINE = re.compile(r"^\s*([0-9,]+)\s+\([^)]*\)\s+(.*)$")


def callgrind(cmd, outfile):
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + outfile] + cmd,
                   capture_output=True, text=True, check=True, timeout=600)
    total = None
    with open(outfile) as f:
        for line in f:
            if line.startswith("totals:") or line.startswith("summary:"):
                total = int(line.split()[1])
    return total, annotate(outfile, True), annotate(outfile, False)


def annotate(outfile, inclusive_costs):
    """Instructions by function, inclusive or exclusive."""
    # No source annotation: with debug information its per-line counts would read as functions.
    annotated = subprocess.run(["callgrind_annotate", "--auto=no",
                                "--inclusive=%s" % ("yes" if inclusive_costs else "no"), "--threshold=100", outfile],
                               capture_output=True, text=True, check=True).stdout
    functions = {}
    for line in annotated.splitlines():
        m = ANNOTATE_LINE.match(line)
        if m:
            functions[m.group(2)] = int(m.group(1).replace(",", ""))
    return functions


def short_name(function):
    """'file:Name(args) [object]' -> 'Name'."""
    name = function.split(" [")[0]
    name = name.split(":", 1)[1] if ":" in name.split("(")[0] else name
    return name.split("(")[0]


def inclusive(functions, pattern):
    """Summed over the functions that match. With line information a function shows once per source file its
    code comes from (the headers inlined into it); the entry of its own file holds the whole call."""
    rx = re.compile(pattern)
    whole = {}
    for k, v in functions.items():
        if rx.search(k):
            name = k.split(" [")[0].split(":", 1)[-1]
            whole[name] = max(whole.get(name, 0), v)
    return sum(whole.values())


def instructions(paths, report, quick):
    small, big = 10, (210 if quick else 2010)
    library_parts = [("whole process", None),
                     ("modbus_read_registers", r":modbus_read_registers "),
                     ("system-call wrappers in it", r"(select\.c:select|read\.c:read|write\.c:write) ")]
    driver_parts = [("whole process", None),
                    ("read/write slot (driver + memory port)", r":PLC_ReadWrite\("),
                    ("memory port operations", r"PortShell<bench::MemoryPort>::\w+Op\("),
                    ("of the driver: CRC of request and answer", r":RTU_(CheckCRC|AppendCRC)\("),
                    ("of the driver: the two ticks (GetTickCount)", r":platform::GetTickCount\("),
                    ("of the driver: the C library's system-call wrappers (clock, input discard)",
                     r"(clock_gettime\.c:__clock_gettime64|clock_gettime\.c:clock_gettime@@\S+|ioctl\.c:ioctl|fstat\.c:fstat) ")]
    found = [m for m in masters(paths) if m[0].startswith("libmodbus")]
    measured = {}
    with tempfile.TemporaryDirectory() as tmp:
        def counted(name, make):
            runs = {}
            for cycles in (small, big):
                runs[cycles] = callgrind(make(cycles), os.path.join(tmp, "%s.%d.out" % (name, cycles)))
            return runs

        def per_read(runs, parts):
            values = []
            for label, pattern in parts:
                def pick(run):
                    return run[0] if pattern is None else inclusive(run[1], pattern)
                if pattern is not None and not any(re.search(pattern, k) for k in runs[big][1]):
                    values.append((label, "inlined (in its callers' figures)"))
                    continue
                values.append((label, (pick(runs[big]) - pick(runs[small])) / (big - small)))
            return values

        druns = counted("driver", lambda c: [paths.driver_alone, str(c)])
        measured["driver"] = per_read(druns, driver_parts)
        own_profile = {}
        for function in set(druns[big][2]) | set(druns[small][2]):
            # A function's parts from the headers inlined into it carry no object name.
            if ("libmbrtu.so" in function or function.startswith(os.path.join(ROOT, "src", ""))
                    or re.search(r"clock_gettime|ioctl\.c|fstat\.c", function)):
                extra = druns[big][2].get(function, 0) - druns[small][2].get(function, 0)
                own_profile[short_name(function)] = own_profile.get(short_name(function), 0) + extra / (big - small)
        profile = sorted(((v, k) for k, v in own_profile.items() if v >= 5), reverse=True)
        with Simulator(paths, ["--station", "1", "--baud", "115200"]) as sim:
            for key, _, make in found:
                runs = counted(key, lambda c, make=make: make(paths, sim.device, 115200, "N", c, E2E_RUN))
                measured[key] = per_read(runs, library_parts)
    d = dict(measured["driver"])
    own = {"driver": d["read/write slot (driver + memory port)"] - d["memory port operations"]}
    rows = [["mbrtu alone, product library on the in-memory port (i386)", k, v] for k, v in measured["driver"]]
    rows.append(["mbrtu alone, product library on the in-memory port (i386)",
                 "driver alone (slot minus memory port)", own["driver"]])
    bare = own["driver"] - d["of the driver: the C library's system-call wrappers (clock, input discard)"]
    rows.append(["mbrtu alone, product library on the in-memory port (i386)",
                 "driver alone minus its system-call wrappers (as libmodbus's below)", bare])
    for key, label, _ in found:
        l = dict(measured[key])
        own[key] = l["modbus_read_registers"] - l["system-call wrappers in it"]
        rows += [[label, k, v] for k, v in measured[key]]
        rows.append([label, "libmodbus alone (minus system-call wrappers)", own[key]])
    report.heading("Instructions per transaction (callgrind, user space)")
    report.text("The same read of 10 holding registers at station 1, address 100. The driver alone: the product "
                "library (real platform and clock) on a host port whose Read and Write copy from memory "
                "(`bench/micro/driver_alone.cpp`; its handle an idle pseudo-terminal, so that the input discard before "
                "each send acts on a terminal), the port's own instructions subtracted. libmodbus: its master on "
                "mbsim's pty, its system-call wrappers subtracted. Each figure is the difference between a run of "
                "%d and a run of %d reads, divided by %d, so start-up drops out; callgrind counts are the same from "
                "run to run, so one run each is enough." % (big, small, big - small))
    report.table(["master", "part", "instructions/transaction"], rows)
    ratios = [["driver alone / libmodbus alone, " + label, "%.2f" % (own["driver"] / own[key])]
              for key, label, _ in found]
    ratios += [["driver alone minus its system-call wrappers / libmodbus alone, " + label, "%.2f" % (bare / own[key])]
               for key, label, _ in found]
    report.table(["ratio", "value"], ratios)
    report.text("Where the driver's share goes: instructions per transaction in each function of libmbrtu.so, "
                "its own instructions only (code inlined into it counted, its calls not), and the C library's "
                "system-call wrappers it calls (the clock behind GetTickCount, the ioctl of the input discard).")
    report.table(["driver function", "instructions/transaction"], [[k, v] for v, k in profile])


# ------------------------------------------- instructions per read call

READ_CALLS = {"driver-poll": "PLC_ReadWrite*", "libmodbus": "modbus_read_registers",
              "libmodbus-i386": "modbus_read_registers"}


def toggled(cmd, function, outfile):
    """Instructions executed inside calls of function, its callees included (callgrind --toggle-collect)."""
    subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + outfile,
                    "--toggle-collect=" + function] + cmd, capture_output=True, text=True, check=True, timeout=600)
    with open(outfile) as f:
        for line in f:
            if line.startswith("totals:") or line.startswith("summary:"):
                return int(line.split()[1])
    raise RuntimeError("callgrind wrote no total for " + cmd[0])


def read_call_instructions(paths, report, quick):
    """The whole process inside the read call: the driver on the poll-then-read port against libmodbus's
    modbus_read_registers, both on mbsim's pty, system calls' wrappers and the port included on both sides."""
    small, big = 10, (210 if quick else 2010)
    found = [m for m in masters(paths, both_ports=True) if m[0] in READ_CALLS]
    per_read = {key: [] for key, _, _ in found}
    with tempfile.TemporaryDirectory() as tmp, Simulator(paths, ["--station", "1", "--baud", "115200"]) as sim:
        for r, (key, _, make) in interleaved(REPEATS, found):
            counts = [toggled(make(paths, sim.device, 115200, "N", c, E2E_RUN), READ_CALLS[key],
                              os.path.join(tmp, "%s.%d.%d.out" % (key, r, c))) for c in (small, big)]
            per_read[key].append((counts[1] - counts[0]) / (big - small))
    report.heading("Instructions per read call, the whole process (callgrind --toggle-collect)")
    report.text("Everything the process executes inside the read call, the callees included: the driver's "
                "read/write slot on the bench's poll-then-read port (which waits in poll() before every read() as "
                "libmodbus waits in select()), against libmodbus's modbus_read_registers; the same read of 10 holding "
                "registers at station 1 on mbsim's pty, the port, the C library and its system-call wrappers counted "
                "on both sides. Each figure is the difference between a run of %d and a run of %d reads, divided by "
                "%d; %d rounds, the masters interleaved (A B, B A, ...); median (min-max). The count moves a little "
                "with how the answer arrives on the pty (one read() or more)." % (big, small, big - small, REPEATS))
    report.table(["master", "instructions per read call"], [[label, spread(per_read[key])] for key, label, _ in found])
    ratios = {}
    rows = []
    for key, label, _ in found:
        if key.startswith("libmodbus"):
            ratios[key] = [a / b for a, b in zip(per_read["driver-poll"], per_read[key])]
            rows.append(["driver / " + label, ratio_spread(ratios[key])])
    report.table(["ratio (within a round)", "median (min-max)"], rows)
    key = "libmodbus-i386" if "libmodbus-i386" in ratios else "libmodbus"
    return ratios[key], dict((k, l) for k, l, _ in found)[key]


# ------------------------------------------- system calls per transaction

def strace_counts(cmd, outfile):
    subprocess.run(["strace", "-f", "-c", "-o", outfile] + cmd, capture_output=True, text=True, timeout=600)
    counts = {}
    with open(outfile) as f:
        for line in f:
            fields = line.split()
            if len(fields) >= 5 and fields[0][0].isdigit() and fields[-1] != "total":
                counts[fields[-1]] = counts.get(fields[-1], 0) + int(fields[3])
    return counts


def system_calls(paths, report, quick):
    if shutil.which("strace") is None:
        return
    small, big = 10, (510 if quick else 2010)
    rows = []
    with tempfile.TemporaryDirectory() as tmp, Simulator(paths, ["--station", "1", "--baud", "115200"]) as sim:
        found = masters(paths, both_ports=True)
        order = [found[1], found[0]] + found[2:]  # the poll-then-read port first: it is the figure
        for key, label, make in order:
            runs = [strace_counts(make(paths, sim.device, 115200, "N", c, E2E_RUN), os.path.join(tmp, key))
                    for c in (small, big)]
            names = sorted(set(runs[0]) | set(runs[1]))
            per = {name: (runs[1].get(name, 0) - runs[0].get(name, 0)) / (big - small) for name in names}
            per = {name: v for name, v in per.items() if v >= 0.01}
            rows.append([label, "%.2f" % sum(per.values()),
                         ", ".join("%s %.2f" % (name, v) for name, v in sorted(per.items()))])
    report.heading("System calls per transaction (strace -c)")
    report.text("Difference between a run of %d and a run of %d reads, divided by %d. The figure to compare is the "
                "driver on the bench's poll-then-read port, which waits in poll() before every read() as libmodbus "
                "waits in select(): the system calls are then the driver's own reads and writes. mbhost's port reads "
                "first and polls only when nothing has come yet, so its count depends on how fast the simulator is "
                "and on strace slowing the master down." % (big, small, big - small))
    report.table(["master", "system calls/transaction", "by call"], rows)


# ------------------------------------------------ exception answers

TIMEOUTS = ["--answer-timeout", "100", "--byte-timeout", "50"]


def exception_answers(paths, report, quick):
    """Every read answered with exception 02 on a paced line: time per read and frames sent, driver against
    libmodbus. Enough reads per run that a run is far longer than the start-up of either master, a warm-up
    read on both before the clock starts, and more rounds than the other figures: the two times are close."""
    n, warm_up, rounds = (20, 2, REPEATS) if quick else (100, 2, EXCEPTION_ROUNDS)
    found = [("driver-poll", DRIVER_POLL, driver_poll_port_cmd),
             ("libmodbus", "libmodbus %s (native amd64)" % libmodbus_version(), modbus_cmd)]
    per_read = {key: [] for key, _, _ in found}
    frames = {key: [] for key, _, _ in found}
    options = TIMEOUTS + ["--warm-up", str(warm_up)]
    for _, (key, _, make) in interleaved(rounds, found):
        with Simulator(paths, ["--station", "1", "--baud", "115200", "--half-duplex",
                               "--fault", "1:exception:2"]) as sim:
            seconds, _ = run_master(make(paths, sim.device, 115200, "N", n, E2E_RUN, options))
        per_read[key].append(seconds * 1000 / n)
        frames[key].append(sim.requests / (n + warm_up))
    ratio = [a / b for a, b in zip(per_read["driver-poll"], per_read["libmodbus"])]
    report.heading("Exception answers: every read of 10 holding registers answered with exception 02")
    report.text("mbsim --baud 115200 --half-duplex --fault 1:exception:2 on a pty (paced: the 8-byte request "
                "and the 5-byte answer take their character times, 11-bit characters, and the frame gaps); "
                "answer timeout 100 ms, byte timeout 50 ms on both sides; the driver's retry count 3, retry delay "
                "10 ms. %d reads per run after %d warm-up reads on both masters (the clock starts after them), "
                "%d runs each, interleaved (A B, B A, ...); median (min-max). Frames sent per read count the "
                "warm-up reads too." % (n, warm_up, rounds))
    report.table(["master", "ms per read", "frames sent per read"],
                 [[label, spread(per_read[key]), spread(frames[key])] for key, label, _ in found])
    report.table(["ratio", "median (min-max)"], [["time per read, driver / libmodbus", ratio_spread(ratio)]])
    return ratio, max(frames["driver-poll"])


# ------------------------------------------------ dead stations

LIVE_RUNS = ["%d:hr:100:10" % s for s in range(1, 6)]
SILENT_COUNT = "RsCnt"  # per-station internal register: silent transactions before back-off
RSIT_S = 5  # the register "RsIt" counts seconds


def dead_station_cycles(paths, report, quick):
    """1 live and 4 absent stations on a paced line, against a bus of 5 live stations."""
    baud = 115200
    line = ["--baud", str(baud), "--half-duplex"]
    dead = ["--set", "2@RsIt:0=" + ",".join([str(RSIT_S)] * 4)]
    with_k = dead + ["--set", "2@%s:0=2,2,2,2" % SILENT_COUNT]
    alive_cycles = 20 if quick else 60
    slow_cycles = 3 if quick else 6
    # The back-off cycles span one and a half windows, so the probe after the first window is in them.
    k2_cycles = 400 if quick else 1200
    have_k = True
    with Simulator(paths, ["--station", "1"] + line) as probe:
        check = subprocess.run(driver_poll_port_cmd(paths, probe.device, baud, "N", 1, ["1:hr:100:10"], with_k),
                               capture_output=True, text=True, timeout=120)
        if check.returncode == 4:
            have_k = False
            missing = check.stderr.strip()
    kinds = [("alive-driver", "5 live stations, mbrtu", True, driver_poll_port_cmd, alive_cycles, []),
             ("alive-libmodbus", "5 live stations, libmodbus", True, modbus_cmd, alive_cycles, []),
             ("k0", "1 live + 4 absent, mbrtu, K = 0 (the default)", False, driver_poll_port_cmd, slow_cycles, dead),
             ("libmodbus", "1 live + 4 absent, libmodbus (no back-off)", False, modbus_cmd, slow_cycles, [])]
    if paths.before:
        kinds.insert(1, ("alive-before", "5 live stations, mbrtu before", True, before_poll_port_cmd,
                         alive_cycles, []))
        kinds.insert(3, ("k0-before", "1 live + 4 absent, mbrtu before, K = 0", False, before_poll_port_cmd,
                         slow_cycles, dead))
    if have_k:
        kinds.append(("k2", "1 live + 4 absent, mbrtu, K = 2, after the first back-off",
                      False, driver_poll_port_cmd, k2_cycles, with_k + ["--warm-up", "2"]))
    cycle = {k[0]: [] for k in kinds}
    with Simulator(paths, ["--station", "1-5"] + line) as alive, Simulator(paths, ["--station", "1"] + line) as bus:
        for _, (key, _, live, make, cycles, options) in interleaved(REPEATS, kinds):
            device = alive.device if live else bus.device
            seconds, _ = run_master(make(paths, device, baud, "N", cycles, LIVE_RUNS, TIMEOUTS + options))
            cycle[key].append(seconds * 1000 / cycles)
    report.heading("Dead stations: a cycle over 5 stations, 4 of them absent")
    report.text("mbsim %s on a pty; each cycle reads 10 holding registers at stations 1-5; answer timeout 100 ms, "
                "byte timeout 50 ms on both sides (the driver on the bench's poll-then-read port). K is the driver's "
                "per-station internal register \"%s\" (silent transactions before back-off), RsIt %d s, both set "
                "through the driver. The K = 2 runs start their clock after 2 warm-up cycles (the absent stations are "
                "then offline) and run %d cycles, which span the first back-off window and the probes after it. "
                "%d runs each, interleaved (A B, B A, ...); median (min-max) of the mean cycle."
                % (" ".join(line), SILENT_COUNT, RSIT_S, k2_cycles, REPEATS))
    report.table(["bus, master", "ms per cycle"], [[label, spread(cycle[key])] for key, label, _, _, _, _ in kinds])
    rows = [["mbrtu K = 0 dead bus / mbrtu all alive",
             ratio_spread([a / b for a, b in zip(cycle["k0"], cycle["alive-driver"])])],
            ["libmodbus dead bus / libmodbus all alive",
             ratio_spread([a / b for a, b in zip(cycle["libmodbus"], cycle["alive-libmodbus"])])]]
    k2 = None
    if have_k:
        k2 = [a / b for a, b in zip(cycle["k2"], cycle["alive-driver"])]
        rows.append(["mbrtu K = 2 dead bus / mbrtu all alive", ratio_spread(k2)])
        rows.append(["mbrtu K = 2 dead bus / libmodbus dead bus",
                     ratio_spread([a / b for a, b in zip(cycle["k2"], cycle["libmodbus"])])])
    report.table(["ratio (within a round)", "median (min-max)"], rows)
    if not have_k:
        report.text("No K = 2 row: this driver has no internal register \"%s\" (%s)." % (SILENT_COUNT, missing))
    # What one absent station costs a cycle: the dead bus's cycle less the live
    # station's read (a fifth of the live bus's cycle), shared by the 4 absent.
    def per_dead(dead_key, alive_key):
        return [(d - a / 5) / 4 for d, a in zip(cycle[dead_key], cycle[alive_key])]
    costs = [("mbrtu, K = 0", per_dead("k0", "alive-driver"))]
    if paths.before:
        costs.append(("mbrtu before, K = 0", per_dead("k0-before", "alive-before")))
    costs.append(("libmodbus", per_dead("libmodbus", "alive-libmodbus")))
    peer = costs[-1][1]
    report.text("Per absent station and cycle: (dead-bus cycle - live-bus cycle / 5) / 4, per round; the ratio "
                "against libmodbus within a round.")
    report.table(["master", "ms per absent station per cycle", "/ libmodbus"],
                 [[label, spread(v), ratio_spread([a / b for a, b in zip(v, peer)])] for label, v in costs])
    return k2, [a / b for a, b in zip(costs[0][1], peer)]


# ------------------------------------- after a lost or a late answer

RESYNC_RUN = ["1:hr:100:10"]
FAULT_EVERY = 8  # the faulted request: every 8th, so that each run holds healthy calls before the first


def resync_masters(paths, poll_port=True):
    found = [("driver", "mbrtu", driver_poll_port_cmd if poll_port else driver_cmd)]
    if paths.before:
        found.append(("before", "mbrtu before", before_poll_port_cmd if poll_port else before_cmd))
    found.append(("libmodbus", "libmodbus %s (native amd64)" % libmodbus_version(), modbus_cmd))
    return found


def call_times(cmd):
    """Runs a master with --call-times 1; [(result, ms)] of its calls."""
    result = subprocess.run(cmd, capture_output=True, text=True, timeout=600)
    match = re.search(r"^calls((?: \d+:[0-9.]+)*)$", result.stdout, re.M)
    if not match:
        raise RuntimeError("%s failed (%d): %s%s" % (cmd[0], result.returncode, result.stdout, result.stderr))
    return [(int(r), float(ms)) for r, ms in (item.split(":") for item in match.group(1).split())]


def with_call_times(make):
    def build(paths, device, baud, parity, cycles, runs, options=()):
        return make(paths, device, baud, parity, cycles, runs, list(options) + ["--call-times", "1"])
    return build


def after_fault(calls):
    """(healthy ms, ms of each call right after a failed one): healthy is the median of the calls before the
    first failure, the first call aside (it finds the line idle)."""
    first = next(i for i, (r, _) in enumerate(calls) if r != 1)
    healthy = statistics.median(ms for _, ms in calls[1:first])
    after = [calls[i][1] for i in range(1, len(calls)) if calls[i - 1][0] != 1]
    return healthy, after


def resync(paths, report, quick):
    """The call after a lost answer and after a late one, and a station's return on a busy line."""
    line = ["--station", "1", "--baud", "115200", "--half-duplex"]
    found = resync_masters(paths)
    cycles = 3 * FAULT_EVERY if quick else 5 * FAULT_EVERY
    figures = {}
    for name, fault in (("lost", "1:silent@%d" % FAULT_EVERY), ("late", "1:delay:150@%d" % FAULT_EVERY)):
        extra = {key: [] for key, _, _ in found}
        ratio = {key: [] for key, _, _ in found}
        for _, (key, _, make) in interleaved(REPEATS, found):
            with Simulator(paths, line + ["--fault", fault]) as sim:
                calls = call_times(with_call_times(make)(paths, sim.device, 115200, "N", cycles, RESYNC_RUN,
                                                           TIMEOUTS))
            healthy, after = after_fault(calls)
            extra[key].append(statistics.median(after) - healthy)
            ratio[key].append(statistics.median(after) / healthy)
        figures[name] = (extra, ratio)
    # The busy line: a foreign byte every 40 ms; the third request is lost.
    # The driver on mbhost's port, whose Read waits one timeout whatever
    # comes: the poll-then-read port waits a byte timeout per byte, and
    # bytes that come every 40 ms would stretch one Read to seconds.
    cap = 3
    busy = {key: [] for key, _, _ in found}
    for _, (key, _, make) in interleaved(REPEATS, resync_masters(paths, poll_port=False)):
        with Simulator(paths, line + ["--chatter", "40", "--fault", "1:silent:only=3"]) as sim:
            calls = call_times(with_call_times(make)(paths, sim.device, 115200, "N", 3 + cap, RESYNC_RUN, TIMEOUTS))
        lost = next((i for i, (r, _) in enumerate(calls) if r != 1), None)
        answered = next((i for i in range(lost + 1, len(calls)) if calls[i][0] == 1), None) if lost is not None else 0
        busy[key].append(cap + 1 if answered is None else answered - (lost or 0))

    report.heading("After a lost or a late answer: the next call, and a busy line")
    report.text("mbsim %s on a pty (paced: requests and answers take their character times, 8N1); each call reads "
                "10 holding registers at station 1; answer timeout 100 ms, byte timeout 50 ms on both sides (the "
                "driver on the bench's poll-then-read port, retry count 3). Every %dth request is lost "
                "(`--fault 1:silent@%d`), or answered 150 ms late (`--fault 1:delay:150@%d`); %d calls a run, each "
                "timed. A healthy call is the median of the calls before the first fault (the first call aside: "
                "it finds the line idle); the extra time is the median of the calls right after a failed one less "
                "that. %d runs each, a fresh mbsim per run, interleaved (A B, B A, ...); median (min-max) over the "
                "runs." % (" ".join(line[2:]), FAULT_EVERY, FAULT_EVERY, FAULT_EVERY, cycles, REPEATS))
    rows = []
    for key, label, _ in found:
        lost_extra, lost_ratio = figures["lost"][0][key], figures["lost"][1][key]
        late_extra = figures["late"][0][key]
        rows.append([label, spread(lost_extra), ratio_spread(lost_ratio), spread(late_extra)])
    report.table(["master", "ms extra after one lost answer", "that call / a healthy call",
                  "ms extra after one late answer (150 ms)"], rows)
    report.text("The busy line: `--chatter 40` (a foreign byte, 00, every 40 ms, between frames) and the third "
                "request lost (`--fault 1:silent:only=3`); the driver on mbhost's port here (one timeout per Read: "
                "the poll-then-read port's byte timeout would let bytes every 40 ms stretch a Read to seconds). "
                "The figure is the number of calls after the failed one up to and including the first that "
                "returns values (1: the next call answers), at most %d calls tried (more shows as %d)."
                % (cap, cap + 1))
    report.table(["master", "calls until the station answers again"],
                 [[label, spread(busy[key])] for key, label, _ in found])
    return figures["lost"][1]["driver"], busy["driver"]


def late_sweep(paths, report, quick):
    """The late soak's sweep, over a pty and TCP: values returned with result 1 that the station does not show."""
    if not os.path.exists(paths.late_soak):
        report.heading("Late answers: the sweep")
        report.text("Not run: %s is missing (cmake --build --preset i386 --target robust_late_soak)."
                    % paths.late_soak)
        return None
    # 1.1 T to 10 T; scripts/soak late runs 30 beside the earlier engines and libmodbus.
    steps = "4" if quick else "10"
    engines = [("mbrtu", paths.library)] + ([("mbrtu before", paths.before)] if paths.before else [])
    rows = []
    wrong_now = 0
    for label, library in engines:
        for line in ("pty", "tcp"):
            started = time.time()
            result = subprocess.run([paths.late_soak, "--mbsim", paths.soak_mbsim, "--lib", library, "--line", line,
                                     "--timeout", "50", "--steps", steps, "--reads", "0"],
                                    capture_output=True, text=True, timeout=1800)
            match = re.search(r"late sweep .*wrong values with result 1: (\d+)", result.stdout)
            if not match:
                raise RuntimeError("late soak failed: " + result.stdout + result.stderr)
            wrong = int(match.group(1))
            # The last column of the table by case: where this engine returned wrong values.
            where = sorted({float(x) for x in re.findall(r"(\d+\.\d+)", " ".join(
                re.findall(r"^  \S.*? (?:-|((?: \d+\.\d\d)+))$", result.stdout, re.M)))})
            rows.append([label, line, wrong, " ".join("%.2f" % x for x in where) or "-",
                         "%.0f" % (time.time() - started)])
            if label == "mbrtu":
                wrong_now += wrong
    report.heading("Late answers: the sweep (`robust_late_soak`, as `scripts/soak late` runs it)")
    report.text("Port timeout T = 50 ms; %s latenesses D from 1.1 T to 10 T, each an episode on a fresh mbsim and "
                "host, on a station that queues and on one that drops what comes while it is busy: the next "
                "request lost, the one after it lost, or none lost, for reads of same-shape tags, same-shape 06 "
                "and 16 writes (checked against the station's registers and its log), the user-defined command "
                "(mbsim answers with the command's own bytes) and three tags of two shapes; a late read followed "
                "by foreign bytes equal to the station address. Counted: values returned with result 1 that "
                "differ from what the station holds, and writes reported done that it did not make. One run per "
                "line and engine; `scripts/soak late` runs 30 latenesses beside the earlier engines and "
                "libmodbus, with the calls each returned right." % steps)
    report.table(["engine", "line", "wrong values with result 1", "at D (x T)", "s"], rows)
    return wrong_now


# ------------------------------------------------ against the wire time

def table_runs():
    """200 tags over 5 stations: per station 20 holding and 10 input registers, 8 coils, 2 inputs."""
    runs = []
    for station in range(1, 6):
        runs += ["%d:hr:100:20" % station, "%d:ir:0:10" % station, "%d:coil:0:8" % station,
                 "%d:di:0:2" % station]
    return runs


LONG_RUN = ["1:hr:0:300"]
LONG_BITS = ["2:coil:0:5000"]


def requests_of(run, register_limit, bit_limit):
    """(request bytes, answer bytes) of every request a run becomes, CRC included."""
    _, area, _, count = run.split(":")
    count = int(count)
    words = area in ("hr", "ir")
    limit = register_limit if words else bit_limit
    out = []
    while count > 0:
        n = min(count, limit)
        out.append((8, 5 + (2 * n if words else (n + 7) // 8)))
        count -= n
    return out


def wire_seconds(requests, baud, bits):
    char = bits / baud
    gap = 0.00175 if baud > 19200 else 3.5 * char
    return sum((q + a) * char + 2 * gap for q, a in requests)


# A 127-register answer takes 297 ms at 9600 baud: mbhost's port times a whole
# Read, so its timeout must leave room for the longest answer.
WIRE_TIMEOUT = ["--answer-timeout", "1000"]


def wire(paths, report, quick, half_duplex):
    parity, bits = "E", 11
    rows = []
    worst = []
    counts_ok = True
    scenarios = [("200 tags, 5 stations", table_runs()), ("one run of 300 registers", LONG_RUN),
                 ("one run of 5000 coils", LONG_BITS)]
    found = [("mbrtu", driver_cmd, (127, 2040)), ("libmodbus", modbus_cmd, (125, 2000))]
    args = ["--station", "1-5", "--parity", "even", "--pace", "--lenient"] + (["--half-duplex"] if half_duplex else [])
    for baud in (9600, 115200):
        for label, runs in scenarios:
            cycles = (1 if quick else 2) if baud == 9600 else (3 if quick else 10)
            per_cycle = {name: [] for name, _, _ in found}
            made = {name: [] for name, _, _ in found}
            failed = {name: 0 for name, _, _ in found}
            with Simulator(paths, args + ["--baud", str(baud)]) as sim:
                for _, (name, make, limits) in interleaved(REPEATS, found):
                    seconds, failures = run_master(make(paths, sim.device, baud, parity, cycles, runs,
                                                        WIRE_TIMEOUT))
                    per_cycle[name].append(seconds / cycles)
                    failed[name] += failures
            for name, make, limits in found:
                plan = [r for run in runs for r in requests_of(run, *limits)]
                bound = wire_seconds(plan, baud, bits)
                ratios = [c / bound for c in per_cycle[name]]
                if name == "mbrtu":
                    worst.append(max(ratios))
                rows.append([label, baud, name, "%d" % len(plan), spread([c * 1000 for c in per_cycle[name]]),
                             "%.2f" % (bound * 1000), "%.3f (%.3f-%.3f)" % (statistics.median(ratios), min(ratios),
                                                                           max(ratios)), failed[name]])
            plans = sum(len([r for run in runs for r in requests_of(run, *limits)]) * cycles * REPEATS
                        for _, _, limits in found)
            counts_ok = counts_ok and sim.requests == plans
    report.heading("Poll cycle against the wire-time bound (mbsim --pace%s, 11-bit characters)"
                   % (" --half-duplex" if half_duplex else ""))
    report.text("Bound: the sum over the requests of one cycle of (request + answer bytes) character times plus "
                "two frame gaps (3.5 characters, 1.75 ms above 19200 baud). 'planned' is ceil(N/127) registers "
                "(libmodbus: /125) or ceil(N/2040) bits (libmodbus: /2000) per run; mbsim's count of requests over "
                "all runs of a scenario is checked against the plans. The 200-tag table per station: holding "
                "registers 100-119, input registers 0-9, coils 0-7, inputs 0-1. %d runs of each master per scenario, "
                "interleaved (A B, B A, ...); median (min-max). Answer timeout 1000 ms on both sides: mbhost's port times a whole "
                "Read, and a 127-register answer alone takes 297 ms at 9600 baud." % REPEATS)
    report.text("mbsim counts character times in whole microseconds (1145 for 1145.8 at 9600 baud), so a "
                "cycle that waits for nothing but the line comes out a little under the bound.")
    if not half_duplex:
        report.text("**This mbsim paces its answers only: a request costs no line time on the pty, so cycles can "
                    "come out below the bound.**")
    report.table(["table", "baud", "master", "planned requests/cycle", "cycle ms", "bound ms", "cycle/bound",
                  "failures"], rows)
    return max(worst), counts_ok


def supports_half_duplex(paths):
    usage = subprocess.run([paths.mbsim, "--help"], capture_output=True, text=True)
    return "--half-duplex" in usage.stdout + usage.stderr


# ------------------------------------------------------------------ main

def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return "%d CPUs (nproc), %s, %s" % (os.cpu_count(), model, os.uname().release)


SECTIONS = ["micro", "e2e", "syscalls", "instructions", "exception", "dead", "resync", "sweep", "wire"]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--native", default=os.path.join(ROOT, "build", "bench", "native"))
    parser.add_argument("--out", default=os.path.join(ROOT, "bench", "results.md"))
    parser.add_argument("--quick", action="store_true", help="fewer and shorter runs")
    parser.add_argument("--only", choices=SECTIONS, action="append")
    parser.add_argument("--before", help="another build's libmbrtu.so (scripts/engine COMMIT), shown beside "
                        "this one in the dead-station, resync and sweep sections")
    args = parser.parse_args()
    paths = Paths(args.build, args.native)
    paths.before = args.before
    sections = args.only or SECTIONS

    report = Report()
    report.text("# mbrtu benchmark results")
    report.text("Machine: %s. Run %s with `scripts/bench`." % (machine(), time.strftime("%Y-%m-%d %H:%M UTC",
                                                                                       time.gmtime())))
    summary = []
    started = time.time()
    if "micro" in sections:
        allocations = micro(paths, report, args.quick)
        summary.append(["allocations per transaction", "0", fmt(allocations), "met" if allocations == 0 else "not met"])
    if "e2e" in sections:
        link, poll = end_to_end(paths, report, args.quick)
        summary.append(["transaction rate, driver (mbhost's port) / libmodbus native", ">= 1.1", ratio_spread(link),
                        verdict(link, 1.1, False)])
        summary.append(["transaction rate, driver (poll-then-read port) / libmodbus native", ">= 1.1",
                        ratio_spread(poll), verdict(poll, 1.1, False)])
    if "syscalls" in sections:
        system_calls(paths, report, args.quick)
    if "instructions" in sections:
        instructions(paths, report, args.quick)
        whole, peer = read_call_instructions(paths, report, args.quick)
        summary.append(["instructions per 10-register read call, whole process, driver / %s" % peer, "<= 0.85",
                        ratio_spread(whole), verdict(whole, 0.85, True)])
    if "exception" in sections:
        ratio, frames = exception_answers(paths, report, args.quick)
        summary.append(["time per read answered with exception 02 (paced line), driver / libmodbus", "<= 1.1",
                        ratio_spread(ratio), verdict(ratio, 1.1, True)])
        summary.append(["frames sent per read answered with exception 02, driver (most in a run)", "1", fmt(frames),
                        "met" if frames == 1 else "not met"])
    if "dead" in sections:
        k2, per_dead = dead_station_cycles(paths, report, args.quick)
        if k2 is None:
            summary.append(["dead-station cycle, K = 2 / all alive", "<= 1.1", "no K register", "not measured"])
        else:
            summary.append(["dead-station cycle, K = 2 / all alive", "<= 1.1", ratio_spread(k2),
                            verdict(k2, 1.1, True)])
        summary.append(["per absent station per cycle at RsCnt 0, driver / libmodbus", "<= 1.25",
                        ratio_spread(per_dead), verdict(per_dead, 1.25, True)])
    if "resync" in sections:
        lost_ratio, busy = resync(paths, report, args.quick)
        summary.append(["call after one lost answer / a healthy call (115200 baud, T = 100 ms)", "<= 1.5",
                        ratio_spread(lost_ratio), verdict(lost_ratio, 1.5, True)])
        summary.append(["busy line: calls until the station answers after its lost answer (most in a run)", "<= 2",
                        fmt(max(busy)), "met" if max(busy) <= 2 else "not met"])
    if "sweep" in sections:
        wrong = late_sweep(paths, report, args.quick)
        if wrong is not None:
            summary.append(["late sweep: wrong values with result 1 (pty and TCP)", "0", fmt(wrong),
                            "met" if wrong == 0 else "not met"])
    if "wire" in sections:
        worst, counts_ok = wire(paths, report, args.quick, supports_half_duplex(paths))
        summary.append(["requests per run: ceil(N/127) registers, ceil(N/2040) bits", "exact", "yes" if counts_ok else "no",
                        "met" if counts_ok else "not met"])
        summary.append(["poll cycle / wire-time bound (slowest run)", "<= 1.05", "%.3f" % worst,
                        "met" if worst <= 1.05 else "not met"])
    if summary:
        report.heading("Targets")
        report.text("A ratio with a spread is met when its whole spread is on the goal's side, not met when its "
                    "whole spread is on the other side, and within the spread otherwise.")
        report.table(["target", "goal", "measured: median (min-max)", ""], summary)
    report.text("\nFull run: %.0f s." % (time.time() - started))

    text = report.markdown()
    print(text)
    kept = kept_sections(args.out)  # read before the file is opened for writing, which empties it
    with open(args.out, "w") as f:
        f.write(text + kept)
    return 0


KEPT_MARKER = "<!-- written by hand below: kept by run_bench.py -->"


def kept_sections(path):
    """The hand-written figures at the end of the results (soaks), kept across runs."""
    try:
        with open(path) as f:
            old = f.read()
    except OSError:
        return ""
    at = old.find(KEPT_MARKER)
    return "" if at < 0 else "\n\n" + old[at:]


if __name__ == "__main__":
    sys.exit(main())
