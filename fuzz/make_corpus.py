#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target into fuzz/corpus/<target>/.

Each seed spells out its input layout (see README.md) so that the fuzzer
starts from calls that reach deep: full answers, multi-chunk runs, the
user-defined command with its longest answer, every parser's vocabulary.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Table positions in fuzz/call_params.h.
AREA = {'0': 0, '1': 1, '2': 2, '3': 3, '4': 4, '5': 5, '6': 6, 'F': 7, 'G': 8, 'X': 9,
        'Lamp': 13, 'Ctrl': 15, 'ReadLen': 17, 'UDC': 19, 'UDCD': 22, 'ErrCnt': 23, 'SCtrl': 24,
        150: 25, 255: 28}
TYPE = {'X': 0, 'W': 1, 'D': 2, 'B': 3}
WHOLE = 0x80  # bit 255
READ, WRITE = 0, 1

# Positions in fuzz_wire.cpp's tables and the scripted port's answer modes.
PROTOCOL = {'generic': 0, 'tianhong': 1, 'eth': 5}
RETRIES = {3: 0, 1: 1, 2: 2, 0: 3}
GOOD, SILENT, DAMAGED_CRC, ALTERED_FIELD, TRUNCATED, NOISE_FIRST, TRAILING_GARBAGE, EXCEPTION, RAW, LATE, OVERLONG = range(11)
# The port byte: the host's own link with every operation, or from 0x80 on a
# mask of null operations and a kind.
HOST_LINK = 0
NULL_PRE_EXCHANGE, NULL_SET_EXCHANGE, NULL_READ, NULL_WRITE = 0x81, 0x82, 0x84, 0x88
TCP_CLOSED, TCP_HANDLE_ZERO = 0x90, 0xA0


def count_small(n):
    assert 0 <= n < 300
    return n


def count_large(n):
    for v in range(0xC000, 0xF000):
        if v % 5200 == n:
            return v
    raise ValueError(n)


def wire_call(station=0, dtype='W', area='4', bit=WHOLE, address=0, direction=READ, count=0, flags=0):
    return struct.pack('<BBBBIBHB', station, TYPE[dtype], AREA[area], bit, address, direction, count, flags)


def wire(protocol=0, baud=0, retries=0, delay=0, calls=(), script=b'', port=HOST_LINK):
    calls = list(calls) + [wire_call()] * (4 - len(calls))
    return bytes([protocol, baud, retries, delay, port]) + b''.join(calls) + script


def frame_script(mode, data=8, extra=b''):
    """One Write that goes through, the station's data bytes, its answer mode and what the mode reads."""
    return bytes([0]) + bytes(range(0x10, 0x10 + data)) + bytes([mode]) + extra


def four_regs(station=5, direction=READ, flags=0):
    return wire_call(station, 'W', '4', WHOLE, 0, direction, count_small(4), flags)


def internal_call(station=1, area=129, dtype=ord('W'), bit=255, address=0, direction=READ, count=1, seed=0):
    return struct.pack('<BBBBBBHB', station, area - 129, dtype, bit, address, direction, count, seed)


def internal(protocol=0, calls=(), script=b''):
    calls = list(calls) + [internal_call(count=0)] * (8 - len(calls))
    return bytes([protocol]) + b''.join(calls) + script


def name8(text):
    if text is None:
        return b'\xff' * 8
    return text.encode().ljust(8, b'\0')[:8]


def tag(dtype='W', station=0, bit=255, number=0, name='W', second=None):
    return (b'\xa5\xa5' + bytes([ord(dtype)]) + b'\xa5\xa5' + bytes([station, bit]) + b'\xa5' +
            struct.pack('<I', number) + b'\xa5' * 4 + name8(name) + name8(second))


def host(name_choice=0, default_station=1, t=b'', bit_count=1, count=1, context=b'\0' * 20, rest=b''):
    return (bytes([name_choice]) + struct.pack('<I', default_station) + t + struct.pack('<iH', bit_count, count) +
            context + rest)


SEEDS = {
    'fuzz_wire': {
        'read_holding_regs': wire(calls=[wire_call(1, 'W', '4', WHOLE, 100, READ, count_small(10))]),
        'read_three_chunks': wire(calls=[wire_call(1, 'W', '4', WHOLE, 0, READ, count_small(299)),
                                         wire_call(2, 'X', '0', WHOLE, 7, READ, count_large(5000))]),
        'user_command_longest_answer': wire(
            calls=[wire_call(9, 'W', 'UDC', WHOLE, 0, WRITE, count_small(8), flags=5)],
            script=bytes([0, 255, 0]) + bytes(range(255)) + bytes([0, 0, 0])),
        'writes_of_every_kind': wire(calls=[wire_call(3, 'X', '0', WHOLE, 0, WRITE, count_small(1), 1),
                                            wire_call(3, 'X', 'F', WHOLE, 8, WRITE, count_small(20), 2),
                                            wire_call(3, 'W', 'X', WHOLE, 40, WRITE, count_small(4), 3),
                                            wire_call(3, 'W', '6', 5, 10, WRITE, count_small(20), 4)]),
        'tianhong_words': wire(protocol=1, calls=[wire_call(1, 'W', '0', WHOLE, 2, READ, count_small(3)),
                                                  wire_call(1, 'W', '4', WHOLE, 100, WRITE, count_small(3), 7)]),
        'faulty_station': wire(calls=[wire_call(5, 'W', '3', WHOLE, 0, READ, count_small(4)),
                                      wire_call(5, 'W', '4', WHOLE, 0, WRITE, count_small(1), 9)],
                               script=bytes([0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0x55, 0, 4, 3, 0, 7, 4, 0, 8])),
        # The first request goes unanswered and fails (its hunt reads nothing);
        # its answer comes late, in the slot of the next request of the same
        # shape, after the drain before that request's send read the line empty.
        'late_answer_after_failed_request': wire(retries=RETRIES[1], calls=[four_regs(), four_regs()],
                                                 script=frame_script(SILENT) + bytes([0, 0]) + frame_script(LATE)),
        'answer_ten_registers_longer': wire(calls=[four_regs()], script=frame_script(OVERLONG)),
        # Half of the 13-byte answer, then nothing more on the line.
        'half_answer_then_silence': wire(retries=RETRIES[1], calls=[four_regs()],
                                         script=frame_script(TRUNCATED, extra=bytes([6])) + bytes([0, 0, 0]) +
                                         frame_script(SILENT) + bytes([0])),
        # Byte 2, the count, changed and the CRC made right.
        'wrong_byte_count': wire(calls=[four_regs()], script=frame_script(ALTERED_FIELD, extra=bytes([2, 0x02]))),
        'exception_answer': wire(calls=[four_regs(), four_regs(direction=WRITE, flags=3)],
                                 script=frame_script(EXCEPTION, extra=bytes([2])) + bytes([0, 0]) +
                                 frame_script(EXCEPTION, data=0, extra=bytes([4]))),
        'closed_ethernet_link': wire(protocol=PROTOCOL['eth'], port=TCP_CLOSED,
                                     calls=[four_regs(), four_regs(direction=WRITE, flags=1),
                                            wire_call(9, 'W', 'UDC', WHOLE, 0, WRITE, count_small(8), flags=5)]),
        'ethernet_link_handle_zero': wire(protocol=PROTOCOL['eth'], port=TCP_HANDLE_ZERO, calls=[four_regs()]),
        'port_without_pre_exchange': wire(port=NULL_PRE_EXCHANGE, calls=[four_regs()]),
        'port_without_set_exchange': wire(port=NULL_SET_EXCHANGE, calls=[four_regs()]),
        'port_without_read': wire(port=NULL_READ, calls=[four_regs(),
                                                         wire_call(9, 'W', 'UDC', WHOLE, 0, WRITE, count_small(8), 5)]),
        'port_without_write': wire(port=NULL_WRITE, calls=[four_regs(),
                                                           wire_call(9, 'W', 'UDC', WHOLE, 0, WRITE, count_small(8), 5)]),
        'tianhong_port_without_bracket': wire(protocol=PROTOCOL['tianhong'], port=NULL_PRE_EXCHANGE | NULL_SET_EXCHANGE,
                                              calls=[wire_call(1, 'W', '4', WHOLE, 100, WRITE, count_small(3), 7)]),
    },
    'fuzz_internal': {
        'read_every_register': internal(calls=[internal_call(1, a, count=10) for a in (129, 130, 131, 132, 133, 134)]
                                        + [internal_call(0, 135, count=8), internal_call(0, 137, address=6, count=5)]),
        'write_and_send': internal(calls=[internal_call(5, 131, direction=WRITE, count=1, seed=1),
                                          internal_call(1, 133, direction=WRITE, count=4, seed=0x90),
                                          internal_call(3, 135, direction=WRITE, count=8, seed=0x81),
                                          internal_call(3, 136, direction=READ, count=128)],
                                   script=bytes([0, 3, 0, 0xAA, 0xBB, 0xCC, 0, 0, 0])),
        'fault_bits': internal(calls=[internal_call(250, 255, direction=WRITE, count=10, seed=0x85),
                                      internal_call(0, 255, direction=READ, count=256),
                                      internal_call(6, 255, direction=0xF8, count=4)]),
    },
    'fuzz_host': {
        'modicon_bits_in_words': host(2, 1, tag('X', 0, 3, 5, 'MX', 'MW'), bit_count=6, count=6),
        'modicon_double_word': host(2, 1, tag('D', 4, 255, 7, 'MD', 'MW'), bit_count=0, count=2),
        'generic_internal_one_based': host(6, 3, tag('W', 0, 255, 1, 'ErrCnt'), count=8),
        'haiwell_ccv': host(3, 2, tag('W', 0, 255, 5, 'CCV'), count=3),
        'mikom_octal_inputs': host(4, 1, tag('X', 0, 255, 17, 'X'), count=1),
        'mikom_counter_dword': host(4, 1, tag('D', 3, 255, 3, 'C'), count=2),
        'mikom_u3_raw_name': host(0xC0, 256, tag('X', 7, 255, 17, 'U3'), count=1,
                                  rest='MIKOM'.encode('utf-16-le')),
    },
}

for target, seeds in SEEDS.items():
    folder = os.path.join(HERE, 'corpus', target)
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)
