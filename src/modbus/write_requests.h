// Modbus write requests for one chunk. Each takes the record and the chunk's
// packed address and returns 1 or 0.
#ifndef MBRTU_MODBUS_WRITE_REQUESTS_H
#define MBRTU_MODBUS_WRITE_REQUESTS_H

#include "mbrtu/host_abi.h"

#include <cstdint>

int32_t MB_WriteCoil(DriverRecord* record, const PackedAddress& address, uint16_t value);
int32_t MB_WriteReg(DriverRecord* record, const PackedAddress& address, uint16_t value);
int32_t MB_WriteCoils(DriverRecord* record, const PackedAddress& address, const uint16_t* values, int32_t count);
int32_t MB_WriteRegs(DriverRecord* record, const PackedAddress& address, const uint16_t* values, int32_t count);
int32_t MB_WriteRegPairs(DriverRecord* record, const PackedAddress& address, uint16_t* values, int32_t count);
// Function 22 on the register at the address: the station keeps the bits
// set in andMask and puts orMask's into the others. `unknown` tells a
// failure that was the station's exception 01: it does not know 22.
int32_t MB_MaskWriteReg(DriverRecord* record, const PackedAddress& address, uint16_t andMask, uint16_t orMask,
                        bool& unknown);

#endif
