// The internal registers: the StatusBlock seen as registers by the host.
#ifndef MBRTU_SUPERVISION_INTERNAL_REGS_H
#define MBRTU_SUPERVISION_INTERNAL_REGS_H

#include "mbrtu/host_abi.h"

#include <cstdint>

int32_t InternalReg_Read(DriverRecord* record, const PackedAddress& address, uint16_t* values, int32_t count);
int32_t InternalReg_Write(DriverRecord* record, const PackedAddress& address, const uint16_t* values, int32_t count);

#endif
