#include "rtu/crc.h"

#include "rtu/crc_tables.h"

// "first" is the byte sent first, so it ends up in the high half of the value.
uint16_t RTU_CRC16(const uint8_t* data, int32_t length)
{
    uint8_t first = 0xFF;
    uint8_t second = 0xFF;
    for (int32_t i = 0; i < length; ++i) {
        const uint8_t index = static_cast<uint8_t>(first ^ data[i]);
        first = static_cast<uint8_t>(second ^ kCrcTableA[index]);
        second = kCrcTableB[index];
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
