#include "rtu/crc.h"

#include "rtu/crc_tables.h"

namespace {

// One data byte into the two running bytes.
inline void Step(uint8_t& first, uint8_t& second, uint8_t byte)
{
    const uint8_t index = static_cast<uint8_t>(first ^ byte);
    first = static_cast<uint8_t>(second ^ kCrcTableA[index]);
    second = kCrcTableB[index];
}

} // namespace

// "first" is the byte sent first, so it ends up in the high half of the value.
// Two bytes a turn: a frame's bytes cost their table lookups and little else.
uint16_t RTU_CRC16(const uint8_t* data, int32_t length)
{
    uint8_t first = 0xFF;
    uint8_t second = 0xFF;
    const uint8_t* const end = data + (length > 0 ? length : 0);
    const uint8_t* at = data;
    for (; end - at >= 2; at += 2) {
        Step(first, second, at[0]);
        Step(first, second, at[1]);
    }
    if (at != end) {
        Step(first, second, at[0]);
    }
    return static_cast<uint16_t>((first << 8) | second);
}

// A negative length leaves no room that could be meant for the CRC: nothing is
// written there, and nothing checks.
uint16_t RTU_AppendCRC(uint8_t* frame, int32_t length)
{
    const uint16_t crc = RTU_CRC16(frame, length);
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
    const uint16_t crc = RTU_CRC16(frame, length);
    return frame[length] == static_cast<uint8_t>(crc >> 8) && frame[length + 1] == static_cast<uint8_t>(crc & 0xFF)
               ? 1
               : 0;
}
