#pragma once
// The values of a --set: plain 16-bit numbers, or typed ones that fill
// registers as a device stores them (float, 32-bit integers, text).
#include <cstdint>
#include <string>
#include <vector>

namespace mbsim {

// "V[,V...]" (each 0-65535, decimal or 0x hex), or "TYPE[/ORDER]:V[,V...]"
// with TYPE u16, s16, u32, s32, float, u64, s64 (or int64) or double, as
// mbhost's --format names them, and for the 32- and 64-bit types ORDER
// ABCD (the most significant register first, the default), CDAB (the least
// first), BADC or DCBA (each register's bytes swapped); or "string:TEXT",
// two characters a register, the first in the high byte, an odd length
// padded with a zero byte. The registers in order; throws ConfigError naming
// the bad value.
std::vector<uint32_t> ParseValues(const std::string& text, bool bits);

// A whole number within [min, max], negative ones too: "-5", "12", "0x7F";
// wider than ParseNumber's long, which has 32 bits on i386. Throws
// ConfigError naming `what`.
long long ParseWide(const std::string& text, long long min, long long max, const std::string& what);

} // namespace mbsim
