// The hunt for the answering station's byte at the start of an answer.
#ifndef MBRTU_RTU_HUNT_H
#define MBRTU_RTU_HUNT_H

#include "mbrtu/host_abi.h"

#include <cstdint>

struct StatusBlock;

// Number of one-byte reads for the station-byte hunt (10-bit characters, +20 %).
int32_t RTU_FirstByteTries(int32_t windowMs, int32_t baud);
// 1 when the station byte was found among the first tries bytes, within the
// hunt's window of line time from the first foreign byte; stored in out[0]. The caller has checked record, its status block, its port's Read and
// out (the exchange, once per call).
int32_t RTU_HuntStationByte(DriverRecord* record, StatusBlock* status, PortObject* port, uint8_t* out, uint8_t station);

#endif
