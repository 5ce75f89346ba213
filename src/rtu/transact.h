// One request/answer exchange on the host's port, with resends, purges,
// counters and the station's lamp and fault bit.
#ifndef MBRTU_RTU_TRANSACT_H
#define MBRTU_RTU_TRANSACT_H

#include "mbrtu/host_abi.h"

#include <cstdint>

// Number of one-byte reads for the station-byte hunt (10-bit characters, +20 %).
int32_t RTU_FirstByteTries(int32_t windowMs, int32_t baud);
// 1 when the station byte was found among the first tries bytes; stored in out[0].
int32_t RTU_WaitStationByte(DriverRecord* record, uint8_t* out, uint8_t station);
// Sets (value nonzero) or clears the station's bit; 0 when bitmap is null.
// Station s is bit s % 8, least significant first, of byte s / 8.
inline int32_t StationBit_Set(uint8_t* bitmap, uint8_t station, uint16_t value)
{
    if (bitmap == nullptr) {
        return 0;
    }
    const uint8_t mask = static_cast<uint8_t>(1u << (station % 8));
    uint8_t& byte = bitmap[station / 8];
    byte = value != 0 ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
    return 1;
}
// `request` holds requestLength bytes and has room for the CRC; `answer` (the
// same buffer in every caller) receives answerLength + 2 bytes. Both must fit
// a FrameBuffer: anything larger is refused with 0 before anything is sent.
int32_t RTU_Transact(DriverRecord* record, uint8_t* request, int32_t requestLength, uint8_t* answer,
                     int32_t answerLength, uint8_t station);

#endif
