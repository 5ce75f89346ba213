#include "config/numbers.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace mbhost {

bool ParseInteger(const std::string& text, int64_t low, int64_t high, int64_t& out)
{
    // Decimal or 0x hex; a leading 0 is not octal.
    std::size_t digits = (!text.empty() && text[0] == '-') ? 1 : 0;
    bool hex = text.size() > digits + 2 && text[digits] == '0' && (text[digits + 1] == 'x' || text[digits + 1] == 'X');
    if (text.size() <= digits) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || *end != '\0' || v < low || v > high) {
        return false;
    }
    out = v;
    return true;
}

bool ParseValue(const std::string& text, uint16_t& out)
{
    int64_t v = 0;
    if (!ParseInteger(text, -32768, 65535, v)) {
        return false;
    }
    out = static_cast<uint16_t>(v & 0xFFFF);
    return true;
}

bool ParseByte(const std::string& text, uint8_t& out)
{
    int64_t v = 0;
    if (!ParseInteger(text, 0, 255, v)) {
        return false;
    }
    out = static_cast<uint8_t>(v);
    return true;
}

bool ParseReal(const std::string& text, double& out)
{
    if (text.empty()) {
        return false;
    }
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(v)) {
        return false;
    }
    out = v;
    return true;
}

} // namespace mbhost
