// Modbus read and write requests for one chunk. Each takes the record and the
// chunk's packed address and returns 1 or 0.
#ifndef MBRTU_MODBUS_REQUESTS_H
#define MBRTU_MODBUS_REQUESTS_H

#include "mbrtu/host_abi.h"

#include <cstdint>

// Largest counts a single request carries (the frame buffer's capacity).
constexpr int32_t kMaxBitsPerRequest = 2040;
constexpr int32_t kMaxRegsPerRequest = 127;
constexpr int32_t kMaxPairRegsPerRequest = 126;

int32_t MB_Read(DriverRecord* record, const PackedAddress& address, uint16_t* values, int32_t count);
int32_t MB_ReadBits(DriverRecord* record, const PackedAddress& address, uint16_t* values, int32_t count);
int32_t MB_ReadRegs(DriverRecord* record, const PackedAddress& address, uint16_t* values, int32_t count);

// Area 'X' changes the host's values: sign fill and pair swap.
int32_t MB_Write(DriverRecord* record, const PackedAddress& address, uint16_t* values, int32_t count);
int32_t MB_WriteCoil(DriverRecord* record, const PackedAddress& address, uint16_t value);
int32_t MB_WriteReg(DriverRecord* record, const PackedAddress& address, uint16_t value);
int32_t MB_WriteCoils(DriverRecord* record, const PackedAddress& address, const uint16_t* values, int32_t count);
int32_t MB_WriteRegs(DriverRecord* record, const PackedAddress& address, const uint16_t* values, int32_t count);
int32_t MB_WriteRegPairs(DriverRecord* record, const PackedAddress& address, uint16_t* values, int32_t count);
int32_t MB_WriteRegBits(DriverRecord* record, const PackedAddress& address, const uint16_t* values, int32_t count);

#endif
