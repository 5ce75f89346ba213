// The Modbus functions the driver sends, named once, and what their answers
// carry beyond station, function and CRC.
#ifndef MBRTU_RTU_FUNCTION_CODES_H
#define MBRTU_RTU_FUNCTION_CODES_H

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
constexpr uint8_t kMaskWriteReg = 0x16;
constexpr uint8_t kUserDefined = 0x6C;

// A station's refusal: the function with this bit set, then a code.
constexpr uint8_t kExceptionFlag = 0x80;

enum class Answer : uint8_t {
    ByteCount, // byte 2 counts the data behind it (the reads)
    Echo,      // bytes 2 on repeat echoBytes bytes of the request (the writes)
    Payload    // byte 3 counts the payload behind it (the user-defined command)
};

struct Rule {
    uint8_t function;
    Answer answer;
    uint8_t echoBytes;
    // The read whose answer settles a station's late answers before a request
    // of this function: a read of what the request reads or writes.
    uint8_t settlingRead;
};

constexpr Rule kRules[] = {
    {kReadCoils, Answer::ByteCount, 0, kReadCoils},
    {kReadInputs, Answer::ByteCount, 0, kReadInputs},
    {kReadHoldingRegs, Answer::ByteCount, 0, kReadHoldingRegs},
    {kReadInputRegs, Answer::ByteCount, 0, kReadInputRegs},
    {kWriteCoil, Answer::Echo, 4, kReadCoils},          // address, value
    {kWriteReg, Answer::Echo, 4, kReadHoldingRegs},     // address, value
    {kWriteCoils, Answer::Echo, 4, kReadCoils},         // address, quantity
    {kWriteRegs, Answer::Echo, 4, kReadHoldingRegs},    // address, quantity
    {kMaskWriteReg, Answer::Echo, 6, kReadHoldingRegs}, // address, AND mask, OR mask
    {kUserDefined, Answer::Payload, 0, kReadHoldingRegs},
};

// The rule of a function, or null for one the driver never sends.
constexpr const Rule* RuleOf(uint8_t function)
{
    for (const Rule& rule : kRules) {
        if (rule.function == function) {
            return &rule;
        }
    }
    return nullptr;
}

constexpr bool AnswerCountsItsBytes(uint8_t function)
{
    const Rule* rule = RuleOf(function);
    return rule != nullptr && rule->answer == Answer::ByteCount;
}

} // namespace fc

#endif
