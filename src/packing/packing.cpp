#include "packing/packing.h"

#include <cstddef>
#include <cstring>

namespace {

// Every run follows one rule, whatever the start bit: element i is bit
// (start + i) mod width of unit (start + i) div width, walked unit by unit
// without a division per element. A negative start bit
// would point before the first unit and is refused.
template <typename Unit, int Width>
int32_t ReadRun(const Unit* units, uint16_t* elements, int32_t count, int32_t startBit)
{
    if (startBit < 0) {
        return 0;
    }
    const Unit* unit = units + startBit / Width;
    int32_t bit = startBit % Width;
    for (int32_t i = 0; i < count; ++i) {
        elements[i] = static_cast<uint16_t>((*unit >> bit) & 1u);
        if (++bit == Width) {
            bit = 0;
            ++unit;
        }
    }
    return 1;
}

// Touches only the bits of the run; the rest of each unit keeps its value.
template <typename Unit, int Width>
int32_t WriteRun(const uint16_t* elements, Unit* units, int32_t count, int32_t startBit)
{
    if (startBit < 0) {
        return 0;
    }
    Unit* unit = units + startBit / Width;
    int32_t bit = startBit % Width;
    for (int32_t i = 0; i < count; ++i) {
        const Unit mask = static_cast<Unit>(1u << bit);
        *unit = static_cast<Unit>(elements[i] != 0 ? *unit | mask : *unit & ~mask);
        if (++bit == Width) {
            bit = 0;
            ++unit;
        }
    }
    return 1;
}

void PutWord(uint8_t* bytes, uint16_t value)
{
    bytes[0] = static_cast<uint8_t>(value >> 8);
    bytes[1] = static_cast<uint8_t>(value);
}

constexpr int32_t kStations = 256;

// Runs of station bits stop at station 255, the last bit of the bitmap.
int32_t StationsFrom(uint8_t station, int32_t count)
{
    const int32_t room = kStations - station;
    return count < room ? count : room;
}

} // namespace

int32_t Bits_FromBytes(const uint8_t* source, uint16_t* destination, int32_t count, int32_t startBit)
{
    return ReadRun<uint8_t, 8>(source, destination, count, startBit);
}

int32_t Bits_ToBytes(const uint16_t* source, uint8_t* destination, int32_t count, int32_t startBit)
{
    return WriteRun<uint8_t, 8>(source, destination, count, startBit);
}

int32_t Bits_FromWords(const uint16_t* source, uint16_t* destination, int32_t count, int32_t startBit)
{
    return ReadRun<uint16_t, 16>(source, destination, count, startBit);
}

int32_t Bits_ToWords(const uint16_t* source, uint16_t* destination, int32_t count, int32_t startBit)
{
    return WriteRun<uint16_t, 16>(source, destination, count, startBit);
}

// Two registers a step: their four bytes loaded at once, swapped end for end
// and turned by half a word, are the two elements as the host keeps them
// (both targets are little-endian).
int32_t Regs_FromBytes(uint16_t* destination, const uint8_t* source, int32_t count)
{
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "elements are stored low byte first");
    int32_t i = 0;
    for (; i + 1 < count; i += 2) {
        uint32_t pair;
        std::memcpy(&pair, source + 2 * i, sizeof(pair));
        pair = __builtin_bswap32(pair);
        pair = pair << 16 | pair >> 16;
        std::memcpy(destination + i, &pair, sizeof(pair));
    }
    if (i < count) {
        destination[i] = static_cast<uint16_t>(source[2 * i] << 8 | source[2 * i + 1]);
    }
    return 1;
}

int32_t Regs_ToBytes(const uint16_t* source, uint8_t* destination, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        PutWord(destination + 2 * i, source[i]);
    }
    return 1;
}

int32_t RegPairs_ToBytes(uint16_t* source, uint8_t* destination, int32_t count)
{
    // k + 1 < count: a trailing half pair is neither read nor written.
    for (int32_t k = 0; k + 1 < count; k += 2) {
        if (source[k] & 0x8000u) {
            source[k + 1] = 0xFFFF; // sign fill of a negative 16-bit low word
        }
        PutWord(destination + 2 * k, source[k + 1]);
        PutWord(destination + 2 * k + 2, source[k]);
    }
    return 1;
}

int32_t StationBits_Read(const uint8_t* bitmap, uint8_t station, uint16_t* destination, int32_t count)
{
    if (bitmap == nullptr) {
        return 0;
    }
    return Bits_FromBytes(bitmap + station / 8, destination, StationsFrom(station, count), station % 8);
}

int32_t StationBits_Write(uint8_t* bitmap, uint8_t station, const uint16_t* source, int32_t count)
{
    if (bitmap == nullptr) {
        return 0;
    }
    return Bits_ToBytes(source, bitmap + station / 8, StationsFrom(station, count), station % 8);
}
