// The ledger's rules on their own: entries in sending order, a frame given to
// the oldest entry it fits, the horizon, a full ledger, the length a head
// announces and the settling read. The ledger is shown as the names of the
// requests whose answers it still owes, oldest first ("A B A").
#include "status_block/ledger.h"
#include "support/fake_port.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using test::Bytes;

// Requests of station 1, without CRC, and the answer each draws.
struct Named {
    const char* name;
    Bytes request;
    int32_t answerLength;
    AnswerShape Shape() const { return Shape_OfRequest(request.data(), answerLength); }
};

const Named kA{"A", {0x01, 0x03, 0x00, 0xC8, 0x00, 0x01}, 5};       // 4:200, one register: 01 03 02 ..
const Named kB{"B", {0x01, 0x03, 0x00, 0x00, 0x00, 0x02}, 7};       // 4:0, two registers: 01 03 04 ..
const Named kC{"C", {0x01, 0x03, 0x00, 0x64, 0x00, 0x02}, 7};       // 4:100, two: the same shape as B
const Named kW{"W", {0x01, 0x06, 0x00, 0x05, 0x12, 0x34}, 6};       // 06 echoes address and value
const Named kM{"M", {0x01, 0x10, 0x00, 0x05, 0x00, 0x02, 0x04}, 6}; // 16 echoes address and quantity
const Named kU{"U", {0x01, 0x6C, 1, 2, 3, 4, 5, 6, 7}, 0};          // 0x6C: the head tells the length
const Named* const kNames[] = {&kA, &kB, &kW, &kM, &kU};

// C answers as B does: an entry of that shape shows as "B".
std::string Render(const Ledger& ledger)
{
    std::string out;
    for (int i = 0; i < ledger.Count; ++i) {
        std::string name = "?";
        for (const Named* n : kNames) {
            if (Shape_Equal(ledger.Entries[i].Shape, n->Shape())) {
                name = n->name;
            }
        }
        out += (out.empty() ? "" : " ") + name;
    }
    return out;
}

constexpr uint32_t kPortTimeout = 100;
constexpr uint32_t kHorizon = 16 * kPortTimeout;

// Enters requests in order, one tick apart from `from`; the Seq of each. A
// request right behind one of its shape is its resend: only an exchange's
// own attempts stand side by side in a ledger with one shape.
std::vector<uint16_t> Send(Ledger& ledger, const std::vector<const Named*>& requests, uint32_t from = 0)
{
    std::vector<uint16_t> seqs;
    uint32_t now = from;
    uint32_t firstOwn = kNoSeq;
    for (size_t i = 0; i < requests.size(); ++i) {
        const Named* r = requests[i];
        const bool resend = i > 0 && Shape_Equal(requests[i - 1]->Shape(), r->Shape());
        firstOwn = resend ? firstOwn : kNoSeq;
        const Decision d = Ledger_BeforeSend(ledger, r->Shape(), firstOwn, now++, kPortTimeout, Sender::Request);
        EXPECT_EQ(d.plan, Plan::Go) << r->name;
        seqs.push_back(d.seq);
        firstOwn = resend ? firstOwn : d.seq;
        Ledger_AfterAttempt(ledger, d.seq, true, now);
    }
    return seqs;
}

// A frame with its CRC stripped off again: what the ledger sees.
struct Frame {
    Bytes bytes;
    int32_t Length() const { return static_cast<int32_t>(bytes.size()); }
};
const Frame kAnswerA{{0x01, 0x03, 0x02, 0x00, 0x07}};
const Frame kAnswerB{{0x01, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02}};
const Frame kRefused03{{0x01, 0x83, 0x02}};
const Frame kEchoW{{0x01, 0x06, 0x00, 0x05, 0x12, 0x34}};
const Frame kOtherEchoW{{0x01, 0x06, 0x00, 0x05, 0x12, 0x35}};
const Frame kEchoM{{0x01, 0x10, 0x00, 0x05, 0x00, 0x02}};
const Frame kAnswerU{{0x01, 0x6C, 0x00, 0x02, 0xAA, 0xBB}};
const Frame kAnswer04{{0x01, 0x04, 0x02, 0x00, 0x07}};

struct FrameCase {
    const char* name;
    std::vector<const Named*> sent;
    int ownFrom; // index in `sent` of the exchange's first attempt; -1: none of them
    Frame frame;
    Owner owner;
    std::string left;
};

const FrameCase kFrameCases[] = {
    // Attempts of one shape stay apart, in order: a frame settles the oldest
    // of them and what was sent before it, never a request sent after it.
    {"the oldest of two attempts", {&kA, &kB, &kB}, -1, kAnswerB, Owner::Late, "B"},
    {"everything before the entry it fits", {&kA, &kB, &kW}, -1, kAnswerB, Owner::Late, "W"},
    {"the exchange's own attempt, behind older ones", {&kA, &kB}, 1, kAnswerB, Owner::Own, ""},
    {"an older entry's answer while the exchange waits", {&kB, &kW, &kA}, 2, kAnswerB, Owner::Late, "W A"},
    {"the first of two own attempts; the resend stays owed", {&kA, &kB, &kB}, 1, kAnswerB, Owner::Own, "B"},
    // A refusal carries only its function: the oldest entry of it is refused.
    {"a refusal goes to the oldest entry of its function", {&kW, &kB, &kA}, 2, kRefused03, Owner::Late, "A"},
    {"a refusal of the exchange's own function, nothing older", {&kW, &kA}, 1, kRefused03, Owner::Own, ""},
    {"a write's echo fits its address and value", {&kW, &kM}, -1, kEchoW, Owner::Late, "M"},
    {"another value's echo fits no entry", {&kW}, -1, kOtherEchoW, Owner::Nobody, "W"},
    {"another value's echo to the exchange's own write: the caller's to refuse",
     {&kW},
     0,
     kOtherEchoW,
     Owner::Loose,
     "W"},
    {"16 echoes address and quantity", {&kA, &kM}, 1, kEchoM, Owner::Own, ""},
    {"a payload of any length fits 0x6C", {&kU, &kA}, 1, kAnswerU, Owner::Late, "A"},
    {"a function nobody sent", {&kA, &kB}, 0, kAnswer04, Owner::Nobody, "A B"},
    {"nothing owed", {}, -1, kAnswerA, Owner::Nobody, ""},
};

TEST(Ledger, AFrameIsTheAnswerOfTheOldestEntryItFits)
{
    for (const FrameCase& c : kFrameCases) {
        SCOPED_TRACE(c.name);
        Ledger ledger{};
        const std::vector<uint16_t> seqs = Send(ledger, c.sent, 100);
        const uint32_t firstOwn = c.ownFrom < 0 ? kNoSeq : seqs[static_cast<size_t>(c.ownFrom)];
        EXPECT_EQ(Ledger_OnFrame(ledger, c.frame.bytes.data(), c.frame.Length(), firstOwn), c.owner);
        EXPECT_EQ(Render(ledger), c.left);
    }
}

struct PlanCase {
    const char* name;
    std::vector<const Named*> owed;
    const Named* request;
    bool resend; // the exchange's own first attempt is the last one owed
    Plan plan;
    std::string left;
};

const PlanCase kPlanCases[] = {
    {"nothing owed: it goes", {}, &kA, false, Plan::Go, "A"},
    {"owed of other shapes: it goes", {&kA, &kW}, &kB, false, Plan::Go, "A W B"},
    {"an owed answer of its shape: a settling read first", {&kA, &kB, &kW}, &kC, false, Plan::Settle, "A B W"},
    {"its own earlier attempt is no reason to settle", {&kA, &kB}, &kB, true, Plan::Go, "A B B"},
    {"the same write owed: settle", {&kW}, &kW, false, Plan::Settle, "W"},
    {"0x6C owed: every 0x6C answer looks alike", {&kU}, &kU, false, Plan::Settle, "U"},
    {"the last entry free: it goes, and its answer makes room",
     {&kA, &kA, &kA, &kA, &kA, &kA, &kA},
     &kW,
     false,
     Plan::Go,
     "A A A A A A A W"},
    {"full: nothing goes", {&kA, &kA, &kA, &kA, &kA, &kA, &kA, &kA}, &kW, false, Plan::Hold, "A A A A A A A A"},
};

TEST(Ledger, BeforeASendItGoesSettlesFirstOrHolds)
{
    for (const PlanCase& c : kPlanCases) {
        SCOPED_TRACE(c.name);
        Ledger ledger{};
        const std::vector<uint16_t> seqs = Send(ledger, c.owed);
        const uint32_t firstOwn = c.resend ? seqs.back() : kNoSeq;
        const Decision d = Ledger_BeforeSend(ledger, c.request->Shape(), firstOwn, 50, kPortTimeout, Sender::Request);
        EXPECT_EQ(d.plan, c.plan);
        EXPECT_EQ(d.expired, 0);
        EXPECT_EQ(Render(ledger), c.left);
    }
}

// No station answers station 0: a full ledger forgets its oldest entry, and
// nothing owed holds a broadcast back.
TEST(Ledger, ABroadcastIsNeverHeldNorSettled)
{
    Ledger ledger{};
    Send(ledger, {&kW, &kA, &kA, &kA, &kA, &kA, &kA, &kA});
    const Decision d = Ledger_BeforeSend(ledger, kW.Shape(), kNoSeq, 50, kPortTimeout, Sender::Broadcast);
    EXPECT_EQ(d.plan, Plan::Go);
    EXPECT_EQ(Render(ledger), "A A A A A A A W");
}

// An entry's horizon starts when the one before it had to be done, or when
// the station last showed it had answered everything before it.
TEST(Ledger, EntriesPastTheChainedHorizonAreTakenAsLost)
{
    struct Step {
        uint32_t now;
        int expired;
        std::string left;
    };
    Ledger ledger{};
    Send(ledger, {&kA, &kB, &kW}, 0); // sent at 0, 1 and 2
    const Step steps[] = {
        {kHorizon, 0, "A B W"},   // A is due at 0 + the horizon: not past it yet
        {kHorizon + 1, 1, "B W"}, // B's horizon starts when A had to be done
        {2 * kHorizon, 0, "B W"},
        {3 * kHorizon + 1, 2, ""}, // B at two horizons, W at three
    };
    for (const Step& s : steps) {
        SCOPED_TRACE("at " + std::to_string(s.now));
        const Decision d = Ledger_BeforeSend(ledger, kM.Shape(), kNoSeq, s.now, kPortTimeout, Sender::Request);
        ASSERT_EQ(d.plan, Plan::Go);
        EXPECT_EQ(d.expired, s.expired);
        Ledger_AfterAttempt(ledger, d.seq, false, s.now); // not sent: withdrawn again
        EXPECT_EQ(Render(ledger), s.left);
    }
}

TEST(Ledger, AFrameHeardStartsTheHorizonOfWhatIsLeft)
{
    Ledger ledger{};
    const std::vector<uint16_t> seqs = Send(ledger, {&kA, &kB}, 0);
    ASSERT_EQ(Ledger_OnFrame(ledger, kAnswerA.bytes.data(), kAnswerA.Length(), kNoSeq), Owner::Late);
    Ledger_AfterAttempt(ledger, seqs[1], true, 900); // the attempt under way ended at 900
    EXPECT_EQ(Ledger_BeforeSend(ledger, kW.Shape(), kNoSeq, 900 + kHorizon, kPortTimeout, Sender::Request).expired, 0);
    EXPECT_EQ(Render(ledger), "B W");
    EXPECT_EQ(Ledger_BeforeSend(ledger, kM.Shape(), kNoSeq, 901 + kHorizon, kPortTimeout, Sender::Request).expired, 1);
}

TEST(Ledger, ARequestThatNeverWentOutIsWithdrawn)
{
    Ledger ledger{};
    const std::vector<uint16_t> seqs = Send(ledger, {&kA, &kB, &kW});
    Ledger_AfterAttempt(ledger, seqs[1], false, 10);
    EXPECT_EQ(Render(ledger), "A W");
}

// The horizon counts port timeouts as the engine saw them.
TEST(Ledger, TheHorizonIsSixteenPortTimeouts)
{
    EXPECT_EQ(Ledger_HorizonMs(100), 1600u);
    EXPECT_EQ(Ledger_HorizonMs(0), 16000u) << "none seen yet: a second each";
    EXPECT_EQ(Ledger_HorizonMs(10), 800u) << "at least 50 ms each";
}

struct HeadCase {
    const char* name;
    std::vector<const Named*> owed;
    Bytes head; // the first five bytes, station byte included
    int32_t expected;
    int32_t length;
};

const HeadCase kHeadCases[] = {
    {"the head of an owed read: its byte count", {&kA, &kB}, {0x01, 0x03, 0x04, 0x00, 0x01}, 5, 7},
    {"a byte count no entry owes: the length expected", {&kA}, {0x01, 0x03, 0x06, 0x00, 0x01}, 5, 5},
    {"a refusal of an owed function", {&kW, &kA}, {0x01, 0x83, 0x02, 0xC0, 0xF1}, 5, 3},
    {"a refusal of a function nobody owes", {&kA}, {0x01, 0x86, 0x02, 0xC3, 0xA1}, 5, 5},
    {"a write's echo agreeing so far", {&kA, &kW}, {0x01, 0x06, 0x00, 0x05, 0x12}, 5, 6},
    {"0x6C: four and its payload", {&kU}, {0x01, 0x6C, 0x00, 0x02, 0xAA}, 5, 6},
    {"nothing owed", {}, {0x01, 0x03, 0x02, 0x00, 0x07}, 5, 5},
};

TEST(Ledger, TheHeadOfAnOwedFrameTellsItsLength)
{
    for (const HeadCase& c : kHeadCases) {
        SCOPED_TRACE(c.name);
        Ledger ledger{};
        Send(ledger, c.owed);
        EXPECT_EQ(Ledger_FrameLength(ledger, c.head.data(), static_cast<int32_t>(c.head.size()), c.expected), c.length);
    }
}

struct SettleCase {
    const char* name;
    std::vector<Bytes> owed; // reads of one station, each with its answer length
    Bytes request;
    int32_t answerLength;
    Bytes settlingRead;
};

Bytes ReadOf(uint8_t function, uint16_t address, uint16_t quantity)
{
    return {0x01,
            function,
            static_cast<uint8_t>(address >> 8),
            static_cast<uint8_t>(address),
            static_cast<uint8_t>(quantity >> 8),
            static_cast<uint8_t>(quantity)};
}

int32_t AnswerLengthOf(const Bytes& read)
{
    const int32_t quantity = read[4] << 8 | read[5];
    return 3 + (read[1] <= 0x02 ? (quantity + 7) / 8 : 2 * quantity);
}

const SettleCase kSettleCases[] = {
    {"one register of the request's own", {ReadOf(0x03, 0, 1)}, ReadOf(0x03, 100, 1), 5, ReadOf(0x03, 100, 2)},
    {"the smallest size neither the call nor an entry answers like",
     {ReadOf(0x03, 0, 1), ReadOf(0x03, 0, 2)},
     ReadOf(0x03, 100, 1),
     5,
     ReadOf(0x03, 100, 3)},
    {"a full ledger still leaves one size",
     {ReadOf(0x03, 0, 1), ReadOf(0x03, 0, 2), ReadOf(0x03, 0, 3), ReadOf(0x03, 0, 4), ReadOf(0x03, 0, 5),
      ReadOf(0x03, 0, 6), ReadOf(0x03, 0, 7), ReadOf(0x03, 0, 8)},
     ReadOf(0x03, 100, 9),
     21,
     ReadOf(0x03, 100, 10)},
    {"bits: answers a byte longer each", {ReadOf(0x01, 0, 1)}, ReadOf(0x01, 7, 1), 4, ReadOf(0x01, 7, 9)},
    {"a write of a coil: a read of it", {}, {0x01, 0x05, 0x00, 0x07, 0xFF, 0x00}, 6, ReadOf(0x01, 7, 1)},
    {"a write of registers: a read of the first", {}, {0x01, 0x10, 0x00, 0x05, 0x00, 0x02}, 6, ReadOf(0x03, 5, 1)},
    {"the user-defined command: holding register 0", {}, {0x01, 0x6C, 1, 2, 3, 4, 5, 6, 7}, 0, ReadOf(0x03, 0, 1)},
    {"at the top of the registers: within them",
     {ReadOf(0x03, 0, 1)},
     ReadOf(0x03, 0xFFFF, 1),
     5,
     ReadOf(0x03, 0xFFFE, 2)},
};

TEST(Ledger, TheSettlingReadIsUnlikeTheCallAndEveryEntry)
{
    for (const SettleCase& c : kSettleCases) {
        SCOPED_TRACE(c.name);
        Ledger ledger{};
        uint32_t now = 0;
        for (const Bytes& owed : c.owed) {
            ASSERT_EQ(Ledger_BeforeSend(ledger, Shape_OfRequest(owed.data(), AnswerLengthOf(owed)), kNoSeq, now++,
                                        kPortTimeout, Sender::SettlingRead)
                          .plan,
                      Plan::Go);
        }
        SettlingRead read{};
        ASSERT_TRUE(
            Ledger_SettlingRead(ledger, c.request.data(), Shape_OfRequest(c.request.data(), c.answerLength), read));
        EXPECT_EQ(test::Hex(Bytes(read.Request, read.Request + kSettlingReadLength)), test::Hex(c.settlingRead));
        EXPECT_EQ(read.AnswerLength, AnswerLengthOf(c.settlingRead));
        EXPECT_FALSE(Ledger_Owes(ledger, read.Shape, kNoSeq)) << "nothing owed answers like it";
    }
}

} // namespace
