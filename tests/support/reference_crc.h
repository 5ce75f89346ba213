// CRC-16/MODBUS computed bit by bit, independently of the driver's tables:
// the stations of the tests, the fuzz targets and the benchmarks frame their
// answers with it.
#ifndef MBRTU_TESTS_SUPPORT_REFERENCE_CRC_H
#define MBRTU_TESTS_SUPPORT_REFERENCE_CRC_H

#include <cstddef>
#include <cstdint>

namespace test {

// The CRC register; its low byte goes on the wire first.
inline uint16_t ReferenceCrc(const uint8_t* bytes, size_t size)
{
    uint16_t crc = 0xFFFF;
    for (size_t at = 0; at < size; ++at) {
        crc ^= bytes[at];
        for (int i = 0; i < 8; ++i) {
            crc = (crc & 1) != 0 ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
        }
    }
    return crc;
}

} // namespace test

#endif
