#!/usr/bin/python3
"""mbsim answers the driver byte for byte as a libmodbus station does.

    mbsim_as_libmodbus_test.py MBHOST MBSIM LIBMODBUS_SLAVE

Two stations 17 with the same data: libmodbus_slave behind a socat
pseudo-terminal pair, and mbsim on its own pseudo-terminal, seeded from the
libmodbus station's first dump. The same driver requests go to both through
mbhost --trace; the answers the driver reads (every "rx" byte of the trace)
and the results it reports must be the same.
"""
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import interop  # noqa: E402

STATION = 17

# name, mbhost command; run in this order on both stations.
COMMANDS = [
    ("01 read coils", ["read", "0:5", "20"]),
    ("02 read discrete inputs", ["read", "1:3", "30"]),
    ("03 read holding registers", ["read", "4:10", "10"]),
    ("04 read input registers", ["read", "3:7", "12"]),
    ("03 read of 127 registers, past the limit", ["read", "4:0", "127", "--send-oversized"]),
    ("05 write one coil", ["write", "0:100", "1"]),
    ("15 write coils", ["write", "0:200", "1", "0", "1", "1", "0", "0", "1", "1", "1", "0"]),
    ("06 write one register", ["write", "4:400", "0xBEEF"]),
    ("16 write registers", ["write", "4:410", "1", "2", "3"]),
    ("03+06 bits inside a register", ["write", "4:440.3", "1", "0"]),
    ("16 write of 32-bit pairs", ["write", "X:460", "0x5678", "0x1234"]),
    ("read back what was written", ["read", "4:400", "64"]),
    ("read back the coils", ["read", "0:96", "120"]),
]

MBSIM_AREAS = (("coil", "coils"), ("di", "inputs"), ("ir", "input_registers"),
               ("hr", "holding_registers"))


def answers(trace):
    """The bytes the driver read, one string per port Read ("--" for none)."""
    return re.findall(r" rx ([0-9A-F -]+?)\s*(?:\(|$)", trace, re.M)


def comparable(stdout):
    """mbhost's JSON lines without what differs from run to run: the times."""
    return re.sub(r'"schema":1,|"time":"[^"]*",|"response_ms":(null|[0-9.]+),', "", stdout.strip())


def run(mbhost, device, command):
    p = subprocess.run([mbhost, "--json", "--trace", "--serial", device, "--station",
                        str(STATION), "--timeout", "300", "--retries", "0"] + command,
                       capture_output=True, text=True, timeout=20, check=False)
    return p.returncode, comparable(p.stdout), answers(p.stderr)


def body(session):
    mbhost, mbsim, slave = sys.argv[1:4]
    _, host_end, station_end = session.pty_pair("line")
    dump = session.path("station.json")
    session.start([slave, station_end, str(STATION), dump])
    state = interop.wait_for("the libmodbus station's first dump",
                             lambda: interop.read_json(dump), 10)

    scenario = session.path("same-data.scenario")
    with open(scenario, "w", encoding="ascii") as f:
        f.write(f"station {STATION}\n")
        for area, key in MBSIM_AREAS:
            f.write(f"set {STATION}:{area}:0={','.join(str(v) for v in state[key])}\n")
    sim = session.start([mbsim, "--scenario", scenario], stdout=subprocess.PIPE)
    sim_device = session.first_line(sim, "mbsim's first line").split()[-1]

    for name, command in COMMANDS:
        rc_a, out_a, rx_a = run(mbhost, host_end, command)
        rc_b, out_b, rx_b = run(mbhost, sim_device, command)
        session.check(f"{name}: the same answer bytes and result",
                      rx_a and rc_a == rc_b and out_a == out_b and rx_a == rx_b,
                      f"libmodbus rc {rc_a} {out_a} rx {rx_a}; mbsim rc {rc_b} {out_b} rx {rx_b}")


if __name__ == "__main__":
    interop.run("mbsim-as-libmodbus", 120, body)
