// One request/answer exchange on the host's port, with resends, purges,
// counters and the station's lamp and fault bit; and the user-defined
// command's exchange, which has none of those. Both keep every answer with
// its request through the station's ledger (status_block/ledger.h).
#ifndef MBRTU_RTU_TRANSACT_H
#define MBRTU_RTU_TRANSACT_H

#include "mbrtu/host_abi.h"

#include <cstdint>

// The pause after a failed attempt is the record's retry delay, at most this
// long: a delay of 2^31 ms or more would block the host's thread for weeks.
constexpr uint32_t kLongestRetryDelayMs = 60000;

// `request` holds requestLength bytes and has room for the CRC; `answer` (the
// same buffer in every caller) receives answerLength + 2 bytes. Both must fit
// a FrameBuffer: anything larger is refused with 0 before anything is sent.
// A call that fails on an exception answer leaves that answer at the start of
// `answer` (station, function | 0x80, code, CRC), so that the function layer
// can tell a function the station does not know.
int32_t RTU_Transact(DriverRecord* record, uint8_t* request, int32_t requestLength, uint8_t* answer,
                     int32_t answerLength, uint8_t station);

// The host's own command (station byte first, frameLength bytes with its
// CRC), whose answer tells its length in its head: no hunt, resend, purge,
// pause, counter, lamp or fault bit, and its Reads pass no ConnSection. A
// settling read (an exchange like RTU_Transact's) goes first when the
// station owes an answer like it. 1 when its own answer came, whole and
// checked, into answer (room for a FrameBuffer).
int32_t RTU_SendCommand(DriverRecord* record, const uint8_t* request, int32_t frameLength, uint8_t* answer);

#endif
