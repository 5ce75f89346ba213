/*
 * Boils a request down to the function, length and leading bytes its answer must show, then tests
 * received bytes against that. Shape_FitsHead does the matching and Shape_Fits builds on it for
 * whole frames; the book searches try entries from index 0 up and stop at the first that fits. The
 * station byte is not compared here, so a match says nothing about it.
 */
#include "rtu/answer_shape.h"

#include "rtu/function_codes.h"

#include <cstring>

namespace {

constexpr int32_t kKeyOffset = 2;       // the shape's bytes start behind station and function
constexpr int32_t kPayloadLengthAt = 3; // the user-defined answer's L
constexpr int32_t kPayloadHead = 4;     // station, function, any, L

} // namespace

AnswerShape Shape_OfRequest(const uint8_t* request, int32_t answerLength)
{
    AnswerShape shape{};
    shape.Function = request[1];
    shape.Length = static_cast<uint16_t>(answerLength);
    const fc::Rule* rule = fc::RuleOf(request[1]);
    if (rule == nullptr) {
        return shape; // a function without a rule: its length alone
    }
    switch (rule->answer) {
    case fc::Answer::ByteCount:
        shape.KeyLength = 1;
        // Station, function and the count byte itself are not counted: a 7-byte answer must
        // announce 4.
        shape.Key[0] = static_cast<uint8_t>(answerLength - 3);
        break;
    case fc::Answer::Echo:
        shape.KeyLength = rule->echoBytes;
        std::memcpy(shape.Key, request + kKeyOffset, rule->echoBytes);
        break;
    case fc::Answer::Payload:
        // 0 marks a length the request cannot tell; Shape_FitsHead then takes it from the frame.
        shape.Length = 0;
        break;
    }
    return shape;
}

bool Shape_FitsHead(const AnswerShape& shape, const uint8_t* frame, int32_t headLength, int32_t& length)
{
    if (headLength < kKeyOffset || frame[1] != shape.Function) {
        return false;
    }
    const int32_t known = headLength - kKeyOffset;
    // A short head is compared only as far as it reaches, so a match may rest on part of the key,
    // or none.
    const int32_t compared = known < shape.KeyLength ? known : shape.KeyLength;
    if (std::memcmp(frame + kKeyOffset, shape.Key, static_cast<size_t>(compared)) != 0) {
        return false;
    }
    if (shape.Length != 0) {
        length = shape.Length;
        return true;
    }
    if (headLength <= kPayloadLengthAt) {
        return false; // its length is not known yet
    }
    // With L = 5 the frame is 9 bytes without CRC.
    length = kPayloadHead + frame[kPayloadLengthAt];
    return true;
}

bool Shape_Fits(const AnswerShape& shape, const uint8_t* frame, int32_t length)
{
    int32_t expected = 0;
    // The last test is needed because Shape_FitsHead accepts a partly seen key: with two key
    // bytes, a frame needs at least 4.
    return Shape_FitsHead(shape, frame, length, expected) && expected == length &&
           length >= kKeyOffset + shape.KeyLength;
}

bool Shape_FitsFunctionAndLength(const AnswerShape& shape, const uint8_t* frame, int32_t length)
{
    // The frame must hold at least two bytes: frame[1] is read before length is looked at.
    if (frame[1] != shape.Function || (shape.Length != 0 && length != shape.Length)) {
        return false;
    }
    const fc::Rule* rule = fc::RuleOf(shape.Function);
    return rule == nullptr || rule->answer != fc::Answer::Echo ? Shape_Fits(shape, frame, length) : true;
}

bool Shape_FitsException(const AnswerShape& shape, uint8_t function)
{
    return function == (shape.Function | fc::kExceptionFlag);
}

int Book_FindFrame(const LateBook& book, const uint8_t* frame, int32_t length)
{
    for (int i = 0; i < book.Count; ++i) {
        if (Shape_Fits(book.Entries[i], frame, length)) {
            return i;
        }
    }
    return -1;
}

int Book_FindHead(const LateBook& book, const uint8_t* frame, int32_t headLength, int32_t& length)
{
    for (int i = 0; i < book.Count; ++i) {
        // length is written only when an entry fits; on -1 it keeps the caller's value.
        if (Shape_FitsHead(book.Entries[i], frame, headLength, length)) {
            return i;
        }
    }
    return -1;
}

int Book_FindException(const LateBook& book, uint8_t function)
{
    for (int i = 0; i < book.Count; ++i) {
        if (Shape_FitsException(book.Entries[i], function)) {
            return i;
        }
    }
    return -1;
}
