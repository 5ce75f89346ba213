#include "modbus/packing.h"
// Not built yet.
int32_t Bits_FromBytes(const uint8_t*, uint16_t*, int32_t, int32_t) { return 0; }
int32_t Bits_ToBytes(const uint16_t*, uint8_t*, int32_t, int32_t) { return 0; }
int32_t Bits_FromWords(const uint16_t*, uint16_t*, int32_t, int32_t) { return 0; }
int32_t Bits_ToWords(const uint16_t*, uint16_t*, int32_t, int32_t) { return 0; }
int32_t Regs_FromBytes(uint16_t*, const uint8_t*, int32_t) { return 0; }
int32_t Regs_ToBytes(const uint16_t*, uint8_t*, int32_t) { return 0; }
int32_t RegPairs_ToBytes(uint16_t*, uint8_t*, int32_t) { return 0; }
int32_t StationBits_Read(const uint8_t*, uint8_t, uint16_t*, int32_t) { return 0; }
int32_t StationBits_Write(uint8_t*, uint8_t, const uint16_t*, int32_t) { return 0; }
