#pragma once
// Bytes as the log shows them: "01 03 02 12 34".
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace mbsim {

inline std::string Hex(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char buf[4];
    for (uint8_t b : bytes) {
        std::snprintf(buf, sizeof buf, "%s%02X", text.empty() ? "" : " ", b);
        text += buf;
    }
    return text;
}

} // namespace mbsim
