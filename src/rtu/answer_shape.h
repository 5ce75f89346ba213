// The shape of the answer a request expects, and the frames that fit one:
// how the engine tells a late answer from the answer it waits for.
#ifndef MBRTU_RTU_ANSWER_SHAPE_H
#define MBRTU_RTU_ANSWER_SHAPE_H

#include "status_block/late_book.h"

#include <cstdint>

// The answer to request (station, function, then its fields), answerLength
// bytes long without CRC: a read's byte count, a write's echo; any length for
// the user-defined command.
AnswerShape Shape_OfRequest(const uint8_t* request, int32_t answerLength);

// A whole frame of length bytes without CRC (the CRC checked already) that
// could be an answer of this shape.
bool Shape_Fits(const AnswerShape& shape, const uint8_t* frame, int32_t length);
// The same, but for a write's echo: function, length and a read's byte count.
bool Shape_FitsFunctionAndLength(const AnswerShape& shape, const uint8_t* frame, int32_t length);
// The first headLength bytes of a frame (station byte included) agree with
// the shape; when they do, length is how long the frame is without CRC.
bool Shape_FitsHead(const AnswerShape& shape, const uint8_t* frame, int32_t headLength, int32_t& length);
// An exception (station, function | 0x80, code) could refuse a request of this shape.
bool Shape_FitsException(const AnswerShape& shape, uint8_t function);

// The oldest entry of the book a whole frame fits, or -1.
int Book_FindFrame(const LateBook& book, const uint8_t* frame, int32_t length);
// The oldest entry whose frames begin like these bytes (length as above), or -1.
int Book_FindHead(const LateBook& book, const uint8_t* frame, int32_t headLength, int32_t& length);
// The oldest entry an exception of this function could refuse, or -1.
int Book_FindException(const LateBook& book, uint8_t function);

#endif
