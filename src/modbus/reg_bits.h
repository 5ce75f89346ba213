// Bits inside registers: read the covered registers, change only the run's
// bits, write the registers back. Returns 1 or 0.
#ifndef MBRTU_MODBUS_REG_BITS_H
#define MBRTU_MODBUS_REG_BITS_H

#include "mbrtu/host_abi.h"

#include <cstdint>

int32_t MB_WriteRegBits(DriverRecord* record, const PackedAddress& address, const uint16_t* values, int32_t count);

#endif
