// A line that echoes: a frame that is its own request read back whole tells
// it, a write answered by its own request is then refused, and "Echo" 1
// reads every request back before the answer (any other value acts as 0).
#include "exchange.h"
#include "frame/frame.h"
#include "rtu/transact.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace rtutest;
using platform::fake::Get;

const Bytes kReadOne{0x01, 0x03, 0x00, 0x00, 0x00, 0x01}; // answer: 01 03 02 hi lo
const Bytes kReadTwo{0x01, 0x03, 0x00, 0x00, 0x00, 0x02};
const Bytes kWriteReg{0x01, 0x06, 0x00, 0x00, 0x11, 0x11};

int32_t AnswerLengthOf(const Bytes& request)
{
    return request[1] == 0x03 ? 3 + 2 * (request[4] << 8 | request[5]) : 6;
}

Bytes Garbled(Bytes frame)
{
    frame[3] ^= 0x40;
    return frame;
}

Bytes Cut(Bytes frame, size_t keep)
{
    frame.resize(keep);
    return frame;
}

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

const EchoCase kEchoCases[] = {
    // The read's "answer" is its own request twice over: counted each time,
    // the debugger told once.
    {.name = "a read answered by its own request: the line echoes",
     .request = kReadOne,
     .script = {Arrive(test::WithCrc(kReadOne)), Arrive(test::WithCrc(kReadOne))},
     .result = 0,
     .echoSeen = 2,
     .debugLines = 1},
    // Five bytes alike are no echo: every answer of a read at 512 N whose
    // first value is 0 begins so. The rest of the request must follow.
    {.name = "a short answer that begins like its request is no echo",
     .request = {0x01, 0x03, 0x02, 0x00, 0x00, 0x01},
     .script = {Arrive({0x01, 0x03, 0x02, 0x00, 0x00}), ReadResult(0)},
     .result = 0,
     .echoSeen = 0},
    {.name = "once an echo was seen, a write answered by its own request fails",
     .echoSeenBefore = 1,
     .request = kWriteReg,
     .script = {Arrive(test::WithCrc(kWriteReg)), Arrive(test::WithCrc(kWriteReg))},
     .result = 0,
     .echoSeen = 1},
    {.name = "once an echo was seen, a read's answer is still an answer",
     .echoSeenBefore = 1,
     .request = kReadTwo,
     .script = {Arrive(test::WithCrc({0x01, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02}))},
     .result = 1,
     .echoSeen = 1},
    {.name = "before any echo was seen, it is the write's answer",
     .request = kWriteReg,
     .script = {Arrive(test::WithCrc(kWriteReg))},
     .result = 1,
     .echoSeen = 0},
    {.name = "echo mode: the echo is read back, then the answer taken",
     .echoMode = 1,
     .echoSeenBefore = 1,
     .request = kWriteReg,
     .script = {Arrive(test::WithCrc(kWriteReg)), Arrive(test::WithCrc(kWriteReg))},
     .result = 1,
     .echoSeen = 1},
    {.name = "\"Echo\" 2 acts as 0: nothing is read back, the write fails",
     .echoMode = 2,
     .echoSeenBefore = 1,
     .request = kWriteReg,
     .script = {Arrive(test::WithCrc(kWriteReg)), Arrive(test::WithCrc(kWriteReg))},
     .result = 0,
     .echoSeen = 1},
    {.name = "echo mode: a garbled echo is a collision; the answer is still heard",
     .echoMode = 1,
     .request = kReadOne,
     .script = {Arrive(Garbled(test::WithCrc(kReadOne))), Arrive(test::WithCrc({0x01, 0x03, 0x02, 0x12, 0x34}))},
     .result = 1,
     .echoSeen = 0,
     .collisions = 1},
    // Only the bytes that came are compared (valgrind's run of this test
    // sees a comparison with bytes never read).
    {.name = "echo mode: a short echo is a collision",
     .echoMode = 1,
     .request = kReadOne,
     .script = {Arrive(Cut(test::WithCrc(kReadOne), 5)), ReadResult(0),
                Arrive(test::WithCrc({0x01, 0x03, 0x02, 0x12, 0x34}))},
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

TEST(Echo, ALineThatEchoesIsToldFromAStationThatAnswers)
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

// What the discard before a call's first send drops is counted; the purges
// after failed steps are not.
TEST(Echo, BytesDiscardedBeforeTheFirstSendAreCounted)
{
    test::TestRecord r;
    Get().onDiscard = [](int32_t) { return 5; };
    Bytes spoiled = test::WithCrc({0x01, 0x03, 0x02, 0x12, 0x34});
    spoiled.back() ^= 0x01;
    r.port.QueueBytes(spoiled);
    r.port.QueueBytes(test::WithCrc({0x01, 0x03, 0x02, 0x12, 0x34}));
    FrameBuffer frame{};
    std::memcpy(frame, kReadOne.data(), kReadOne.size());
    EXPECT_EQ(RTU_Transact(r.Get(), frame, 6, frame, 5, 1), 1);
    EXPECT_EQ(Get().discards.size(), 2u) << "before the send, and the purge after the bad answer";
    EXPECT_EQ(r.Status().LinkCnt[StaleBytes], 5);
    Get().onDiscard = nullptr;
}

} // namespace
