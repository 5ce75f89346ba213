// MB_Write: one chunk's write, the request picked by the area rule, the bit
// number and the count. Returns 1 or 0.
#ifndef MBRTU_MODBUS_WRITE_H
#define MBRTU_MODBUS_WRITE_H

#include "mbrtu/host_abi.h"

#include <cstdint>

// Area 'X' changes the host's values: sign fill and pair swap.
int32_t MB_Write(DriverRecord* record, const PackedAddress& address, uint16_t* values, int32_t count);

#endif
