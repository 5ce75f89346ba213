#!/usr/bin/python3
"""The Ethernet variant against a pymodbus station: RTU frames over TCP.

    pymodbus_eth_test.py MBHOST PYMODBUS_SLAVE

pymodbus serves station 5 with its RTU framer on a TCP listener on
127.0.0.1. Under "ModBus RTU Slave(ETH)" the driver connects in PLC_Open and
reads and writes every kind of data through that stream; then the station
freezes, then goes away in the middle of a poll, and comes back.
"""
import copy
import os
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import interop  # noqa: E402

ETHERNET = "ModBus RTU Slave(ETH)"
STATION = 5
PORT_TIMEOUT_MS = 300
RETRIES = 1
POLL_INTERVAL_MS = 50

# name, command, changes to the station's areas, area read (name, start, count).
STEPS = [
    ("05 write one coil", ["write", "0:10", "1"], {"coils": {10: 1}}, None),
    ("15 write coils", ["write", "0:20", "1", "0", "1", "1"],
     {"coils": {20: 1, 21: 0, 22: 1, 23: 1}}, None),
    ("01 read coils", ["read", "0:10", "14"], {}, ("coils", 10, 14)),
    ("02 read discrete inputs", ["read", "1:0", "16"], {}, ("inputs", 0, 16)),
    ("06 write one register", ["write", "4:100", "0xBEEF"],
     {"holding_registers": {100: 0xBEEF}}, None),
    ("16 write registers", ["write", "4:101", "1", "2", "0x8000"],
     {"holding_registers": {101: 1, 102: 2, 103: 0x8000}}, None),
    ("16 write of a 32-bit pair", ["write", "X:104", "0x5678", "0x1234"],
     {"holding_registers": {104: 0x1234, 105: 0x5678}}, None),
    ("03 read holding registers", ["read", "4:99", "8"], {}, ("holding_registers", 99, 8)),
    ("04 read input registers", ["read", "3:5", "4"], {}, ("input_registers", 5, 4)),
]


def start_station(session, script, port, state=None):
    dump = session.path("station.json")
    argv = [sys.executable, script, "--port", str(port), "--station", str(STATION),
            "--dump", dump] + (["--state", state] if state else [])
    proc = session.start(argv, stdout=subprocess.PIPE)
    line = session.first_line(proc, "the pymodbus station")
    return proc, int(line.rsplit(":", 1)[1]), dump


def poll_project(session, port):
    path = session.path("eth.toml")
    with open(path, "w", encoding="ascii") as f:
        f.write(f'[[link]]\nname = "eth"\nprotocol = "{ETHERNET}"\n'
                f'tcp = "127.0.0.1:{port}"\nstation = {STATION}\n'
                '[[link.tag]]\ntag = "4:100"\ncount = 4\n')
    return path


def body(session):
    mbhost, script = sys.argv[1], sys.argv[2]
    station, port, dump = start_station(session, script, 0)
    link = ["--protocol", ETHERNET, "--tcp", f"127.0.0.1:{port}", "--station", str(STATION),
            "--timeout", str(PORT_TIMEOUT_MS), "--retries", str(RETRIES),
            "--connect-timeout", "1000"]

    # Every step on one link: one PLC_Open, one connection.
    state = interop.read_json(dump)
    chain = []
    for _, command, _, _ in STEPS:
        chain += (["+"] if chain else []) + command
    rc, out, err = session.mbhost(mbhost, link + chain)
    session.check("all steps ran on one link, after one PLC_Open", rc == 0 and len(out) == len(STEPS),
                  f"rc {rc}, {len(out)} results, {err.strip()[:300]}")
    expected = copy.deepcopy(state)
    for (name, _, changes, read), result in zip(STEPS, out):
        for area, rows in changes.items():
            for index, value in rows.items():
                expected[area][index] = value
        ok = result.get("ok") is True
        if read:
            area, start, count = read
            ok = ok and result.get("values") == expected[area][start:start + count]
        session.check(f"{name} through the driver's own connection", ok, f"{result}")
    os.remove(dump)
    os.kill(station.pid, signal.SIGUSR1)
    got = interop.wait_for("the pymodbus station's dump", lambda: interop.read_json(dump), 10)
    session.check("the station holds what was written, and nothing else changed",
                  got == expected, "areas differ")

    # In the middle of a poll the station freezes, thaws, goes away, returns.
    poll = session.mbhost_running(mbhost, link + ["--cycles", "1000", "--interval",
                                                  str(POLL_INTERVAL_MS), "poll",
                                                  poll_project(session, port)])
    lines = interop.Lines(poll)
    good = [lines.next(10) for _ in range(3)]
    session.check("poll reads while the station is there",
                  all(g and g[1]["tags"][0]["ok"] for g in good), f"{good}")
    # A failed cycle may take every try of the port timeout and a reconnect,
    # no more; the slack covers a loaded machine, not a hang.
    bound_s = ((RETRIES + 1) * PORT_TIMEOUT_MS + POLL_INTERVAL_MS + 1000) / 1000
    last = [good[-1][0] if good[-1] else 0]

    def cycles(want_ok, n):
        """The next n cycles whose result is want_ok, with the time each took."""
        found = []
        for _ in range(40):
            line = lines.next(bound_s + 1)
            if line is None:
                break
            tag = line[1]["tags"][0]
            if tag["ok"] == want_ok:
                found.append((line[0] - last[0], tag))
            last[0] = line[0]
            if len(found) == n:
                break
        return found

    def failed_cleanly(found, at_least_s):
        return len(found) == 3 and all(
            t["lamp"] == 1 and t["fault"] == 1 and at_least_s <= dt <= bound_s for dt, t in found)

    # Frozen, it keeps the connection open but answers nothing: each try
    # waits the port timeout.
    os.kill(station.pid, signal.SIGSTOP)
    found = cycles(False, 3)
    session.check(
        "a station that stops answering: result 0, lamp and fault bit set, each cycle "
        "ends after the port timeout",
        failed_cleanly(found, PORT_TIMEOUT_MS / 1000),
        f"failed cycles {found}, bound {bound_s} s, mbhost {poll.poll()}: {session.log_of(poll)}")
    os.kill(station.pid, signal.SIGCONT)
    found = cycles(True, 2)
    session.check("it answers again: reads again, lamp and fault clear",
                  len(found) == 2 and all(t["lamp"] == 0 and t["fault"] == 0 for _, t in found),
                  f"{found}")

    session.stop(station)
    found = cycles(False, 3)
    session.check(
        "the station gone, its connection closed: result 0, lamp and fault bit set, at once",
        failed_cleanly(found, 0),
        f"failed cycles {found}, bound {bound_s} s, mbhost {poll.poll()}: {session.log_of(poll)}")

    # Nobody listens: a host's PLC_Open fails, within the connect timeout.
    rc, out, err = session.mbhost(mbhost, link + ["read", "4:100", "4"])
    session.check("PLC_Open with no station listening fails cleanly",
                  rc == 2 and [o["type"] for o in out] == ["error"] and "cannot connect" in err,
                  f"rc {rc}, {out}, {err}")

    # The station returns on its port with what it held. The poll, which
    # closes and opens its link after every cycle in which nothing could be
    # read, connects again with a new PLC_Open on the same record.
    saved = session.path("saved.json")
    os.replace(dump, saved)
    station, _, dump = start_station(session, script, port, state=saved)
    found = cycles(True, 2)
    session.check("after the station returns, a new PLC_Open on the same record reads again",
                  len(found) == 2 and all(
                      t["values"] == expected["holding_registers"][100:104] and
                      t["lamp"] == 0 and t["fault"] == 0 for _, t in found) and
                  "opened again: connected" in session.log_of(poll),
                  f"{found}, mbhost: {session.log_of(poll)[-500:]}")
    session.stop(poll, signal.SIGINT)
    session.check("the host kept running through it all and stops when asked",
                  poll.returncode == 0, f"exit {poll.returncode}")

if __name__ == "__main__":
    interop.run("pymodbus-ethernet", 120, body)
