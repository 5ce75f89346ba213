// The Haiwell and MIKOM register maps.
#ifndef MBRTU_ADDRESS_HAIWELL_MIKOM_H
#define MBRTU_ADDRESS_HAIWELL_MIKOM_H

#include "mbrtu/host_abi.h"

uint64_t MBRTU_CALL Addr_ParseHaiwell(DriverRecord* record, TagAddress* tag);
uint64_t MBRTU_CALL Addr_ParseMikom(DriverRecord* record, TagAddress* tag);

#endif
