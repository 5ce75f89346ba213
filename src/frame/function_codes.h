// The Modbus functions the driver sends, named once, and what their answers
// carry beyond station, function and CRC: enough to tell a frame's length
// from its first bytes, and which read answers for a request's data.
#ifndef MBRTU_FRAME_FUNCTION_CODES_H
#define MBRTU_FRAME_FUNCTION_CODES_H

#include <cstdint>

namespace fc {

constexpr uint8_t kReadCoils = 0x01;
constexpr uint8_t kReadInputs = 0x02;
constexpr uint8_t kReadHoldingRegs = 0x03;
constexpr uint8_t kReadInputRegs = 0x04;
constexpr uint8_t kWriteCoil = 0x05;
constexpr uint8_t kWriteReg = 0x06;
constexpr uint8_t kWriteCoils = 0x0F;
constexpr uint8_t kWriteRegs = 0x10;
// Mask write register: the station sets the register to (value AND andMask)
// OR (orMask AND NOT andMask). Its answer is the whole request: address, AND
// mask, OR mask (8 bytes before the CRC, where 05, 06, 15 and 16 answer 6).
constexpr uint8_t kMaskWriteReg = 0x16;
constexpr uint8_t kUserDefined = 0x6C;

// A station's refusal: the function with this bit set, then a code.
constexpr uint8_t kExceptionFlag = 0x80;
constexpr int32_t kExceptionLength = 3; // station, function | 0x80, code
// The code of a station that does not know the function.
constexpr uint8_t kIllegalFunction = 0x01;

// Every answer holds at least this much before its CRC: an exception's.
constexpr int32_t kShortestAnswer = kExceptionLength;
// How many of a frame's first bytes tell its length: station, function and
// the two bytes behind them (a read's byte count, a payload's length).
constexpr int32_t kLengthHead = 4;

enum class Answer : uint8_t {
    ByteCount, // byte 2 counts the data behind it (the reads)
    Echo,      // bytes 2 on repeat `fields` bytes of the request (the writes)
    Payload    // byte 3 counts the payload behind it (the user-defined command)
};

struct Rule {
    uint8_t function;
    Answer answer;
    uint8_t fields; // Echo: the bytes of the request the answer repeats
    // The read whose one-element answer proves that a station has answered
    // everything sent before it: a read of what the request reads or writes.
    uint8_t settlingRead;
    // A read of bits: its quantity counts bits, eight to a byte of answer.
    bool bits;
};

constexpr Rule kRules[] = {
    {kReadCoils, Answer::ByteCount, 0, kReadCoils, true},
    {kReadInputs, Answer::ByteCount, 0, kReadInputs, true},
    {kReadHoldingRegs, Answer::ByteCount, 0, kReadHoldingRegs, false},
    {kReadInputRegs, Answer::ByteCount, 0, kReadInputRegs, false},
    {kWriteCoil, Answer::Echo, 4, kReadCoils, false},          // address, value
    {kWriteReg, Answer::Echo, 4, kReadHoldingRegs, false},     // address, value
    {kWriteCoils, Answer::Echo, 4, kReadCoils, false},         // address, quantity
    {kWriteRegs, Answer::Echo, 4, kReadHoldingRegs, false},    // address, quantity
    {kMaskWriteReg, Answer::Echo, 6, kReadHoldingRegs, false}, // address, AND mask, OR mask
    {kUserDefined, Answer::Payload, 0, kReadHoldingRegs, false},
};

// Each function's row of kRules, or none: one look-up per frame instead of a search.
struct RuleIndex {
    int8_t row[256];
};

constexpr RuleIndex MakeRuleIndex()
{
    RuleIndex index{};
    for (int f = 0; f < 256; ++f) {
        index.row[f] = -1;
    }
    for (int i = 0; i < static_cast<int>(sizeof(kRules) / sizeof(kRules[0])); ++i) {
        index.row[kRules[i].function] = static_cast<int8_t>(i);
    }
    return index;
}

inline constexpr RuleIndex kRuleIndex = MakeRuleIndex();

// The rule of a function, or null for one the driver never sends.
constexpr const Rule* RuleOf(uint8_t function)
{
    const int8_t row = kRuleIndex.row[function];
    return row < 0 ? nullptr : &kRules[row];
}

constexpr bool IsException(uint8_t function)
{
    return (function & kExceptionFlag) != 0;
}

// The length without CRC that a frame announces in its first kLengthHead
// bytes, or 0 when its function has no rule here.
constexpr int32_t AnnouncedLength(const uint8_t* head)
{
    if (IsException(head[1])) {
        return kExceptionLength;
    }
    const Rule* rule = RuleOf(head[1]);
    if (rule == nullptr) {
        return 0;
    }
    switch (rule->answer) {
    case Answer::ByteCount:
        return 3 + head[2];
    case Answer::Echo:
        return 2 + rule->fields;
    case Answer::Payload:
        return 4 + head[3];
    }
    return 0;
}

} // namespace fc

#endif
