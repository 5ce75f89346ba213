// One read/write call as the fuzz input describes it, in a fixed number of
// bytes: most values land on what the driver distinguishes (every area code
// and data type it knows, bit 255, small and chunk-sized counts), a few are
// taken raw.
#ifndef MBRTU_FUZZ_CALL_PARAMS_H
#define MBRTU_FUZZ_CALL_PARAMS_H

#include "host/packed_address.h"
#include "mbrtu/host_abi.h"
#include "support/fuzz_input.h"

#include <climits>
#include <cstddef>
#include <cstdint>

namespace fuzz {

constexpr uint8_t kAreas[] = {
    '0', '1', '2', '3', '4', '5', '6', 'F', 'G', 'X', 0,   'W', 128, 129, 130, 131,
    132, 133, 134, 135, 135, 135, 136, 137, 138, 139, 200, 254, 255, 255, 'X', '4',
};
constexpr size_t kAreaCount = sizeof(kAreas) / sizeof(kAreas[0]);
constexpr uint8_t kDataTypes[] = {'X', 'W', 'D', 'B', 'X', 'W', 0xFF};
constexpr size_t kDataTypeCount = sizeof(kDataTypes) / sizeof(kDataTypes[0]);
constexpr int32_t kOddCounts[] = {0, -1, -2, INT_MIN, 2040, 2041, 127, 128, 254, 5000};

constexpr size_t kCallBytes = 12;

struct CallParams {
    PackedAddress address{};
    int32_t direction = 0;
    int32_t count = 0;
    uint8_t valueSeed = 0;
    bool invalidAddress = false; // both halves all ones
    bool nullValues = false;

    uint32_t Low() const
    {
        return invalidAddress ? PACKED_HALF_INVALID
                              : static_cast<uint32_t>(PackedAddress_Make(address.Station, address.DataType,
                                                                         address.Area, address.Bit, 0));
    }
    uint32_t High() const { return invalidAddress ? PACKED_HALF_INVALID : address.Address; }
};

inline CallParams ReadCall(FuzzInput& in)
{
    CallParams c;
    c.address.Station = in.Byte();
    const uint8_t type = in.Byte();
    c.address.DataType = type < 0xF0 ? kDataTypes[type % kDataTypeCount] : type;
    const uint8_t area = in.Byte();
    c.address.Area = area < 0xE0 ? kAreas[area % kAreaCount] : static_cast<uint8_t>(area + 0x20);
    const uint8_t bit = in.Byte();
    c.address.Bit = bit < 0x80 ? static_cast<uint8_t>(bit % 16) : (bit < 0xE0 ? PACKED_BIT_NONE : bit);
    const uint32_t address = in.U32();
    c.address.Address = (address & 0x80000000u) != 0 ? address : address % 70000u;
    const uint8_t direction = in.Byte();
    c.direction = direction < 0xF0 ? direction % 2 : static_cast<int32_t>(direction) - 0xF0 - 2;
    const uint16_t count = in.U16();
    if (count < 0xE000) {
        c.count = count % 300;
    } else if (count < 0xF000) {
        c.count = count % 5200;
    } else {
        c.count = kOddCounts[count % (sizeof(kOddCounts) / sizeof(kOddCounts[0]))];
    }
    const uint8_t flags = in.Byte();
    c.valueSeed = flags;
    c.invalidAddress = (flags & 0xF0) == 0xF0;
    c.nullValues = (flags & 0xF0) == 0xE0;
    return c;
}

// Values a host writes: a seeded sequence with zeros, ones and all-ones mixed in.
inline uint16_t WriteValue(uint8_t seed, size_t i)
{
    const uint32_t x = (static_cast<uint32_t>(seed) + 1u) * 2654435761u + static_cast<uint32_t>(i) * 40503u;
    switch ((x >> 13) % 4) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 2:
        return 0xFFFF;
    default:
        return static_cast<uint16_t>(x >> 7);
    }
}

inline bool IsInternalArea(uint8_t area)
{
    return area >= AREA_INTERNAL_FIRST && area <= AREA_INTERNAL_LAST;
}

} // namespace fuzz

#endif
