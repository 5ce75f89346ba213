// The short exchange that settles a station's late answers before a request
// whose answer could be taken for one of them: a one-element read of what the
// request reads or writes, shaped unlike the request's answer and unlike every
// answer the station still owes. Once its answer is in, the station has
// answered everything sent before it.
#ifndef MBRTU_RTU_SETTLE_H
#define MBRTU_RTU_SETTLE_H

#include "status_block/late_book.h"

#include <cstdint>

constexpr int32_t kSettleRequestLength = 6; // without CRC

// Writes the settling read into out (room for kSettleRequestLength + 2) for a
// request (station, function, its fields) whose answer has shape call, and
// gives its answer's shape and length without CRC.
void Settle_BuildRequest(const uint8_t* request, const AnswerShape& call, const LateBook& book, uint8_t* out,
                         AnswerShape& shape, int32_t& answerLength);

#endif
