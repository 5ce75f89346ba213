#pragma once
// Frames for the simulator's tests, written as hex text; the CRC here is
// computed bit by bit, not with the simulator's table.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace mbsim_test {

using Bytes = std::vector<uint8_t>;

inline Bytes Hex(const std::string& text)
{
    Bytes bytes;
    std::istringstream in(text);
    std::string word;
    while (in >> word)
        bytes.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
    return bytes;
}

inline Bytes WithCrc(Bytes frame)
{
    uint16_t crc = 0xFFFF;
    for (uint8_t b : frame) {
        crc ^= b;
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    }
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

inline Bytes Framed(const std::string& hex)
{
    return WithCrc(Hex(hex));
}

inline std::string ToHex(const Bytes& bytes)
{
    std::string text;
    char buf[4];
    for (uint8_t b : bytes) {
        snprintf(buf, sizeof buf, "%s%02X", text.empty() ? "" : " ", b);
        text += buf;
    }
    return text;
}

} // namespace mbsim_test
