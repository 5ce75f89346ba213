#include "rtu/settle.h"

#include "rtu/answer_shape.h"
#include "rtu/function_codes.h"

#include <cstring>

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

// Three sizes: the call's own shape is at most one of them.
constexpr int kCandidates = 3;

struct Candidate {
    uint8_t request[kSettleRequestLength];
    AnswerShape shape;
    int32_t answerLength;
};

Candidate CandidateOf(uint8_t station, uint8_t function, uint8_t addressHigh, uint8_t addressLow, int n)
{
    const uint16_t quantity = Quantity(function, n);
    Candidate c{{station, function, addressHigh, addressLow, static_cast<uint8_t>(quantity >> 8),
                 static_cast<uint8_t>(quantity & 0xFF)},
                {},
                kReadAnswerHead + DataBytes(function, quantity)};
    c.shape = Shape_OfRequest(c.request, c.answerLength);
    return c;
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
    // The smallest size that is not the request's own shape, and rather one
    // the book does not hold: its answer settles the whole book. Any other
    // still settles what was sent before it, and the shapes owed stay few.
    int chosen = -1;
    for (int n = 0; n < kCandidates; ++n) {
        const Candidate c = CandidateOf(request[0], function, high, low, n);
        if (AnswerShape_Equal(c.shape, call)) {
            continue;
        }
        if (chosen < 0) {
            chosen = n;
        }
        if (LateBook_Find(book, c.shape) < 0) {
            chosen = n;
            break;
        }
    }
    const Candidate c = CandidateOf(request[0], function, high, low, chosen);
    std::memcpy(out, c.request, sizeof c.request);
    shape = c.shape;
    answerLength = c.answerLength;
}
