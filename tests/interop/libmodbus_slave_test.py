#!/usr/bin/python3
"""The driver as master of a libmodbus station on a pseudo-terminal pair.

    libmodbus_slave_test.py MBHOST LIBMODBUS_SLAVE

socat links two pseudo-terminals; libmodbus_slave serves station 17 on one
end, mbhost drives the driver on the other. Every case reads or writes
through the driver and is judged by the station's own dump: the values it
holds afterwards (everything else unchanged) and the requests libmodbus
received (function, address, quantity or value).
"""
import copy
import os
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import interop  # noqa: E402

STATION = 17
EXCEPTION_ANSWER = 5  # bytes of an RTU exception answer: station, code, reason, CRC


ONE_BASED = ["--protocol", "ModBus RTU Slave(All Fuction OneBaseAddress)"]


def reads(tag, count, function, area, start, link=()):
    return {"kind": "read", "args": list(link) + ["read", tag, str(count)],
            "requests": [(function, start, count)],
            "expect": lambda d: d[area][start:start + count]}


def writes(tag, values, requests, changes):
    return {"kind": "write", "args": ["write", tag] + [str(v) for v in values],
            "requests": requests, "changes": changes}


# name, what mbhost does, what the station must see.
CASES = [
    ("01 read coils", reads("0:5", 20, 1, "coils", 5)),
    ("02 read discrete inputs", reads("1:3", 30, 2, "inputs", 3)),
    ("03 read holding registers", reads("4:10", 10, 3, "holding_registers", 10)),
    ("04 read input registers", reads("3:7", 12, 4, "input_registers", 7)),
    ("03 read of 32-bit pairs in wire order", reads("X:30", 4, 3, "holding_registers", 30)),
    ("one-based names: register 101 is address 100",
     reads("4:101", 2, 3, "holding_registers", 100, ONE_BASED)),
    ("one-based names: coil 1 is address 0", reads("0:1", 3, 1, "coils", 0, ONE_BASED)),
    ("05 write one coil on", writes("0:100", [1], [(5, 100, 0xFF00)], {"coils": {100: 1}})),
    ("05 write one coil off", writes("0:99", [0], [(5, 99, 0x0000)], {"coils": {99: 0}})),
    ("15 write coils", writes("0:200", [1, 0, 1, 1, 0, 0, 1, 1, 1, 0], [(15, 200, 10)],
                              {"coils": dict(zip(range(200, 210), [1, 0, 1, 1, 0, 0, 1, 1, 1, 0]))})),
    ("15 write of a single coil on area F", writes("F:301", [1], [(15, 301, 1)], {"coils": {301: 1}})),
    ("06 write one register", writes("4:400", [0xBEEF], [(6, 400, 0xBEEF)],
                                     {"holding_registers": {400: 0xBEEF}})),
    ("06 write on area 3 lands in the holding register", writes(
        "3:430", [77], [(6, 430, 77)], {"holding_registers": {430: 77}})),
    ("16 write registers", writes("4:410", [1, 2, 3, 0x8000, 0xFFFF], [(16, 410, 5)],
                                  {"holding_registers": dict(zip(range(410, 415),
                                                                 [1, 2, 3, 0x8000, 0xFFFF]))})),
    ("16 write of a single register on W16", writes("W16:420", [0x1234], [(16, 420, 1)],
                                                   {"holding_registers": {420: 0x1234}})),
    ("03+06 bits inside one register", writes(
        "4:440.3", [1, 0], [(3, 440, 1), (6, 440, None)], {"bits": (440, 3, [1, 0])})),
    ("03+16 bits across two registers", writes(
        "4:450.12", [1, 0, 1, 1, 0, 1, 0, 1], [(3, 450, 2), (16, 450, 2)],
        {"bits": (450, 12, [1, 0, 1, 1, 0, 1, 0, 1])})),
    ("16 write of 32-bit pairs, low word first from the host", writes(
        "X:460", [0x5678, 0x1234, 0x0002, 0x0001], [(16, 460, 4)],
        {"holding_registers": {460: 0x1234, 461: 0x5678, 462: 0x0001, 463: 0x0002}})),
    ("16 write of a pair with the sign filled into the high word", writes(
        "X:464", [0x8000, 0x0001], [(16, 464, 2)],
        {"holding_registers": {464: 0xFFFF, 465: 0x8000}})),
]


# Bits inside registers by function 22 ("BitWr" 1 or 2): one request per
# register touched, (function, address, AND mask) as libmodbus logs it, and
# each register as the masks say: (value AND and) OR (or AND NOT and).
MASK_CASES = [
    ("22 bits inside one register", "1", "4:470.3", [1, 0, 1],
     [(22, 470, 0xFFC7)], [(470, 0xFFC7, 0x0028)]),
    ("22 bits across two registers", "1", "4:480.14", [1, 1, 0, 1],
     [(22, 480, 0x3FFF), (22, 481, 0xFFFC)], [(480, 0x3FFF, 0xC000), (481, 0xFFFC, 0x0002)]),
    ("22 under BitWr 2: a station that knows it, no fallback", "2", "4:490.0", [0] * 16,
     [(22, 490, 0x0000)], [(490, 0x0000, 0x0000)]),
]


def apply_changes(before, changes):
    after = copy.deepcopy(before)
    for area, rows in changes.items():
        if area == "masks":
            for reg, and_mask, or_mask in rows:
                value = after["holding_registers"][reg]
                after["holding_registers"][reg] = (value & and_mask) | (or_mask & ~and_mask & 0xFFFF)
            continue
        if area == "bits":
            address, bit, values = rows
            for k, v in enumerate(values):
                reg, pos = address + (bit + k) // 16, (bit + k) % 16
                after["holding_registers"][reg] &= ~(1 << pos) & 0xFFFF
                after["holding_registers"][reg] |= (1 if v else 0) << pos
            continue
        for index, value in rows.items():
            after[area][index] = value
    return after


class Station:
    """The libmodbus station: its process and its dumps. With
    response_timeout_ms it sleeps that long (and flushes) before it refuses
    an illegal data value, as libmodbus's default slave does with 500."""

    def __init__(self, session, slave, device, response_timeout_ms=None):
        self.session = session
        self.dump_path = session.path("station.json")
        timeout = [] if response_timeout_ms is None else [str(response_timeout_ms)]
        self.proc = session.start([slave, device, str(STATION), self.dump_path] + timeout)
        self.state = interop.wait_for("the libmodbus station's first dump",
                                      lambda: interop.read_json(self.dump_path), 10)

    def refresh(self):
        """A fresh dump; returns the requests received since the last one."""
        os.remove(self.dump_path)
        os.kill(self.proc.pid, signal.SIGUSR1)
        previous = len(self.state["requests"])
        self.state = interop.wait_for("a dump of the libmodbus station",
                                      lambda: interop.read_json(self.dump_path), 10)
        return [tuple(r) for r in self.state["requests"][previous:]]


def areas(state):
    return {k: v for k, v in state.items() if k != "requests"}


def same_requests(got, expected):
    """(function, address, quantity) each; None matches any quantity or value."""
    return len(got) == len(expected) and all(
        g[0] == e[0] and g[1] == e[1] and (e[2] is None or g[2] == e[2]) and
        g[3] != EXCEPTION_ANSWER for g, e in zip(got, expected))


def body(session):
    mbhost, slave = sys.argv[1], sys.argv[2]
    if not os.access(slave, os.X_OK):
        raise FileNotFoundError(f"{slave} was not built: libmodbus-dev is missing "
                                "(scripts/setup installs it)")
    _, host_end, station_end = session.pty_pair("line")
    station = Station(session, slave, station_end)
    link = ["--serial", host_end, "--station", str(STATION), "--timeout", "300", "--retries", "1"]

    for name, case in CASES:
        before = areas(station.state)
        rc, out, err = session.mbhost(mbhost, link + case["args"])
        requests = station.refresh()
        after = areas(station.state)
        result = out[0] if out else {}
        detail = f"rc {rc}, out {out}, requests {requests}, stderr {err.strip()[:300]}"
        ok = rc == 0 and result.get("ok") is True and same_requests(requests, case["requests"])
        if case["kind"] == "read":
            ok = ok and result.get("values") == case["expect"](before) and after == before
        else:
            ok = ok and after == apply_changes(before, case["changes"])
        session.check(name, ok, detail)

    for name, method, tag, values, expected, masks in MASK_CASES:
        before = areas(station.state)
        rc, out, err = session.mbhost(mbhost, link + [
            "write", f"{STATION}@BitWr:0", method, "+", "write", tag] + [str(v) for v in values])
        requests = station.refresh()
        result = out[-1] if out else {}
        after = areas(station.state)
        session.check(name, rc == 0 and result.get("ok") is True and same_requests(requests, expected) and
                      after == apply_changes(before, {"masks": masks}) and after != before,
                      f"rc {rc}, out {out}, requests {requests}, stderr {err.strip()[:300]}")

    # The driver's default chunk is 127 registers; libmodbus, like a strict
    # device, allows 125 and answers more with an exception. mbhost refuses
    # such a request unless told to send it as the driver makes it.
    rc, out, _ = session.mbhost(mbhost, link + ["read", "4:0", "127", "--send-oversized"])
    requests = station.refresh()
    result = out[0] if out else {}
    session.check(
        "127 registers at the default ReadLen: refused by the station, result 0, lamp and fault set",
        rc == 1 and result.get("ok") is False and result.get("lamp") == 1 and
        result.get("fault") == 1 and len(requests) >= 1 and
        all(r[:3] == (3, 0, 127) and r[3] == EXCEPTION_ANSWER for r in requests),
        f"rc {rc}, out {out}, requests {requests}")

    # The same read with ReadLen set to 125 through the internal register, on
    # one link: two requests, 125 and 2 registers.
    rc, out, _ = session.mbhost(mbhost, link + [
        "write", f"{STATION}@ReadLen:0", "125", "+", "read", "4:0", "127"])
    requests = station.refresh()
    result = out[-1] if out else {}
    session.check(
        "127 registers at ReadLen 125: two requests, all values as the station holds them",
        rc == 0 and result.get("ok") is True and result.get("lamp") == 0 and
        result.get("values") == station.state["holding_registers"][0:127] and
        same_requests(requests, [(3, 0, 125), (3, 125, 2)]),
        f"rc {rc}, out {out}, requests {requests}")

    # Writes are cut by ReadLen too. 125 registers make a request of 259
    # bytes, past the 256 of an RTU frame: libmodbus drops it unanswered.
    # 123 registers, the most function 16 allows, make 255 bytes.
    values = [str(0x100 + i) for i in range(125)]
    for readlen, expect_ok, expected in ((125, False, []),
                                         (123, True, [(16, 500, 123), (16, 623, 2)])):
        before = areas(station.state)
        rc, out, _ = session.mbhost(mbhost, link + [
            "write", f"{STATION}@ReadLen:0", str(readlen), "+", "write", "4:500"] + values + ["--send-oversized"])
        requests = station.refresh()
        result = out[-1] if out else {}
        changed = areas(station.state) != before
        if expect_ok:
            ok = (rc == 0 and result.get("ok") is True and same_requests(requests, expected) and
                  station.state["holding_registers"][500:625] == [int(v) for v in values])
        else:
            ok = rc == 1 and result.get("ok") is False and not changed and requests == expected
        session.check(f"125 registers written at ReadLen {readlen}: " +
                      ("two requests, all stored" if expect_ok else "dropped, nothing stored"),
                      ok, f"rc {rc}, out {out}, requests {requests}")


if __name__ == "__main__":
    interop.run("libmodbus-slave", 120, body)
