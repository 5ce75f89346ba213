// The TianHong register requests at an explicit first wire register.
#ifndef MBRTU_TIANHONG_REGS_H
#define MBRTU_TIANHONG_REGS_H

#include "mbrtu/host_abi.h"

#include <cstdint>

int32_t TH_ReadRegsAt(DriverRecord* record, const PackedAddress& address, uint16_t wireRegister, uint16_t* values,
                      int32_t count);
int32_t TH_WriteRegsAt(DriverRecord* record, const PackedAddress& address, uint16_t wireRegister,
                       const uint16_t* values, int32_t count);
int32_t TH_WriteRegAt(DriverRecord* record, const PackedAddress& address, uint16_t wireRegister, uint16_t value);

#endif
