// Modbus read requests for one chunk. Each takes the record and the chunk's
// packed address and returns 1 or 0.
#ifndef MBRTU_MODBUS_READ_REQUESTS_H
#define MBRTU_MODBUS_READ_REQUESTS_H

#include "mbrtu/host_abi.h"

#include <cstdint>

// MB_Read picks the request by the area rule.
int32_t MB_Read(DriverRecord* record, const PackedAddress& address, uint16_t* values, int32_t count);
int32_t MB_ReadBits(DriverRecord* record, const PackedAddress& address, uint16_t* values, int32_t count);
int32_t MB_ReadRegs(DriverRecord* record, const PackedAddress& address, uint16_t* values, int32_t count);

#endif
