// The generic register-name parser (plain Modbus, one-based names, TianHong, Ethernet).
#ifndef MBRTU_ADDRESS_GENERIC_H
#define MBRTU_ADDRESS_GENERIC_H

#include "mbrtu/host_abi.h"

uint64_t MBRTU_CALL Addr_ParseGeneric(DriverRecord* record, TagAddress* tag);

#endif
