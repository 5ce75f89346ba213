// The TianHong variant's read/write: word access to bit areas, registers at
// 2 x address - 128, no station supervision or pacing.
#ifndef MBRTU_TIANHONG_READWRITE_H
#define MBRTU_TIANHONG_READWRITE_H

#include "mbrtu/host_abi.h"

#include <cstdint>

int32_t MBRTU_CALL TH_ReadWrite(DriverRecord* record, uint32_t addressLow, uint32_t addressHigh, int32_t direction,
                                uint16_t* values, int32_t count, int32_t reserved);

#endif
