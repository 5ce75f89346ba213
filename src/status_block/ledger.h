// What each station still owes: every request on the wire that no frame has
// answered yet, oldest first.
//
// RTU frames carry no transaction id. The driver relies on what holds for
// every station it serves (the station model): a station answers the
// requests it received in order, each at most once, and each within
// kAnswerHorizonTimeouts port timeouts of starting on it (when it received it,
// or when it finished the one before). Under that model one rule keeps every
// answer with its request:
//
//   A frame is the answer of the oldest entry it fits. Every entry before
//   that one can no longer be answered (its answer came or never will), so
//   they leave the ledger with it.
//
// A call takes a frame as its own only when the oldest entry the frame fits
// is one of the call's own attempts: then the station sent it in answer to
// one of them, since every entry behind the call's first attempt is the
// call's. A frame that fits an older entry is that entry's late answer.
// Before a request whose answer could fit an older entry, a settling read
// goes first: a read shaped unlike every entry, so that its answer can only
// be its own, and proves that the station has answered everything before it.
//
// An entry leaves only when a frame is attributed to it or to a later entry,
// when its request never went out, or once it is older than the horizon
// (chained: an entry's horizon starts when the one before it had to be done).
// The ledger holds kLedgerEntries per station; while it is full, nothing more
// goes out to the station (the engine listens for what it owes instead). Any answer of the newest entry (the request's own
// or a settling read's) makes room again: it settles every entry before it. Station 0 is outside the model (no station
// answers a broadcast): its requests never wait for a settling read, and a
// full ledger forgets its oldest entry.
#ifndef MBRTU_STATUS_BLOCK_LEDGER_H
#define MBRTU_STATUS_BLOCK_LEDGER_H

#include <cstdint>

// What an answer looks like: its function, its length without CRC (0: a
// payload whose byte 3 gives its length), and the bytes from byte 2 on that
// it must carry (a read's byte count, a write's echo of address and field).
// Every answer shape can also come as a refusal: function | 0x80, a code.
constexpr int kShapeKeyBytes = 6;
struct AnswerShape {
    uint8_t Function;
    uint8_t KeyLength;
    uint16_t Length;
    uint8_t Key[kShapeKeyBytes];
};

struct LedgerEntry {
    AnswerShape Shape;
    uint32_t SentTick; // GetTickCount when its attempt began
    uint16_t Seq;      // in sending order, per station, wrapping
};

constexpr int kLedgerEntries = 8;
struct Ledger {
    LedgerEntry Entries[kLedgerEntries]; // oldest first
    // Since when the station may be busy with the oldest entry: when it was
    // last shown to have answered everything before it.
    uint32_t BaseTick;
    uint16_t NextSeq;
    uint8_t Count;
    uint8_t HeardSince; // a frame was attributed during the attempt under way
};

// The answer to request (station, function, its fields), answerLength bytes
// without CRC.
AnswerShape Shape_OfRequest(const uint8_t* request, int32_t answerLength);
bool Shape_Equal(const AnswerShape& a, const AnswerShape& b);
// A whole frame (CRC checked) of length bytes without CRC that a request
// of this shape could have drawn: its answer or its refusal.
bool Shape_Fits(const AnswerShape& shape, const uint8_t* frame, int32_t length);

// How long a station may take, in port timeouts: what the horizon allows for
// one request. The port timeout is the link's, as the engine has seen it (0:
// not seen yet).
constexpr uint32_t kAnswerHorizonTimeouts = 16;
uint32_t Ledger_HorizonMs(uint32_t portTimeoutMs);

// 1. Before a send. Takes entries past the horizon as lost, then decides.
//    firstOwn: the Seq of the exchange's first attempt, for a resend (its
//    own attempts owe an answer of its own shape); kNoSeq for a first send.
constexpr uint32_t kNoSeq = 0x10000;
enum class Plan : uint8_t {
    Go,     // entered: the request may go out
    Settle, // an entry could answer like it: a settling read first
    Hold    // the ledger is full: nothing goes out
};
enum class Sender : uint8_t {
    Request,
    SettlingRead, // its shape is unlike every entry's
    Broadcast     // station 0
};
struct Decision {
    Plan plan;
    uint16_t seq;    // with Go: the new entry
    uint8_t expired; // entries taken as lost
};
Decision Ledger_BeforeSend(Ledger& ledger, const AnswerShape& shape, uint32_t firstOwn, uint32_t now,
                           uint32_t portTimeoutMs, Sender sender);

// 2. On each whole frame with a good CRC, of length bytes without CRC.
enum class Owner : uint8_t {
    Own,   // the oldest entry it fits is an attempt of the exchange (Seq from firstOwn on)
    Late,  // it is an older entry's: dropped
    Loose, // a write's answer of the exchange's function and length whose echo fits no entry: the caller's to refuse
    Nobody // no request on the wire can have produced it
};
Owner Ledger_OnFrame(Ledger& ledger, const uint8_t* frame, int32_t length, uint32_t firstOwn);

// 3. At the end of an attempt: whether its request went out at all, and the
//    tick (a frame attributed during it starts the horizon of what is left).
void Ledger_AfterAttempt(Ledger& ledger, uint16_t seq, bool sent, uint32_t now);

// Whether an entry other than the exchange's own could answer like shape.
bool Ledger_Owes(const Ledger& ledger, const AnswerShape& shape, uint32_t firstOwn);
// Whether an entry older than the exchange's first attempt is owed.
bool Ledger_OwesBefore(const Ledger& ledger, uint32_t firstOwn);
// Whether a request of this shape may go out without a settling read first:
// nothing owed answers like it, and the ledger has room for it.
bool Ledger_MaySend(const Ledger& ledger, const AnswerShape& shape, uint32_t firstOwn);

// The length without CRC of the frame whose first headLength bytes (station
// byte included) are in head: what the oldest entry they could begin
// announces, or `expected` when none could.
int32_t Ledger_FrameLength(const Ledger& ledger, const uint8_t* head, int32_t headLength, int32_t expected);

// The settling read before request (station, function, its fields), whose
// answer has shape call: a one-element read of what the request reads or
// writes (the first register for the user-defined command), of a size whose
// answer is unlike call and every entry. False when no size is (the
// candidates outnumber the entries, so it does not happen).
constexpr int32_t kSettlingReadLength = 6; // without CRC
struct SettlingRead {
    uint8_t Request[kSettlingReadLength];
    AnswerShape Shape;
    int32_t AnswerLength;
};
bool Ledger_SettlingRead(const Ledger& ledger, const uint8_t* request, const AnswerShape& call, SettlingRead& out);

#endif
