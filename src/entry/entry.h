// The entry slots that belong to the host interface itself.
#ifndef MBRTU_ENTRY_ENTRY_H
#define MBRTU_ENTRY_ENTRY_H

#include "mbrtu/host_abi.h"

int32_t MBRTU_CALL PLC_Exit(DriverRecord* record, int32_t reserved);
// Default open and close: the link is the host's business; they only check the record.
int32_t MBRTU_CALL PLC_Open(DriverRecord* record, int32_t reserved1, int32_t reserved2);
int32_t MBRTU_CALL PLC_Close(DriverRecord* record, int32_t reserved1, int32_t reserved2);

#endif
