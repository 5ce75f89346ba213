#include "rtu/crc.h"

#include "rtu/crc_tables.h"

#include <cstring>

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the CRC loads four frame bytes as one word");

namespace {

// The CRC register, reflected: its low byte is the CRC byte sent first.
// The odd bytes (one, then two), then four a turn, each turn four lookups; a
// whole frame, CRC included, leaves the register at 0. Inlined into the
// append and the check, which every transaction calls.
__attribute__((always_inline)) inline uint32_t CrcRegister(const uint8_t* data, int32_t length)
{
    const CrcTables& t = kCrcTables;
    uint32_t crc = 0xFFFF;
    int32_t i = 0;
    const int32_t odd = length > 0 ? length % 4 : 0;
    if ((odd & 1) != 0) {
        crc = crc >> 8 ^ t.slice[0][(crc ^ data[0]) & 0xFF];
        i = 1;
    }
    if ((odd & 2) != 0) { // two bytes, two lookups
        const uint32_t x = crc ^ (static_cast<uint32_t>(data[i]) | static_cast<uint32_t>(data[i + 1]) << 8);
        crc = static_cast<uint32_t>(t.slice[1][x & 0xFF]) ^ t.slice[0][x >> 8];
        i += 2;
    }
    for (; i < length; i += 4) {
        uint32_t word; // the four bytes in one load, the first in the low byte
        std::memcpy(&word, data + i, sizeof word);
        const uint32_t x = crc ^ word;
        crc = static_cast<uint32_t>(t.slice[3][x & 0xFF]) ^ t.slice[2][x >> 8 & 0xFF] ^ t.slice[1][x >> 16 & 0xFF] ^
              t.slice[0][x >> 24];
    }
    return crc;
}

// "first" (the register's low byte) into the high half of the value.
uint16_t ValueOf(uint32_t crc)
{
    return static_cast<uint16_t>((crc & 0xFF) << 8 | crc >> 8);
}

} // namespace

// A negative length leaves no room that could be meant for the CRC: nothing is
// written there, and nothing checks.
uint16_t RTU_AppendCRC(uint8_t* frame, int32_t length)
{
    const uint16_t crc = ValueOf(CrcRegister(frame, length));
    if (length >= 0) {
        frame[length] = static_cast<uint8_t>(crc >> 8);
        frame[length + 1] = static_cast<uint8_t>(crc & 0xFF);
    }
    return crc;
}

int32_t RTU_CheckCRC(const uint8_t* frame, int32_t length)
{
    if (length < 0 || length > INT32_MAX - 2) {
        return 0;
    }
    return CrcRegister(frame, length + 2) == 0 ? 1 : 0;
}
