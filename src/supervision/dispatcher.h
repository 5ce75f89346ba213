// PLC_ReadWrite, entry slot 3 of every variant but TianHong: supervision,
// exchange bracket, chunking and pacing around the function layer.
#ifndef MBRTU_SUPERVISION_DISPATCHER_H
#define MBRTU_SUPERVISION_DISPATCHER_H

#include "mbrtu/host_abi.h"

#include <cstdint>

int32_t MBRTU_CALL PLC_ReadWrite(DriverRecord* record, uint32_t addressLow, uint32_t addressHigh, int32_t direction,
                                 uint16_t* values, int32_t count, int32_t reserved);

#endif
