#!/usr/bin/python3
"""A Modbus station served by pymodbus: RTU frames on a TCP listener.

    pymodbus_slave.py --port P --station S --dump FILE [--state FILE]

Listens on 127.0.0.1:P (0 picks a free port) with pymodbus's RTU framer, so
the stream carries RTU frames with their CRC and no MBAP header, as the
driver's Ethernet variant sends them. Prints "pymodbus: tcp 127.0.0.1:PORT"
once it listens. Its four areas go to FILE as one JSON object when it is
ready, on SIGUSR1, and on SIGTERM or SIGINT before it exits; --state starts
from such a dump, so that a restarted station keeps what was written to it.
"""
import argparse
import asyncio
import json
import logging
import os
import signal
import sys

try:
    from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                    ModbusSlaveContext)
    from pymodbus.framer.rtu_framer import ModbusRtuFramer
    from pymodbus.server.async_io import ModbusTcpServer
except ImportError as missing:
    sys.exit(f"pymodbus_slave: {missing}: scripts/setup installs python3-pymodbus, "
             "python3-serial and python3-serial-asyncio")

ELEMENTS = 1024
# Dump key and pymodbus's function code for reading that area.
AREAS = (("coils", 1), ("inputs", 2), ("holding_registers", 3), ("input_registers", 4))


def initial_state():
    """Values a test can predict; the same shapes as the libmodbus station's."""
    return {
        "coils": [int(i % 3 == 0) for i in range(ELEMENTS)],
        "inputs": [int((i * 5) % 7 < 3) for i in range(ELEMENTS)],
        "input_registers": [0x3000 + i for i in range(ELEMENTS)],
        "holding_registers": [((i * 257) ^ 0x5A5A) & 0xFFFF for i in range(ELEMENTS)],
    }


def dump(path, slave):
    state = {name: [int(v) for v in slave.getValues(fc, 0, ELEMENTS)] for name, fc in AREAS}
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="ascii") as f:
        json.dump(state, f)
    os.replace(tmp, path)


async def serve(args):
    state = initial_state()
    if args.state:
        with open(args.state, encoding="ascii") as f:
            state.update({k: v for k, v in json.load(f).items() if k in state})
    slave = ModbusSlaveContext(
        co=ModbusSequentialDataBlock(0, state["coils"]),
        di=ModbusSequentialDataBlock(0, state["inputs"]),
        hr=ModbusSequentialDataBlock(0, state["holding_registers"]),
        ir=ModbusSequentialDataBlock(0, state["input_registers"]),
        zero_mode=True)
    context = ModbusServerContext(slaves={args.station: slave}, single=False)
    server = ModbusTcpServer(context, framer=ModbusRtuFramer, address=("127.0.0.1", args.port),
                             allow_reuse_address=True, ignore_missing_slaves=True)
    task = asyncio.create_task(server.serve_forever())
    await server.serving
    port = server.server.sockets[0].getsockname()[1]
    dump(args.dump, slave)
    print(f"pymodbus: tcp 127.0.0.1:{port}", flush=True)

    loop = asyncio.get_running_loop()
    stop = asyncio.Event()
    loop.add_signal_handler(signal.SIGUSR1, dump, args.dump, slave)
    loop.add_signal_handler(signal.SIGTERM, stop.set)
    loop.add_signal_handler(signal.SIGINT, stop.set)
    await stop.wait()
    dump(args.dump, slave)
    await server.server_close()
    task.cancel()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--station", type=int, default=1)
    parser.add_argument("--dump", required=True)
    parser.add_argument("--state")
    args = parser.parse_args()
    logging.basicConfig(level=logging.CRITICAL)
    try:
        asyncio.run(serve(args))
    except OSError as e:
        print(f"pymodbus_slave: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
