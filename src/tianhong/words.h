// Word data on the TianHong bit areas '0' and '1': 16 bits per host word.
#ifndef MBRTU_TIANHONG_WORDS_H
#define MBRTU_TIANHONG_WORDS_H

#include "mbrtu/host_abi.h"

#include <cstdint>

int32_t TH_ReadWords(DriverRecord* record, const PackedAddress& address, uint16_t* values, int32_t count);
int32_t TH_WriteWords(DriverRecord* record, const PackedAddress& address, uint16_t* values, int32_t count);

#endif
