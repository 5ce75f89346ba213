#include "rtu/transact.h"

// Station s is bit s % 8, least significant first, of byte s / 8.
int32_t StationBit_Set(uint8_t* bitmap, uint8_t station, uint16_t value)
{
    if (bitmap == nullptr) {
        return 0;
    }
    const uint8_t mask = static_cast<uint8_t>(1u << (station % 8));
    uint8_t& byte = bitmap[station / 8];
    byte = value != 0 ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
    return 1;
}
