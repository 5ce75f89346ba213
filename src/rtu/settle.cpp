#include "rtu/settle.h"

#include "rtu/answer_shape.h"
#include "rtu/function_codes.h"

namespace {

constexpr int32_t kReadAnswerHead = 3; // station, function, byte count

bool IsBitRead(uint8_t function)
{
    return function == fc::kReadCoils || function == fc::kReadInputs;
}

// The n-th quantity to try: 1 element first, then answers one data byte
// longer each (registers two bytes apiece, bits eight to a byte).
uint16_t Quantity(uint8_t function, int n)
{
    return static_cast<uint16_t>(IsBitRead(function) ? 1 + 8 * n : 1 + n);
}

int32_t DataBytes(uint8_t function, uint16_t quantity)
{
    return IsBitRead(function) ? (quantity + 7) / 8 : 2 * quantity;
}

void PutRead(uint8_t* out, uint8_t station, uint8_t function, uint8_t addressHigh, uint8_t addressLow,
             uint16_t quantity)
{
    out[0] = station;
    out[1] = function;
    out[2] = addressHigh;
    out[3] = addressLow;
    out[4] = static_cast<uint8_t>(quantity >> 8);
    out[5] = static_cast<uint8_t>(quantity & 0xFF);
}

} // namespace

void Settle_BuildRequest(const uint8_t* request, const AnswerShape& call, const LateBook& book, uint8_t* out,
                         AnswerShape& shape, int32_t& answerLength)
{
    const fc::Rule* rule = fc::RuleOf(request[1]);
    const uint8_t function = rule != nullptr ? rule->settlingRead : fc::kReadHoldingRegs;
    // The user-defined command has no address: the station's first register.
    const bool addressed = rule != nullptr && rule->answer != fc::Answer::Payload;
    const uint8_t high = addressed ? request[2] : 0;
    const uint8_t low = addressed ? request[3] : 0;
    // The book and the call exclude at most kLateBookEntries + 1 shapes.
    for (int n = 0;; ++n) {
        const uint16_t quantity = Quantity(function, n);
        PutRead(out, request[0], function, high, low, quantity);
        answerLength = kReadAnswerHead + DataBytes(function, quantity);
        shape = Shape_OfRequest(out, answerLength);
        if (n > kLateBookEntries || (!AnswerShape_Equal(shape, call) && LateBook_Find(book, shape) < 0)) {
            return;
        }
    }
}
