/*
 * Gives each request a body that returns 0, the same result as a failed exchange, without sending
 * anything or touching the values. The same functions are defined in read_requests.cpp, write.cpp,
 * write_requests.cpp and reg_bits.cpp, so a program can link either this set or those, not both.
 */
#include "modbus/requests.h"
// Not built yet: every request fails.
int32_t MB_Read(DriverRecord*, const PackedAddress&, uint16_t*, int32_t) { return 0; }
int32_t MB_ReadBits(DriverRecord*, const PackedAddress&, uint16_t*, int32_t) { return 0; }
int32_t MB_ReadRegs(DriverRecord*, const PackedAddress&, uint16_t*, int32_t) { return 0; }
int32_t MB_Write(DriverRecord*, const PackedAddress&, uint16_t*, int32_t) { return 0; }
int32_t MB_WriteCoil(DriverRecord*, const PackedAddress&, uint16_t) { return 0; }
int32_t MB_WriteReg(DriverRecord*, const PackedAddress&, uint16_t) { return 0; }
int32_t MB_WriteCoils(DriverRecord*, const PackedAddress&, const uint16_t*, int32_t) { return 0; }
int32_t MB_WriteRegs(DriverRecord*, const PackedAddress&, const uint16_t*, int32_t) { return 0; }
int32_t MB_WriteRegPairs(DriverRecord*, const PackedAddress&, uint16_t*, int32_t) { return 0; }
int32_t MB_WriteRegBits(DriverRecord*, const PackedAddress&, const uint16_t*, int32_t) { return 0; }
