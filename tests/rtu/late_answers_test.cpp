// Late answers: what a station still owes after a call that heard nothing,
// the settling read before a request whose answer could be taken for one of
// them, late frames dropped on the way, refusals that cannot be told apart,
// and a line that echoes the request.
#include "exchange.h"
#include "rtu/answer_shape.h"
#include "rtu/frame.h"
#include "rtu/transact.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace rtutest;
using platform::fake::Get;

constexpr uint32_t kWireMs = 3;

// The requests of these tests, station 1, without CRC.
const Bytes kReadOne{0x01, 0x03, 0x00, 0x00, 0x00, 0x01}; // answer: 01 03 02 hi lo
const Bytes kReadTwo{0x01, 0x03, 0x00, 0x00, 0x00, 0x02}; // answer: 01 03 04 ...
const Bytes kReadThree{0x01, 0x03, 0x00, 0x00, 0x00, 0x03};
const Bytes kReadInputOne{0x01, 0x04, 0x00, 0x00, 0x00, 0x01};
const Bytes kWriteRegA{0x01, 0x06, 0x00, 0x00, 0x11, 0x11};
const Bytes kWriteRegB{0x01, 0x06, 0x00, 0x00, 0x22, 0x22};
const Bytes kWriteTwoA{0x01, 0x10, 0x00, 0x00, 0x00, 0x02, 0x04, 0x00, 0x01, 0x00, 0x02};
const Bytes kWriteTwoB{0x01, 0x10, 0x00, 0x00, 0x00, 0x02, 0x04, 0x00, 0x03, 0x00, 0x04};

// The answer length without CRC that each request expects.
int32_t AnswerLengthOf(const Bytes& request)
{
    switch (request[1]) {
    case 0x03:
    case 0x04:
        return 3 + 2 * (request[4] << 8 | request[5]);
    default:
        return 6; // the writes' echo
    }
}

Bytes Frame(const Bytes& withoutCrc)
{
    return test::WithCrc(withoutCrc);
}

// A request the station owes the answer of, as the engine notes it.
AnswerShape Owed(const Bytes& request)
{
    return Shape_OfRequest(request.data(), AnswerLengthOf(request));
}

struct LateCase {
    const char* name;
    std::vector<Bytes> owedBefore{}; // requests that went unanswered, oldest first
    Bytes request;
    std::vector<Step> script;
    std::vector<Bytes> writes; // every frame sent, without CRC
    int32_t result;
    std::vector<Bytes> owedAfter{};
    uint16_t lateFrames = 0;
    uint16_t syncs = 0;
    Bytes answer{}; // on success, the answer left for the caller (without CRC)
};

const LateCase kLateCases[] = {
    {.name = "nothing owed: the request goes out alone",
     .request = kReadOne,
     .script = {Arrive(Frame({0x01, 0x03, 0x02, 0x12, 0x34}))},
     .writes = {kReadOne},
     .result = 1,
     .answer = {0x01, 0x03, 0x02, 0x12, 0x34}},
    // A late frame that cannot be this request's answer: dropped, and the hunt goes on.
    {.name = "owed of another shape: no settling read, the late frame dropped",
     .owedBefore = {kReadTwo},
     .request = kReadOne,
     .script = {Arrive(Frame({0x01, 0x03, 0x04, 0xAA, 0xAA, 0xBB, 0xBB})),
                Arrive(Frame({0x01, 0x03, 0x02, 0x12, 0x34}))},
     .writes = {kReadOne},
     .result = 1,
     .lateFrames = 1,
     .answer = {0x01, 0x03, 0x02, 0x12, 0x34}},
    {.name = "owed of the same shape: two registers settle it first",
     .owedBefore = {kReadOne},
     .request = kReadOne,
     .script = {Arrive(Frame({0x01, 0x03, 0x04, 0, 0, 0, 0})), Arrive(Frame({0x01, 0x03, 0x02, 0x12, 0x34}))},
     .writes = {kReadTwo, kReadOne},
     .result = 1,
     .syncs = 1,
     .answer = {0x01, 0x03, 0x02, 0x12, 0x34}},
    // A late answer, and the next request lost: the late frame comes while
    // the settling read waits, is dropped, and settles what was owed, so the
    // request goes out at once; the settling read's own answer, should it
    // come, is dropped as late in turn.
    {.name = "the late answer comes during the settling read, then the settling read's answer",
     .owedBefore = {kReadOne},
     .request = kReadOne,
     .script = {Arrive(Frame({0x01, 0x03, 0x02, 0xAB, 0xCD})), Arrive(Frame({0x01, 0x03, 0x04, 0, 0, 0, 0})),
                Arrive(Frame({0x01, 0x03, 0x02, 0x12, 0x34}))},
     .writes = {kReadTwo, kReadOne},
     .result = 1,
     .lateFrames = 2,
     .syncs = 1,
     .answer = {0x01, 0x03, 0x02, 0x12, 0x34}},
    {.name = "the late answer comes during the settling read, whose own answer is lost",
     .owedBefore = {kReadOne},
     .request = kReadOne,
     .script = {Arrive(Frame({0x01, 0x03, 0x02, 0xAB, 0xCD})), Arrive(Frame({0x01, 0x03, 0x02, 0x12, 0x34}))},
     .writes = {kReadTwo, kReadOne},
     .result = 1,
     .lateFrames = 1,
     .syncs = 1,
     .answer = {0x01, 0x03, 0x02, 0x12, 0x34}},
    // A dead station: one send and one timeout per call, and nothing of the request.
    {.name = "the settling read unanswered: the call fails without the request",
     .owedBefore = {kReadOne},
     .request = kReadOne,
     .script = {ReadResult(0)},
     .writes = {kReadTwo},
     .result = 0,
     .owedAfter = {kReadOne, kReadTwo},
     .syncs = 1},
    {.name = "the settling read avoids every shape owed",
     .owedBefore = {kReadOne, kReadTwo},
     .request = kReadOne,
     .script = {Arrive(Frame({0x01, 0x03, 0x06, 0, 0, 0, 0, 0, 0})), Arrive(Frame({0x01, 0x03, 0x02, 0x12, 0x34}))},
     .writes = {kReadThree, kReadOne},
     .result = 1,
     .syncs = 1,
     .answer = {0x01, 0x03, 0x02, 0x12, 0x34}},
    // Function 16's answer echoes address and quantity, not the values.
    {.name = "a write of two registers owed: the late echo settles it, the new write goes out",
     .owedBefore = {kWriteTwoA},
     .request = kWriteTwoB,
     .script = {Arrive(Frame({0x01, 0x10, 0x00, 0x00, 0x00, 0x02})), Arrive(Frame({0x01, 0x03, 0x02, 0x00, 0x01})),
                Arrive(Frame({0x01, 0x10, 0x00, 0x00, 0x00, 0x02}))},
     .writes = {kReadOne, kWriteTwoB},
     .result = 1,
     .lateFrames = 2, // the late echo, then the settling read's answer

     .syncs = 1,
     .answer = {0x01, 0x10, 0x00, 0x00, 0x00, 0x02}},
    // Function 06 echoes the value: another value's echo is told apart.
    {.name = "a write of one register owed with another value: no settling read, its late echo dropped",
     .owedBefore = {kWriteRegA},
     .request = kWriteRegB,
     .script = {Arrive(Frame(kWriteRegA)), Arrive(Frame(kWriteRegB))},
     .writes = {kWriteRegB},
     .result = 1,
     .lateFrames = 1,
     .answer = kWriteRegB},
    {.name = "a late refusal of another function is dropped",
     .owedBefore = {kWriteRegA},
     .request = kReadOne,
     .script = {Arrive(Frame({0x01, 0x86, 0x02})), Arrive(Frame({0x01, 0x03, 0x02, 0x12, 0x34}))},
     .writes = {kReadOne},
     .result = 1,
     .lateFrames = 1,
     .answer = {0x01, 0x03, 0x02, 0x12, 0x34}},
    // A refusal carries no shape of its own: it may refuse the owed request.
    {.name = "a refusal while a request of its function is owed: the call fails and stays owed",
     .owedBefore = {kReadTwo},
     .request = kReadOne,
     .script = {Arrive(Frame({0x01, 0x83, 0x02}))},
     .writes = {kReadOne},
     .result = 0,
     .owedAfter = {kReadOne}},
    {.name = "a refusal of a function nobody owes settles the book",
     .owedBefore = {kReadInputOne},
     .request = kReadOne,
     .script = {Arrive(Frame({0x01, 0x83, 0x02}))},
     .writes = {kReadOne},
     .result = 0},
    // The settling read refused: the refusal settles the owed request (it or
    // the settling read was refused, both after it), so the request goes out.
    {.name = "the settling read refused",
     .owedBefore = {kReadOne},
     .request = kReadOne,
     .script = {Arrive(Frame({0x01, 0x83, 0x02})), Arrive(Frame({0x01, 0x03, 0x02, 0x12, 0x34}))},
     .writes = {kReadTwo, kReadOne},
     .result = 1,
     .syncs = 1,
     .answer = {0x01, 0x03, 0x02, 0x12, 0x34}},
};

TEST(LateAnswers, OwedAnswersAreSettledOrDroppedNeverTaken)
{
    for (const LateCase& c : kLateCases) {
        SCOPED_TRACE(c.name);
        test::RecordOptions options;
        options.retryCount = 1;
        test::TestRecord r(options);
        Get().tick = 1000;
        r.port.onWrite = [](test::FakePort&, const Bytes&) { Get().tick += kWireMs; };
        StatusBlock& s = r.Status();
        for (const Bytes& owed : c.owedBefore) {
            LateBook_Add(s.Late[1], Owed(owed));
        }
        Queue(r.port, c.script);

        FrameBuffer frame{};
        std::memcpy(frame, c.request.data(), c.request.size());
        const int32_t result =
            RTU_Transact(r.Get(), frame, static_cast<int32_t>(c.request.size()), frame, AnswerLengthOf(c.request), 1);

        EXPECT_EQ(result, c.result);
        std::vector<Bytes> expectedWrites;
        for (const Bytes& w : c.writes) {
            expectedWrites.push_back(test::WithCrc(w));
        }
        EXPECT_EQ(r.port.Writes(), expectedWrites);
        EXPECT_EQ(r.port.ScriptLeft(), 0u);
        ASSERT_EQ(s.Late[1].Count, c.owedAfter.size());
        for (size_t i = 0; i < c.owedAfter.size(); ++i) {
            EXPECT_TRUE(AnswerShape_Equal(s.Late[1].Entries[i], Owed(c.owedAfter[i]))) << "entry " << i;
        }
        EXPECT_EQ(s.LinkCnt[LateFrames], c.lateFrames);
        EXPECT_EQ(s.LinkCnt[Syncs], c.syncs);
        if (c.result == 1) {
            const Bytes answer = test::WithCrc(c.answer);
            EXPECT_EQ(test::Hex(Bytes(frame, frame + answer.size())), test::Hex(answer)) << "the fresh answer";
        }
    }
}

// A station that answers nothing costs one send, one timeout and the 20 ms
// pause per call, whether the call sends its request or the settling read;
// what it owes stays within the book.
TEST(LateAnswers, ADeadStationCostsOneSendAndOnePausePerCall)
{
    test::TestRecord r;
    for (int call = 1; call <= 12; ++call) {
        SCOPED_TRACE("call " + std::to_string(call));
        const size_t writes = r.port.Writes().size();
        Get().sleeps.clear();
        FrameBuffer frame{};
        std::memcpy(frame, kReadOne.data(), kReadOne.size());
        EXPECT_EQ(RTU_Transact(r.Get(), frame, 6, frame, 5, 1), 0);
        EXPECT_EQ(r.port.Writes().size(), writes + 1);
        EXPECT_EQ(Get().sleeps, (std::vector<uint32_t>{20}));
        EXPECT_LE(r.Status().Late[1].Count, kLateBookEntries);
    }
    EXPECT_EQ(r.Status().ErrCnt[NoEcho], 12);
    EXPECT_EQ(r.Status().LinkCnt[Syncs], 11);
}

// Once the line has shown an echo, only an answer as long as its request can
// be that echo: the settling read's answer, longer, is taken.
TEST(LateAnswers, AfterAnEchoTheSettlingReadsLongerAnswerIsTaken)
{
    test::TestRecord r;
    r.Status().LinkCnt[EchoSeen] = 1;
    LateBook_Add(r.Status().Late[1], Owed(kReadOne));
    Queue(r.port, {Arrive(Frame({0x01, 0x03, 0x04, 0, 0, 0, 0})), Arrive(Frame({0x01, 0x03, 0x02, 0x12, 0x34}))});
    FrameBuffer frame{};
    std::memcpy(frame, kReadOne.data(), kReadOne.size());
    EXPECT_EQ(RTU_Transact(r.Get(), frame, 6, frame, 5, 1), 1);
    EXPECT_EQ(r.port.Writes().size(), 2u);
}

// What the discard before a call's first send drops is counted; the purges
// after failed steps are not.
TEST(LateAnswers, BytesDiscardedBeforeTheFirstSendAreCounted)
{
    test::TestRecord r;
    Get().onDiscard = [](int32_t) { return 5; };
    Bytes spoiled = Frame({0x01, 0x03, 0x02, 0x12, 0x34});
    spoiled.back() ^= 0x01;
    r.port.QueueBytes(spoiled);
    r.port.QueueBytes(Frame({0x01, 0x03, 0x02, 0x12, 0x34}));
    FrameBuffer frame{};
    std::memcpy(frame, kReadOne.data(), kReadOne.size());
    EXPECT_EQ(RTU_Transact(r.Get(), frame, 6, frame, 5, 1), 1);
    EXPECT_EQ(Get().discards.size(), 2u) << "before the send, and the purge after the bad answer";
    EXPECT_EQ(r.Status().LinkCnt[StaleBytes], 5);
    Get().onDiscard = nullptr;
}

// ----------------------------------------------------------------- echo ---

struct EchoCase {
    const char* name;
    uint16_t echoMode = 0;
    uint16_t echoSeenBefore = 0;
    Bytes request;
    std::vector<Step> script;
    int32_t result;
    uint16_t echoSeen; // LinkCnt after the call
    uint16_t collisions = 0;
    size_t debugLines = 0;
};

Bytes Garbled(Bytes frame)
{
    frame[3] ^= 0x40;
    return frame;
}

const EchoCase kEchoCases[] = {
    // The read's "answer" is its own request twice over: counted each time,
    // the debugger told once.
    {.name = "a read answered by its own request: the line echoes",
     .request = kReadOne,
     .script = {Arrive(Frame(kReadOne)), Arrive(Frame(kReadOne))},
     .result = 0,
     .echoSeen = 2,
     .debugLines = 1},
    {.name = "once an echo was seen, a write answered by its own request fails",
     .echoSeenBefore = 1,
     .request = kWriteRegA,
     .script = {Arrive(Frame(kWriteRegA)), Arrive(Frame(kWriteRegA))},
     .result = 0,
     .echoSeen = 1},
    // Only an answer as long as the request can be its echo.
    {.name = "once an echo was seen, a read's answer longer than its request is an answer",
     .echoSeenBefore = 1,
     .request = kReadTwo,
     .script = {Arrive(Frame({0x01, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02}))},
     .result = 1,
     .echoSeen = 1},
    {.name = "before any echo was seen, it is the write's answer",
     .request = kWriteRegA,
     .script = {Arrive(Frame(kWriteRegA))},
     .result = 1,
     .echoSeen = 0},
    {.name = "echo mode: the echo is read back, then the answer taken",
     .echoMode = 1,
     .echoSeenBefore = 1,
     .request = kWriteRegA,
     .script = {Arrive(Frame(kWriteRegA)), Arrive(Frame(kWriteRegA))},
     .result = 1,
     .echoSeen = 1},
    {.name = "echo mode: a garbled echo is a collision; the answer is still heard",
     .echoMode = 1,
     .request = kReadOne,
     .script = {Arrive(Garbled(Frame(kReadOne))), Arrive(Frame({0x01, 0x03, 0x02, 0x12, 0x34}))},
     .result = 1,
     .echoSeen = 0,
     .collisions = 1},
    {.name = "echo mode on a line that echoes nothing: a collision",
     .echoMode = 1,
     .request = kReadOne,
     .script = {ReadResult(0), ReadResult(0)},
     .result = 0,
     .echoSeen = 0,
     .collisions = 1},
};

TEST(LateAnswers, ALineThatEchoesIsToldFromAStationThatAnswers)
{
    for (const EchoCase& c : kEchoCases) {
        SCOPED_TRACE(c.name);
        test::RecordOptions options;
        options.retryCount = 1;
        test::TestRecord r(options);
        r.Status().EchoMode = c.echoMode;
        r.Status().LinkCnt[EchoSeen] = c.echoSeenBefore;
        Queue(r.port, c.script);
        FrameBuffer frame{};
        std::memcpy(frame, c.request.data(), c.request.size());
        EXPECT_EQ(RTU_Transact(r.Get(), frame, 6, frame, AnswerLengthOf(c.request), 1), c.result);
        EXPECT_EQ(r.Status().LinkCnt[EchoSeen], c.echoSeen);
        EXPECT_EQ(r.Status().LinkCnt[EchoCollisions], c.collisions);
        ASSERT_EQ(Get().debugLines.size(), c.debugLines);
        if (c.debugLines != 0) {
            EXPECT_EQ(Get().debugLines[0], u"The line echoes every request: set \"Echo\" to 1\r\n");
        }
    }
}

} // namespace
