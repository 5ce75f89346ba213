#pragma once
// CRC-16/MODBUS of the simulator, kept apart from the driver's own: the
// simulator is a peer on the wire and shares no code with the master.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace mbsim {

// The CRC register after the bytes (preset 0xFFFF, reflected poly 0xA001).
// Its low byte goes first on the wire.
uint16_t Crc16(const uint8_t* data, size_t length);

// Appends the two CRC bytes, low byte first.
void AppendCrc(std::vector<uint8_t>& frame);

// True when the last two of `length` bytes are the CRC of the ones before.
bool CrcMatches(const uint8_t* frame, size_t length);

} // namespace mbsim
