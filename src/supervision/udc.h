// The user-defined command 0x6C: one exchange of its own (no resends, purges,
// counters or lamps), which keeps to the station's ledger as every exchange.
#ifndef MBRTU_SUPERVISION_UDC_H
#define MBRTU_SUPERVISION_UDC_H

#include "mbrtu/host_abi.h"

#include <cstdint>

int32_t UDC_Send(DriverRecord* record, const PackedAddress& address);

#endif
