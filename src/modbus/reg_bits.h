// Bits inside registers, written as the station's "BitWr" says: by default
// read the covered registers, change only the run's bits, write the
// registers back; or function 22, which the station applies itself, so that
// a change it makes in between is not written over. Returns 1 or 0.
#ifndef MBRTU_MODBUS_REG_BITS_H
#define MBRTU_MODBUS_REG_BITS_H

#include "mbrtu/host_abi.h"

#include <cstdint>

int32_t MB_WriteRegBits(DriverRecord* record, const PackedAddress& address, const uint16_t* values, int32_t count);

#endif
