// One request/answer exchange on the host's port, with resends, purges,
// counters and the station's lamp and fault bit.
#ifndef MBRTU_RTU_TRANSACT_H
#define MBRTU_RTU_TRANSACT_H

#include "mbrtu/host_abi.h"

#include <cstdint>

// `request` holds requestLength bytes and has room for the CRC; `answer` (the
// same buffer in every caller) receives answerLength + 2 bytes. Both must fit
// a FrameBuffer: anything larger is refused with 0 before anything is sent.
// A call that fails on an exception answer leaves that answer at the start of
// `answer` (station, function | 0x80, code, CRC), so that the function layer
// can tell a function the station does not know.
int32_t RTU_Transact(DriverRecord* record, uint8_t* request, int32_t requestLength, uint8_t* answer,
                     int32_t answerLength, uint8_t station);

#endif
