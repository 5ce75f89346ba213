#include "status_block/ledger.h"

#include "frame/frame.h"
#include "frame/function_codes.h"

#include <cstring>

namespace {

constexpr int32_t kKeyAt = 2;           // the key's bytes start behind station and function
constexpr int32_t kPayloadLengthAt = 3; // the user-defined answer's L
constexpr int32_t kPayloadHead = 4;     // station, function, any, L
constexpr int32_t kLongestFrame = kFrameBufferSize - kCrcSize;
// Before any port timeout was seen; and the least one the horizon counts
// with, so that a port whose Read returns at once still leaves time.
constexpr uint32_t kUnseenPortTimeoutMs = 1000;
constexpr uint32_t kLeastPortTimeoutMs = 50;

// Ticks wrap: a is after b when the difference is positive.
bool After(uint32_t a, uint32_t b)
{
    return static_cast<int32_t>(a - b) > 0;
}

uint32_t Later(uint32_t a, uint32_t b)
{
    return After(a, b) ? a : b;
}

bool IsOwn(uint16_t seq, uint32_t firstOwn)
{
    return firstOwn != kNoSeq && static_cast<uint16_t>(seq - firstOwn) < 0x8000;
}

bool KeyAgrees(const AnswerShape& shape, const uint8_t* frame, int32_t n)
{
    for (int32_t i = 0; i < n; ++i) {
        if (frame[kKeyAt + i] != shape.Key[i]) {
            return false;
        }
    }
    return true;
}

bool IsWriteEcho(const AnswerShape& shape)
{
    const fc::Rule* rule = fc::RuleOf(shape.Function);
    return rule != nullptr && rule->answer == fc::Answer::Echo;
}

bool IsRefusalOf(const AnswerShape& shape, uint8_t function)
{
    return function == (shape.Function | fc::kExceptionFlag);
}

} // namespace

bool Shape_Fits(const AnswerShape& shape, const uint8_t* frame, int32_t length)
{
    if (IsRefusalOf(shape, frame[1])) {
        return length == fc::kExceptionLength;
    }
    if (frame[1] != shape.Function || length < kKeyAt + shape.KeyLength) {
        return false;
    }
    const int32_t expected = shape.Length != 0 ? shape.Length : kPayloadHead + frame[kPayloadLengthAt];
    return length == expected && KeyAgrees(shape, frame, shape.KeyLength);
}

namespace {

// The first headLength bytes could begin a frame of the shape; length is
// then its length without CRC.
bool HeadFits(const AnswerShape& shape, const uint8_t* head, int32_t headLength, int32_t& length)
{
    if (IsRefusalOf(shape, head[1])) {
        length = fc::kExceptionLength;
        return true;
    }
    if (head[1] != shape.Function) {
        return false;
    }
    const int32_t known = headLength - kKeyAt;
    if (!KeyAgrees(shape, head, known < shape.KeyLength ? known : shape.KeyLength)) {
        return false;
    }
    if (shape.Length != 0) {
        length = shape.Length;
        return true;
    }
    if (headLength <= kPayloadLengthAt) {
        return false; // its length is not in yet
    }
    length = kPayloadHead + head[kPayloadLengthAt];
    return true;
}

void DropFirst(Ledger& ledger, int n)
{
    const int left = ledger.Count - n;
    if (left > 0) { // the common case, the one entry of a healthy call, moves nothing
        std::memmove(ledger.Entries, ledger.Entries + n, sizeof(LedgerEntry) * static_cast<size_t>(left));
    }
    ledger.Count = static_cast<uint8_t>(left);
}

// Entries whose chained horizon has passed: the station has finished them,
// answered or not. The first one's horizon starts at the base.
uint8_t Expire(Ledger& ledger, uint32_t now, uint32_t horizonMs)
{
    uint8_t expired = 0;
    while (ledger.Count > 0) {
        const uint32_t due = Later(ledger.Entries[0].SentTick, ledger.BaseTick) + horizonMs;
        if (!After(now, due)) {
            break;
        }
        ledger.BaseTick = due;
        DropFirst(ledger, 1);
        ++expired;
    }
    return expired;
}

uint16_t Enter(Ledger& ledger, const AnswerShape& shape, uint32_t now)
{
    if (ledger.Count == 0) {
        ledger.BaseTick = now;
    }
    LedgerEntry& e = ledger.Entries[ledger.Count++];
    e.Shape = shape;
    e.SentTick = now;
    e.Seq = ledger.NextSeq++;
    return e.Seq;
}

bool IsBitRead(uint8_t function)
{
    const fc::Rule* rule = fc::RuleOf(function);
    return rule != nullptr && rule->bits;
}

// The candidates' sizes: one element, then answers one data byte longer
// each (registers two bytes apiece, bits eight to a byte). The call and every
// entry rule out one each at most, so these always leave one.
constexpr int kSettlingSizes = kLedgerEntries + 2;

SettlingRead CandidateOf(uint8_t station, uint8_t function, uint16_t address, int n)
{
    const bool bits = IsBitRead(function);
    const uint16_t quantity = static_cast<uint16_t>(bits ? 1 + 8 * n : 1 + n);
    // Within the 65536 elements a station has.
    const uint32_t room = 0x10000u - quantity;
    const uint16_t first = address > room ? static_cast<uint16_t>(room) : address;
    SettlingRead c{{station, function, static_cast<uint8_t>(first >> 8), static_cast<uint8_t>(first & 0xFF),
                    static_cast<uint8_t>(quantity >> 8), static_cast<uint8_t>(quantity & 0xFF)},
                   {},
                   3 + (bits ? (quantity + 7) / 8 : 2 * quantity)};
    c.Shape = Shape_OfRequest(c.Request, c.AnswerLength);
    return c;
}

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
        shape.Key[0] = static_cast<uint8_t>(answerLength - 3);
        break;
    case fc::Answer::Echo:
        shape.KeyLength = rule->fields;
        std::memcpy(shape.Key, request + kKeyAt, rule->fields);
        break;
    case fc::Answer::Payload:
        shape.Length = 0;
        break;
    }
    return shape;
}

bool Shape_Equal(const AnswerShape& a, const AnswerShape& b)
{
    if (a.Function != b.Function || a.Length != b.Length || a.KeyLength != b.KeyLength) {
        return false;
    }
    return std::memcmp(a.Key, b.Key, a.KeyLength) == 0;
}

uint32_t Ledger_HorizonMs(uint32_t portTimeoutMs)
{
    const uint32_t t = portTimeoutMs == 0                    ? kUnseenPortTimeoutMs
                       : portTimeoutMs < kLeastPortTimeoutMs ? kLeastPortTimeoutMs
                                                             : portTimeoutMs;
    return kAnswerHorizonTimeouts * t;
}

bool Ledger_Owes(const Ledger& ledger, const AnswerShape& shape, uint32_t firstOwn)
{
    for (int i = 0; i < ledger.Count; ++i) {
        const LedgerEntry& e = ledger.Entries[i];
        if (!IsOwn(e.Seq, firstOwn) && Shape_Equal(e.Shape, shape)) {
            return true;
        }
    }
    return false;
}

bool Ledger_OwesBefore(const Ledger& ledger, uint32_t firstOwn)
{
    return ledger.Count != 0 && !IsOwn(ledger.Entries[0].Seq, firstOwn);
}

bool Ledger_MaySend(const Ledger& ledger, const AnswerShape& shape, uint32_t firstOwn)
{
    return ledger.Count < kLedgerEntries && !Ledger_Owes(ledger, shape, firstOwn);
}

Decision Ledger_BeforeSend(Ledger& ledger, const AnswerShape& shape, uint32_t firstOwn, uint32_t now,
                           uint32_t portTimeoutMs, Sender sender)
{
    Decision d{Plan::Go, 0, 0};
    if (ledger.Count != 0) {
        d.expired = Expire(ledger, now, Ledger_HorizonMs(portTimeoutMs));
        if (sender == Sender::Broadcast) {
            // Outside the model: no station answers station 0, so nothing
            // it owes is worth a settling read or a held call.
            if (ledger.Count == kLedgerEntries) {
                DropFirst(ledger, 1);
            }
        } else if (ledger.Count == kLedgerEntries) {
            d.plan = Plan::Hold;
            return d;
        } else if (sender == Sender::Request && !Ledger_MaySend(ledger, shape, firstOwn)) {
            d.plan = Plan::Settle;
            return d;
        }
    }
    d.seq = Enter(ledger, shape, now);
    return d;
}

Owner Ledger_OnFrame(Ledger& ledger, const uint8_t* frame, int32_t length, uint32_t firstOwn)
{
    for (int i = 0; i < ledger.Count; ++i) {
        if (Shape_Fits(ledger.Entries[i].Shape, frame, length)) {
            const bool own = IsOwn(ledger.Entries[i].Seq, firstOwn);
            DropFirst(ledger, i + 1);
            ledger.HeardSince = 1;
            return own ? Owner::Own : Owner::Late;
        }
    }
    for (int i = 0; i < ledger.Count; ++i) {
        const AnswerShape& s = ledger.Entries[i].Shape;
        if (IsOwn(ledger.Entries[i].Seq, firstOwn) && IsWriteEcho(s) && frame[1] == s.Function && length == s.Length) {
            return Owner::Loose;
        }
    }
    return Owner::Nobody;
}

void Ledger_AfterAttempt(Ledger& ledger, uint16_t seq, bool sent, uint32_t now)
{
    if (ledger.HeardSince != 0) {
        ledger.HeardSince = 0;
        ledger.BaseTick = now; // the station was busy until the frame at the latest
    }
    if (sent) {
        return;
    }
    for (int i = 0; i < ledger.Count; ++i) {
        if (ledger.Entries[i].Seq == seq) {
            std::memmove(ledger.Entries + i, ledger.Entries + i + 1,
                         sizeof(LedgerEntry) * static_cast<size_t>(ledger.Count - i - 1));
            --ledger.Count;
            return;
        }
    }
}

int32_t Ledger_FrameLength(const Ledger& ledger, const uint8_t* head, int32_t headLength, int32_t expected)
{
    for (int i = 0; i < ledger.Count; ++i) {
        int32_t length = 0;
        if (HeadFits(ledger.Entries[i].Shape, head, headLength, length)) {
            return length <= kLongestFrame ? length : expected;
        }
    }
    return expected;
}

bool Ledger_SettlingRead(const Ledger& ledger, const uint8_t* request, const AnswerShape& call, SettlingRead& out)
{
    const fc::Rule* rule = fc::RuleOf(request[1]);
    const uint8_t function = rule != nullptr ? rule->settlingRead : fc::kReadHoldingRegs;
    // The user-defined command has no address: the station's first register.
    const bool addressed = rule != nullptr && rule->answer != fc::Answer::Payload;
    const uint16_t address = addressed ? static_cast<uint16_t>(request[2] << 8 | request[3]) : 0;
    for (int n = 0; n < kSettlingSizes; ++n) {
        const SettlingRead c = CandidateOf(request[0], function, address, n);
        if (!Shape_Equal(c.Shape, call) && !Ledger_Owes(ledger, c.Shape, kNoSeq)) {
            out = c;
            return true;
        }
    }
    return false;
}
