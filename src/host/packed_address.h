// The PackedAddress as it crosses the boundary: one u64 from the parsers, two
// u32 halves into the read/write slot.
#ifndef MBRTU_HOST_PACKED_ADDRESS_H
#define MBRTU_HOST_PACKED_ADDRESS_H

#include "mbrtu/host_abi.h"

#include <cstdint>

inline bool PackedAddress_IsInvalid(uint32_t low, uint32_t high)
{
    return low == PACKED_HALF_INVALID && high == PACKED_HALF_INVALID;
}

inline PackedAddress PackedAddress_FromHalves(uint32_t low, uint32_t high)
{
    PackedAddress a;
    a.Station = static_cast<uint8_t>(low);
    a.DataType = static_cast<uint8_t>(low >> 8);
    a.Area = static_cast<uint8_t>(low >> 16);
    a.Bit = static_cast<uint8_t>(low >> 24);
    a.Address = high;
    return a;
}

inline uint64_t PackedAddress_Make(uint8_t station, uint8_t dataType, uint8_t area, uint8_t bit, uint32_t address)
{
    const uint32_t low = static_cast<uint32_t>(station) | static_cast<uint32_t>(dataType) << 8 |
                         static_cast<uint32_t>(area) << 16 | static_cast<uint32_t>(bit) << 24;
    return static_cast<uint64_t>(address) << 32 | low;
}

inline bool IsWordDataType(uint8_t dataType)
{
    return dataType == DATA_TYPE_WORD || dataType == DATA_TYPE_DWORD || dataType == DATA_TYPE_BYTE;
}

inline bool IsAcceptedDataType(uint8_t dataType)
{
    return dataType == DATA_TYPE_BITS || IsWordDataType(dataType);
}

#endif
