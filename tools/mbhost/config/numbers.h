// Numbers as the user types them: decimal or 0x hex (a leading 0 is not octal).
#pragma once

#include <cstdint>
#include <string>

namespace mbhost {

bool ParseInteger(const std::string& text, int64_t low, int64_t high, int64_t& out);
// -32768..65535 for register values (negatives as two's complement).
bool ParseValue(const std::string& text, uint16_t& out);
// 0..255.
bool ParseByte(const std::string& text, uint8_t& out);
// A finite decimal number, as strtod reads it ("1.5", "-2e3").
bool ParseReal(const std::string& text, double& out);

} // namespace mbhost
