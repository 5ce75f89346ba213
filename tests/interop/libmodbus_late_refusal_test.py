#!/usr/bin/python3
"""A late refusal from libmodbus's own slave, and the read that comes behind it.

    libmodbus_late_refusal_test.py LIBMODBUS_SLAVE MBHOST [ARG...]

MBHOST [ARG...] is the mbhost to run: its path, or an emulator and the
program (wine mbhost.exe). The line is a socat pty pair, or, where
com_port.sh maps a Wine COM port to one end, MBRTU_TEST_COM for the host and
MBRTU_TEST_PEER for the station.

libmodbus's slave takes 127 registers on function 03 for an illegal data
value: it sleeps its response timeout (500 ms, libmodbus's default), flushes
what came meanwhile, then answers exception 03. With a port timeout of
300 ms the driver has given up on that read by then, and its next request,
the first chunk of a read of 250 at "ReadLen" 125, is flushed in the sleep.
The refusal fits the 127-register read, the oldest request of function 03
the station still owes, so it is that read's, never the chunk's: dropped.
The chunk, whose attempt heard only another request's answer, is sent once
more, and the slave, awake by then, answers it. So the read of 250 succeeds
with the slave's values, and no request but the first is refused.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import interop  # noqa: E402
from libmodbus_slave_test import EXCEPTION_ANSWER, STATION, Station  # noqa: E402

RESPONSE_TIMEOUT_MS = 500


def body(session):
    slave, mbhost = sys.argv[1], sys.argv[2:]
    if not os.access(slave, os.X_OK):
        raise FileNotFoundError(f"{slave} was not built: libmodbus-dev is missing "
                                "(scripts/setup installs it)")
    host_end, station_end = os.environ.get("MBRTU_TEST_COM"), os.environ.get("MBRTU_TEST_PEER")
    if not host_end or not station_end:
        _, host_end, station_end = session.pty_pair("line")
    station = Station(session, slave, station_end, RESPONSE_TIMEOUT_MS)
    rc, out, err = session.mbhost(mbhost, [
        "--serial", host_end, "--station", str(STATION), "--timeout", "300", "--retries", "1",
        "read", "4:0", "127", "--send-oversized", "+", "write", f"{STATION}@ReadLen:0", "125", "+", "read", "4:0",
        "250"],
        timeout_s=60)
    requests = station.refresh()
    detail = f"rc {rc}, out {[o.get('ok') for o in out]}, requests {requests}, stderr {err.strip()[:300]}"
    session.check("three results: the refused read, ReadLen, the read of 250", len(out) == 3, detail)
    if len(out) != 3:
        return
    refused, read = out[0], out[2]
    session.check("127 registers: the refusal comes after the port timeout, the read fails",
                  refused.get("ok") is False and refused.get("failure") == "no_answer" and
                  len(requests) >= 1 and requests[0] == (3, 0, 127, EXCEPTION_ANSWER), detail)
    session.check("250 registers behind the late refusal: read whole, the slave's values",
                  read.get("ok") is True and
                  read.get("values") == station.state["holding_registers"][0:250], detail)
    session.check("no request but the 127-register read refused; both chunks answered",
                  all(r[3] != EXCEPTION_ANSWER for r in requests[1:]) and
                  (3, 0, 125) in [r[:3] for r in requests[1:]] and requests[-1][:3] == (3, 125, 125),
                  detail)


if __name__ == "__main__":
    interop.run("libmodbus-late-refusal", 120, body)
