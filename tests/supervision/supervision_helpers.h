// Small helpers shared by the supervision tests: a call of the read/write slot
// with a packed address given as one 64-bit value.
#ifndef MBRTU_TESTS_SUPERVISION_HELPERS_H
#define MBRTU_TESTS_SUPERVISION_HELPERS_H

#include "host/packed_address.h"
#include "supervision/dispatcher.h"

#include <cstdint>

namespace test {

inline int32_t ReadWrite(DriverRecord* record, uint64_t packed, int32_t direction, uint16_t* values, int32_t count)
{
    return PLC_ReadWrite(record, static_cast<uint32_t>(packed), static_cast<uint32_t>(packed >> 32), direction, values,
                         count, 0);
}

inline uint64_t Regs(uint8_t station, uint32_t address, uint8_t area = AREA_HOLDING_REGS, uint8_t bit = 255)
{
    return PackedAddress_Make(station, DATA_TYPE_WORD, area, bit, address);
}

inline uint64_t Internal(uint8_t area, uint8_t station, uint32_t index = 0)
{
    return PackedAddress_Make(station, DATA_TYPE_WORD, area, 255, index);
}

} // namespace test

#endif
