/*
 * Computes the Modbus CRC a byte at a time from a table built at compile time; AppendCrc and
 * CrcMatches share Crc16 and agree on the byte order.
 */
#include "crc.h"

#include <array>

namespace mbsim {
namespace {

// One 16-bit table indexed by the low byte of the register.
constexpr std::array<uint16_t, 256> MakeTable()
{
    std::array<uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t r = static_cast<uint16_t>(i);
        // Entry 1 becomes 0xA001 on the first shift and 0xC0C1 after the eighth.
        for (int bit = 0; bit < 8; ++bit)
            r = (r & 1) ? static_cast<uint16_t>((r >> 1) ^ 0xA001) : static_cast<uint16_t>(r >> 1);
        table[i] = r;
    }
    return table;
}

constexpr std::array<uint16_t, 256> kTable = MakeTable();

} // namespace

uint16_t Crc16(const uint8_t* data, size_t length)
{
    uint16_t r = 0xFFFF;
    // From the preset, a single 0x00 byte picks entry 0xFF and gives 0x40BF.
    for (size_t i = 0; i < length; ++i)
        r = static_cast<uint16_t>((r >> 8) ^ kTable[(r ^ data[i]) & 0xFF]);
    return r;
}

void AppendCrc(std::vector<uint8_t>& frame)
{
    const uint16_t crc = Crc16(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
}

bool CrcMatches(const uint8_t* frame, size_t length)
{
    // Also keeps length - 2 from wrapping round.
    if (length < 2)
        return false;
    const uint16_t crc = Crc16(frame, length - 2);
    return frame[length - 2] == (crc & 0xFF) && frame[length - 1] == (crc >> 8);
}

} // namespace mbsim
