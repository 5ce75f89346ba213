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
        self.library = os.path.join(build, "libmbrtu.so")
        self.mbsim = os.path.join(build, "tools", "mbsim", "mbsim")
        self.mbhost = os.path.join(build, "mbhost")
        self.modbus_poll = os.path.join(native, "modbus_poll")
        self.modbus_poll_i386 = os.path.join(build, "bench", "modbus_poll")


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


def driver_cmd(paths, device, baud, parity, cycles, runs):
    return [paths.driver_poll, paths.library, device, str(baud), parity, str(cycles)] + runs


def modbus_cmd(paths, device, baud, parity, cycles, runs):
    return [paths.modbus_poll, device, str(baud), parity, str(cycles)] + runs


def modbus_i386_cmd(paths, device, baud, parity, cycles, runs):
    return [paths.modbus_poll_i386, device, str(baud), parity, str(cycles)] + runs


def masters(paths):
    """(key, label, command builder) of every master there is; the driver first."""
    found = [("driver", "mbrtu via mbhost's link (i386)", driver_cmd),
             ("libmodbus", "libmodbus %s (native amd64)" % libmodbus_version(), modbus_cmd)]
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
    rounds = 3 if quick else 9
    found = masters(paths)
    rates = {key: [] for key, _, _ in found}
    cpu = {key: [] for key, _, _ in found}
    with Simulator(paths, ["--station", "1", "--baud", "115200"]) as sim:
        for _ in range(rounds):
            for key, _, make in found:
                seconds, failures, used = run_master(make(paths, sim.device, 115200, "N", n, E2E_RUN), True)
                if failures:
                    raise RuntimeError("%s: %d failed reads" % (key, failures))
                rates[key].append(n / seconds)
                cpu[key].append(used * 1e6 / n)
        cli = mbhost_cli_rates(paths, sim.device, n, 3 if quick else 5)
    expected = len(found) * rounds * n + len(cli) * (n + 1)
    median = {key: statistics.median(v) for key, v in rates.items()}
    report.heading("End to end: read of 10 holding registers, mbsim on a pty, unpaced")
    report.text("%d reads per run, %d rounds of runs alternating between the masters (A B C A B C ...); "
                "median, with the slowest and fastest run. mbsim counted %d requests (%d expected)."
                % (n, rounds, sim.requests, expected))
    report.text("CPU is the master's user + system time per transaction (median; start-up included), against "
                "the %.1f us a transaction lasts at the median rate: the rest is waiting for the simulator."
                % (1e6 / median["driver"]))
    rows = [[label, median[key], min(rates[key]), max(rates[key]), "%.1f" % statistics.median(cpu[key])]
            for key, label, _ in found]
    rows.append(["mbhost poll, the command line (a JSON line and the counters every cycle)",
                 statistics.median(cli), min(cli), max(cli), "-"])
    rows += [["ratio driver / " + label, "%.2f" % (median["driver"] / median[key]), "", "", ""]
             for key, label, _ in found[1:]]
    report.table(["master", "transactions/s (median)", "min", "max", "CPU us/transaction"], rows)
    return median["driver"] / median["libmodbus"]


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
    annotated = subprocess.run(["callgrind_annotate", "--inclusive=%s" % ("yes" if inclusive_costs else "no"),
                                "--threshold=100", outfile], capture_output=True, text=True, check=True).stdout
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
    rx = re.compile(pattern)
    return sum(v for k, v in functions.items() if rx.search(k))


def instructions(paths, report, quick):
    small, big = 10, (210 if quick else 2010)
    library_parts = [("whole process", None),
                     ("modbus_read_registers", r":modbus_read_registers "),
                     ("system-call wrappers in it", r"(select\.c:select|read\.c:read|write\.c:write) ")]
    parts = {
        "driver": [("whole process", None),
                   ("read/write slot (driver + host port)", r":PLC_ReadWrite\("),
                   ("host port operations (mbhost)", r"mbhost::.*::Port(Read|Write|PreExchange|SetExchange)\("),
                   ("of the driver: CRC of request and answer", r":RTU_(CheckCRC|AppendCRC)\("),
                   ("of the driver: the two ticks (GetTickCount)", r":platform::GetTickCount\(")],
        "libmodbus": library_parts,
        "libmodbus-i386": library_parts,
    }
    found = masters(paths)
    measured = {}
    with tempfile.TemporaryDirectory() as tmp, Simulator(paths, ["--station", "1", "--baud", "115200"]) as sim:
        for name, _, make in found:
            runs = {}
            for cycles in (small, big):
                runs[cycles] = callgrind(make(paths, sim.device, 115200, "N", cycles, E2E_RUN),
                                         os.path.join(tmp, "%s.%d.out" % (name, cycles)))
            values = []
            for label, pattern in parts[name]:
                def pick(run):
                    return run[0] if pattern is None else inclusive(run[1], pattern)
                values.append((label, (pick(runs[big]) - pick(runs[small])) / (big - small)))
            measured[name] = values
            if name == "driver":
                # The driver's own functions, exclusive cost: where its share goes.
                own = {}
                for function in set(runs[big][2]) | set(runs[small][2]):
                    if "libmbrtu.so" in function:
                        extra = runs[big][2].get(function, 0) - runs[small][2].get(function, 0)
                        own[short_name(function)] = own.get(short_name(function), 0) + extra / (big - small)
                profile = sorted(((v, k) for k, v in own.items() if v >= 5), reverse=True)
    d = dict(measured["driver"])
    own = {"driver": d["read/write slot (driver + host port)"] - d["host port operations (mbhost)"]}
    rows = [[found[0][1], k, v] for k, v in measured["driver"]]
    rows.append([found[0][1], "driver alone (slot minus host port)", own["driver"]])
    for key, label, _ in found[1:]:
        l = dict(measured[key])
        own[key] = l["modbus_read_registers"] - l["system-call wrappers in it"]
        rows += [[label, k, v] for k, v in measured[key]]
        rows.append([label, "libmodbus alone (minus system-call wrappers)", own[key]])
    report.heading("Instructions per transaction (callgrind, user space)")
    report.text("Same read and simulator as above. Each figure is the difference between a run of %d and a run "
                "of %d reads, divided by %d, so start-up cost drops out." % (big, small, big - small))
    report.table(["master", "part", "instructions/transaction"], rows)
    ratios = []
    for key, label, _ in found[1:]:
        ratios.append(["whole process, driver / " + label,
                       "%.2f" % (d["whole process"] / dict(measured[key])["whole process"])])
        ratios.append(["driver alone / libmodbus alone, " + label, "%.2f" % (own["driver"] / own[key])])
    report.table(["ratio", "value"], ratios)
    report.text("Where the driver's share goes: instructions per transaction in each function of libmbrtu.so, "
                "its own instructions only (code inlined into it counted, its calls not; the C library's clock_gettime behind "
                "GetTickCount is not in it).")
    report.table(["driver function", "instructions/transaction"], [[k, v] for v, k in profile])
    return d["whole process"] / dict(measured["libmodbus"])["whole process"], own["driver"] / own["libmodbus"]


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
        for key, label, make in masters(paths):
            runs = [strace_counts(make(paths, sim.device, 115200, "N", c, E2E_RUN), os.path.join(tmp, key))
                    for c in (small, big)]
            names = sorted(set(runs[0]) | set(runs[1]))
            per = {name: (runs[1].get(name, 0) - runs[0].get(name, 0)) / (big - small) for name in names}
            per = {name: v for name, v in per.items() if v >= 0.01}
            rows.append([label, "%.2f" % sum(per.values()),
                         ", ".join("%s %.2f" % (name, v) for name, v in sorted(per.items()))])
    report.heading("System calls per transaction (strace -c)")
    report.text("Difference between a run of %d and a run of %d reads, divided by %d." % (big, small, big - small))
    report.table(["master", "system calls/transaction", "by call"], rows)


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


def wire(paths, report, quick, half_duplex):
    parity, bits = "E", 11
    rows = []
    worst = 0.0
    counts_ok = True
    scenarios = [("200 tags, 5 stations", table_runs()), ("one run of 300 registers", LONG_RUN),
                 ("one run of 5000 coils", LONG_BITS)]
    for baud in (9600, 115200):
        for label, runs in scenarios:
            cycles = (2 if quick else 6) if baud == 9600 else (5 if quick else 30)
            for name, make, limits in (("mbrtu", driver_cmd, (127, 2040)), ("libmodbus", modbus_cmd, (125, 2000))):
                plan = [r for run in runs for r in requests_of(run, *limits)]
                args = ["--station", "1-5", "--baud", str(baud), "--parity", "even", "--pace", "--lenient"]
                if half_duplex:
                    args.append("--half-duplex")
                with Simulator(paths, args) as sim:
                    seconds, failures = run_master(make(paths, sim.device, baud, parity, cycles, runs))
                per_cycle = seconds / cycles
                bound = wire_seconds(plan, baud, bits)
                made = sim.requests / cycles
                if name == "mbrtu":
                    counts_ok = counts_ok and made == len(plan)
                    worst = max(worst, per_cycle / bound)
                rows.append([label, baud, name, "%.1f" % made, "%d" % len(plan), "%.2f" % (per_cycle * 1000),
                             "%.2f" % (bound * 1000), "%.3f" % (per_cycle / bound), failures])
    report.heading("Poll cycle against the wire-time bound (mbsim --pace%s, 11-bit characters)"
                   % (" --half-duplex" if half_duplex else ""))
    report.text("Bound: the sum over the requests of one cycle of (request + answer bytes) character times plus "
                "two frame gaps (3.5 characters, 1.75 ms above 19200 baud). Requests counted by mbsim; "
                "'planned' is ceil(N/127) registers (libmodbus: /125) or ceil(N/2040) bits (libmodbus: /2000) per run. "
                "The 200-tag table per station: holding registers 100-119, input registers 0-9, coils 0-7, "
                "inputs 0-1.")
    report.text("mbsim counts character times in whole microseconds (1145 for 1145.8 at 9600 baud), so a "
                "cycle that waits for nothing but the line comes out a little under the bound.")
    if not half_duplex:
        report.text("**This mbsim paces its answers only: a request costs no line time on the pty, so cycles can "
                    "come out below the bound.**")
    report.table(["table", "baud", "master", "requests/cycle", "planned", "cycle ms", "bound ms", "cycle/bound",
                  "failures"], rows)
    return worst, counts_ok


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


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"))
    parser.add_argument("--native", default=os.path.join(ROOT, "build", "bench", "native"))
    parser.add_argument("--out", default=os.path.join(ROOT, "bench", "results.md"))
    parser.add_argument("--quick", action="store_true", help="fewer and shorter runs")
    parser.add_argument("--only", choices=["micro", "e2e", "syscalls", "instructions", "wire"], action="append")
    args = parser.parse_args()
    paths = Paths(args.build, args.native)
    sections = args.only or ["micro", "e2e", "syscalls", "instructions", "wire"]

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
        ratio = end_to_end(paths, report, args.quick)
        summary.append(["transaction rate, driver / libmodbus", ">= 1.1", "%.2f" % ratio,
                        "met" if ratio >= 1.1 else "not met"])
    if "syscalls" in sections:
        system_calls(paths, report, args.quick)
    if "instructions" in sections:
        whole, own = instructions(paths, report, args.quick)
        summary.append(["instructions/transaction, whole process, driver / libmodbus", "<= 0.5", "%.2f" % whole,
                        "met" if whole <= 0.5 else "not met"])
        summary.append(["instructions/transaction, driver alone / libmodbus alone", "<= 0.5", "%.2f" % own,
                        "met" if own <= 0.5 else "not met"])
    if "wire" in sections:
        worst, counts_ok = wire(paths, report, args.quick, supports_half_duplex(paths))
        summary.append(["requests per run: ceil(N/127) registers, ceil(N/2040) bits", "exact", "yes" if counts_ok else "no",
                        "met" if counts_ok else "not met"])
        summary.append(["poll cycle / wire-time bound (worst)", "<= 1.05", "%.3f" % worst,
                        "met" if worst <= 1.05 else "not met"])
    if summary:
        report.heading("Targets")
        report.table(["target", "goal", "measured", ""], summary)
    report.text("\nFull run: %.0f s." % (time.time() - started))

    text = report.markdown()
    print(text)
    with open(args.out, "w") as f:
        f.write(text + kept_sections(args.out))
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
