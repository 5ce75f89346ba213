// One request/answer exchange on the host's port, with resends, purges,
// counters and the station's lamp and fault bit; and the late-answer rule for
// the exchange that talks to the port itself (the user-defined command).
#ifndef MBRTU_RTU_TRANSACT_H
#define MBRTU_RTU_TRANSACT_H

#include "mbrtu/host_abi.h"
#include "status_block/late_book.h"

#include <cstdint>

// The pause before a resend is the record's retry delay, at most this long:
// a delay of 2^31 ms or more would block the host's thread for weeks.
constexpr uint32_t kLongestRetryDelayMs = 60000;

// `request` holds requestLength bytes and has room for the CRC; `answer` (the
// same buffer in every caller) receives answerLength + 2 bytes. Both must fit
// a FrameBuffer: anything larger is refused with 0 before anything is sent.
// On 0 after the station refused the request, answer bytes 0-4 hold its
// exception answer (station, function | 0x80, code, CRC).
int32_t RTU_Transact(DriverRecord* record, uint8_t* request, int32_t requestLength, uint8_t* answer,
                     int32_t answerLength, uint8_t station);

// Before a request of its own (station byte first) whose answer has this
// shape: when the answer could be taken for one the station still owes, a
// settling read goes first, as a transaction of its own. 1 when the request
// may go out, 0 when the station could not be settled.
int32_t RTU_SettleBefore(DriverRecord* record, const uint8_t* request, const AnswerShape& shape);
// After it: the answer came (everything before it is settled), or it may still come.
void RTU_NoteAnswer(DriverRecord* record, uint8_t station, const AnswerShape& shape, bool answered);

#endif
