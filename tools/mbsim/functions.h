#pragma once
// The Modbus functions a station answers: one row per function code.
#include <cstdint>
#include <vector>

#include "station.h"

namespace mbsim {

// Per-request quantity limits.
struct Limits {
    uint16_t read_bits, read_regs, write_coils, write_regs;
};
// The Modbus application protocol's limits.
constexpr Limits kStrictLimits{2000, 125, 1968, 123};
// What still fits one 256-byte RTU frame (a one-byte byte count).
constexpr Limits kLenientLimits{2040, 127, 2040, 127};

enum ExceptionCode : uint8_t {
    kIllegalFunction = 1,
    kIllegalAddress = 2,
    kIllegalValue = 3
};

// Carries out a request (without CRC) on the station and returns the answer
// without CRC: the normal answer or an exception answer.
std::vector<uint8_t> Execute(Station& station, const std::vector<uint8_t>& request, const Limits& limits);

// Whether a function changes data, and so is carried out when broadcast.
bool IsWriteFunction(uint8_t function);

// The addresses a request (without CRC) reaches: from `first`, `count` of
// them (one for 05, 06 and 22). False for a function without addresses
// (0x6C, unknown codes) or a request too short to hold them.
bool RequestAddresses(const std::vector<uint8_t>& request, uint32_t& first, uint32_t& count);
// The request's first address, or -1 when it has none.
int32_t FirstAddress(const std::vector<uint8_t>& request);

} // namespace mbsim
