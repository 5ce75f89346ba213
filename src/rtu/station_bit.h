// The station fault bitmap's writer for one station.
#ifndef MBRTU_RTU_STATION_BIT_H
#define MBRTU_RTU_STATION_BIT_H

#include <cstdint>

// Sets (value nonzero) or clears the station's bit; 0 when bitmap is null.
// The one-bit case of StationBits_Write (bit s % 8 of byte s / 8), without the
// run loop: it is written at the end of every transaction.
inline int32_t StationBit_Set(uint8_t* bitmap, uint8_t station, uint16_t value)
{
    if (bitmap == nullptr) {
        return 0;
    }
    const uint8_t mask = static_cast<uint8_t>(1u << (station % 8));
    uint8_t& byte = bitmap[station / 8];
    byte = value != 0 ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
    return 1;
}

#endif
