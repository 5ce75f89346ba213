#include "rtu/crc.h"

#include "rtu/crc_tables.h"

namespace {

// One data byte into the two running bytes, kept in whole registers.
inline void Step(uint32_t& first, uint32_t& second, uint8_t byte, const CrcTables& t)
{
    const uint32_t index = first ^ byte;
    first = second ^ t.a[index];
    second = t.b[index];
}


// "first" is the byte sent first, so it ends up in the high half of the value.
// The odd bytes first, then four a turn: a frame's bytes cost their table
// lookups and little else. Inlined into the append and the check, which every
// transaction calls.
__attribute__((always_inline)) inline uint16_t CrcOf(const uint8_t* data, int32_t length)
{
    const CrcTables& t = kCrcTables;
    uint32_t first = 0xFF;
    uint32_t second = 0xFF;
    int32_t i = 0;
    for (const int32_t odd = length > 0 ? length % 4 : 0; i < odd; ++i) {
        Step(first, second, data[i], t);
    }
    for (; i < length; i += 4) {
        Step(first, second, data[i], t);
        Step(first, second, data[i + 1], t);
        Step(first, second, data[i + 2], t);
        Step(first, second, data[i + 3], t);
    }
    return static_cast<uint16_t>(first << 8 | second);
}

} // namespace

uint16_t RTU_CRC16(const uint8_t* data, int32_t length)
{
    return CrcOf(data, length);
}

// A negative length leaves no room that could be meant for the CRC: nothing is
// written there, and nothing checks.
uint16_t RTU_AppendCRC(uint8_t* frame, int32_t length)
{
    const uint16_t crc = CrcOf(frame, length);
    if (length >= 0) {
        frame[length] = static_cast<uint8_t>(crc >> 8);
        frame[length + 1] = static_cast<uint8_t>(crc & 0xFF);
    }
    return crc;
}

int32_t RTU_CheckCRC(const uint8_t* frame, int32_t length)
{
    if (length < 0) {
        return 0;
    }
    const uint16_t crc = CrcOf(frame, length);
    return frame[length] == static_cast<uint8_t>(crc >> 8) && frame[length + 1] == static_cast<uint8_t>(crc & 0xFF)
               ? 1
               : 0;
}
