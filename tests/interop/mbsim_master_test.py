#!/usr/bin/python3
"""mbsim as seen by libmodbus: mbpoll, a libmodbus master, polls its stations.

    mbsim_master_test.py MBSIM

If a master written by others reads back what mbsim was given, sees its
writes land with the function codes it chose, and meets each injected fault
as the fault it is, then the tests of the driver against mbsim mean something.
The same bus is then reached through mbsim's TCP listener, bridged to a
pseudo-terminal by socat.
"""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import interop  # noqa: E402

BUS = [
    "--station", "1-2,10-14",
    "--set", "1:hr:0=0x1234,7,65535", "--set", "1:ir:100=11,22,33",
    "--set", "1:coil:5=1,0,1,1", "--set", "1:di:8=1,1,0,1", "--set", "2:hr:0=0xBEEF",
    "--fault", "10:bad-crc", "--fault", "11:exception:4", "--fault", "12:silent",
    "--fault", "13:wrong-station", "--fault", "14:off", "--unmapped", "2:hr:100-199",
]

# name, station, mbpoll type, start, count, values read back.
READS = [
    ("03 holding registers", 1, "4", 0, 3, [0x1234, 7, 65535]),
    ("04 input registers", 1, "3", 100, 3, [11, 22, 33]),
    ("01 coils", 1, "0", 5, 4, [1, 0, 1, 1]),
    ("02 discrete inputs", 1, "1", 8, 4, [1, 1, 0, 1]),
    ("another station on the same bus keeps its own data", 2, "4", 0, 2, [0xBEEF, 0]),
    ("125 registers, the most a request may ask", 1, "4", 0, 125, [0x1234, 7, 65535] + [0] * 122),
]

# name, mbpoll type, start, values written, function code mbsim must see.
WRITES = [
    ("06 one register", "4", 20, [4321], "06"),
    ("16 registers", "4", 30, [1, 2, 3, 40000], "10"),
    ("05 one coil", "0", 40, [1], "05"),
    ("15 coils", "0", 50, [1, 0, 0, 1, 1, 0, 1, 0, 1], "0F"),
]

# name, station, mbpoll type, start, count, the error libmodbus reports.
ERRORS = [
    ("address past the end: exception 02", 1, "3", 65535, 2, "Illegal data address"),
    ("bad-crc fault", 10, "4", 0, 1, "Invalid CRC"),
    ("exception:4 fault", 11, "4", 0, 1, "Slave device or server failure"),
    ("silent fault", 12, "4", 0, 1, "Connection timed out"),
    ("wrong-station fault", 13, "4", 0, 1, "Response not from requested slave"),
    ("a station not on the bus stays silent", 99, "4", 0, 1, "Connection timed out"),
    ("an address that does not exist: exception 02", 2, "4", 150, 1, "Illegal data address"),
    ("a station switched off stays silent", 14, "4", 0, 1, "Connection timed out"),
]


def mbpoll(device, station, kind, start, count=1, values=None):
    """(exit status, values printed, stderr) of one mbpoll run."""
    argv = ["mbpoll", "-m", "rtu", "-b", "19200", "-P", "none", "-0", "-1", "-o", "0.3",
            "-a", str(station), "-t", kind, "-r", str(start)]
    if values is None:
        argv += ["-c", str(count), device]
    else:
        argv += [device] + [str(v) for v in values]
    if shutil.which("mbpoll") is None:
        raise FileNotFoundError("mbpoll is missing: scripts/setup installs the peers")
    p = subprocess.run(argv, capture_output=True, text=True, timeout=10, check=False)
    got = [int(v) for v in re.findall(r"^\[\d+\]:\s+(-?\d+)", p.stdout, re.M)]
    return p.returncode, got, p.stderr.strip()


def start_bus(session, extra):
    sim = session.start([sys.argv[1], "--verbose", "--stats"] + BUS + extra,
                        stdout=subprocess.PIPE)
    line = session.first_line(sim, "mbsim's first line")
    return sim, line.split()[-1]


def body(session):
    sim, device = start_bus(session, [])

    for name, station, kind, start, count, expected in READS:
        rc, got, err = mbpoll(device, station, kind, start, count)
        session.check(f"read {name}", rc == 0 and got == expected, f"rc {rc}, got {got}, {err}")

    for name, kind, start, values, function in WRITES:
        seen_before = session.log_of(sim).count(f"function {function})")
        rc, _, err = mbpoll(device, 1, kind, start, values=values)
        rc2, back, err2 = mbpoll(device, 1, kind, start, len(values))
        seen = session.log_of(sim).count(f"function {function})") - seen_before
        session.check(f"write {name}: function {function} on the wire, read back",
                      rc == 0 and rc2 == 0 and back == values and seen == 1,
                      f"rc {rc}/{rc2}, back {back}, function seen {seen} times, {err} {err2}")

    for name, station, kind, start, count, message in ERRORS:
        rc, got, err = mbpoll(device, station, kind, start, count)
        session.check(f"{name}: libmodbus reports \"{message}\"",
                      rc != 0 and not got and message in err, f"rc {rc}, got {got}, {err}")

    # Stopped by SIGTERM, mbsim prints its counters: they must tell the same.
    session.stop(sim)
    stats = (sim.stdout.read() or b"").decode()
    rows = {int(m[0]): [int(v) for v in m[1:]] for m in
            re.findall(r"^\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)\s+(\d+)", stats, re.M)}
    session.check("mbsim's counters: one exception for station 1, none answered by 12",
                  rows.get(1, [0, 0, 0])[2] == 1 and rows.get(12, [1, 1])[1] == 0,
                  f"stats {stats!r}")

    # The TCP listener carries the same RTU frames: socat bridges a
    # pseudo-terminal to it for libmodbus, which has no RTU over TCP itself.
    tcp_sim = session.start([sys.argv[1], "--tcp-listen", "127.0.0.1:0"] + BUS,
                            stdout=subprocess.PIPE)
    address = session.first_line(tcp_sim, "mbsim's first line on TCP").split()[-1]
    bridge = session.path("tcp-bridge")
    session.start(["socat", f"pty,raw,echo=0,link={bridge}", f"tcp:{address}"])
    interop.wait_for("socat's bridge", lambda: os.path.exists(bridge), 10)
    rc, got, err = mbpoll(bridge, 1, "4", 0, 3)
    session.check("over mbsim's TCP listener: holding registers read back",
                  rc == 0 and got == [0x1234, 7, 65535], f"rc {rc}, got {got}, {err}")


if __name__ == "__main__":
    interop.run("mbsim-master", 120, body)
