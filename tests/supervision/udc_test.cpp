// The user-defined command 0x6C, sent by a write of register "UDC".
#include "status_block/ledger.h"
#include "supervision/udc.h"
#include "support/fake_platform/fake_platform.h"
#include "support/test_record.h"

#include "supervision_helpers.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using test::Bytes;
using test::PortEvent;
using test::TestRecord;
using test::WithCrc;

// An empty run still needs a buffer: the host never passes a null one.
int32_t WriteUdc(TestRecord& r, uint8_t station, std::vector<uint16_t> values, uint32_t index = 0)
{
    uint16_t none = 0;
    return test::ReadWrite(r.Get(), test::Internal(AREA_UDC, station, index), 1, values.empty() ? &none : values.data(),
                           static_cast<int32_t>(values.size()));
}

TEST(UserCommand, SendsTheLowBytesOfTheFirstSevenEntries)
{
    TestRecord r;
    r.port.QueueFrame({0x09, 0x6C, 0x00, 0x00});
    EXPECT_EQ(WriteUdc(r, 9, {1, 2, 3, 4, 5, 6, 7, 8}), 1);
    EXPECT_EQ(r.port.Writes(), (std::vector<Bytes>{WithCrc({0x09, 0x6C, 1, 2, 3, 4, 5, 6, 7})}));
    // The write goes with the record's section, both reads with none.
    ASSERT_EQ(r.port.events.size(), 3u);
    EXPECT_TRUE(r.port.events[0].connIsRecord);
    EXPECT_EQ(r.port.events[1].kind, PortEvent::Read);
    EXPECT_EQ(r.port.events[1].arg, 4);
    EXPECT_TRUE(r.port.events[1].connIsNull);
    EXPECT_EQ(r.port.events[2].arg, 2);
    EXPECT_TRUE(r.port.events[2].connIsNull);
    EXPECT_EQ(r.Status().Udc[7], 8);
    EXPECT_EQ(r.port.BracketFlags().size(), 0u); // no bracket
}

// What the line held before is not this command's answer: it is dropped
// before the send, and nothing else of the line is touched.
TEST(UserCommand, DropsStaleInputBeforeItsSendOnly)
{
    TestRecord r;
    platform::fake::Get().tick = 500;
    r.port.onWrite = [](test::FakePort& port, const Bytes&) {
        platform::fake::Get().tick += 3;
        port.QueueFrame({0x09, 0x6C, 0x00, 0x00});
    };
    EXPECT_EQ(WriteUdc(r, 9, {}), 1);
    ASSERT_EQ(platform::fake::Get().discards.size(), 1u);
    EXPECT_EQ(platform::fake::Get().discards[0].handle, 77);
    EXPECT_EQ(platform::fake::Get().discards[0].tick, 500u) << "before the send";
    EXPECT_TRUE(platform::fake::Get().purges.empty());
    EXPECT_TRUE(platform::fake::Get().sleeps.empty());
}

TEST(UserCommand, SendsOnlyTheLowByte)
{
    TestRecord r;
    r.Status().Udc[2] = 0x00AB;
    r.port.QueueFrame({0x03, 0x6C, 0x00, 0x00});
    EXPECT_EQ(WriteUdc(r, 3, {0x1234}), 1);
    EXPECT_EQ(r.port.Writes(), (std::vector<Bytes>{WithCrc({0x03, 0x6C, 0x34, 0, 0xAB, 0, 0, 0, 0})}));
}

struct AnswerCase {
    const char* what;
    std::vector<Bytes> reads; // what the port serves; an empty entry: a Read that returns 0
    int32_t result;
    std::vector<uint16_t> udcd; // first three entries afterwards
};

std::ostream& operator<<(std::ostream& os, const AnswerCase& c)
{
    return os << c.what;
}

class Answers : public ::testing::TestWithParam<AnswerCase> { };

TEST_P(Answers, AreCheckedBeforeTheyAreStored)
{
    const AnswerCase& c = GetParam();
    TestRecord r;
    r.Status().Udcd[0] = 0x1111;
    r.Status().Udcd[1] = 0x2222;
    r.Status().Udcd[2] = 0x3333;
    for (const Bytes& b : c.reads) {
        r.port.QueueBytes(b);
    }
    EXPECT_EQ(WriteUdc(r, 9, {}), c.result) << c.what;
    EXPECT_EQ(std::vector<uint16_t>(r.Status().Udcd, r.Status().Udcd + 3), c.udcd) << c.what;
}

const std::vector<uint16_t> kOld{0x1111, 0x2222, 0x3333};

INSTANTIATE_TEST_SUITE_P(
    Frames, Answers,
    ::testing::Values(
        AnswerCase{"no payload", {WithCrc({0x09, 0x6C, 0x55, 0x00})}, 1, kOld},
        AnswerCase{"odd payload", {WithCrc({0x09, 0x6C, 0x00, 0x03, 0xAA, 0xBB, 0xCC})}, 1, {0xBBAA, 0x22CC, 0x3333}},
        AnswerCase{"other station", {WithCrc({0x08, 0x6C, 0x00, 0x01, 0xAA})}, 0, kOld},
        AnswerCase{"exception", {WithCrc({0x09, 0xEC, 0x00, 0x01, 0xAA})}, 0, kOld},
        AnswerCase{"damaged CRC", {{0x09, 0x6C, 0x00, 0x01, 0xAA, 0x00, 0x00}}, 0, kOld},
        AnswerCase{"no answer", {}, 0, kOld}, AnswerCase{"short header", {{0x09, 0x6C, 0x00}, {}}, 0, kOld},
        AnswerCase{"short rest", {{0x09, 0x6C, 0x00, 0x02, 0xAA, 0xBB, 0x00}}, 0, kOld}));

TEST(UserCommand, ARunLongerThanAskedIsAFailure)
{
    for (int32_t which : {0, 1}) {
        TestRecord r;
        if (which == 0) {
            r.port.QueueResult(5); // the header read claims 5 of 4
        } else {
            r.port.QueueBytes({0x09, 0x6C, 0x00, 0x00});
            r.port.QueueResult(3); // the rest claims 3 of 2
        }
        EXPECT_EQ(WriteUdc(r, 9, {}), 0) << which;
        EXPECT_EQ(r.Status().Udcd[0], 0);
    }
}

TEST(UserCommand, TheLongestPayloadFillsUdcdToItsEnd)
{
    TestRecord r;
    r.Status().Udcd[127] = 0xAB00;
    Bytes answer{0x09, 0x6C, 0x00, 0xFF};
    for (int i = 0; i < 255; ++i) {
        answer.push_back(static_cast<uint8_t>(i));
    }
    r.port.QueueFrame(answer);
    EXPECT_EQ(WriteUdc(r, 9, {}), 1);
    EXPECT_EQ(r.Status().Udcd[0], 0x0100);
    EXPECT_EQ(r.Status().Udcd[126], 0xFDFC);
    EXPECT_EQ(r.Status().Udcd[127], 0xABFE); // its high half keeps its value
    EXPECT_EQ(r.Status().ErrCnt[0], 0);      // nothing counted
}

// Neither an answered nor a failed command is one of the station's transactions.
TEST(UserCommand, CountsNothingForTheStation)
{
    TestRecord r;
    r.port.QueueFrame({0x09, 0x6C, 0x00, 0x00});
    EXPECT_EQ(WriteUdc(r, 9, {}), 1);
    EXPECT_EQ(WriteUdc(r, 9, {}), 0); // nothing answers
    EXPECT_EQ(r.Status().StTx[9], 0);
    EXPECT_EQ(r.Status().StFail[9], 0);
    EXPECT_EQ(r.Status().StLastMs[9], 0);
}

TEST(UserCommand, AShortWriteEndsIt)
{
    TestRecord r;
    r.port.writeLimit = 10;
    r.port.QueueFrame({0x09, 0x6C, 0x00, 0x00});
    EXPECT_EQ(WriteUdc(r, 9, {}), 0);
    EXPECT_EQ(r.port.Count(PortEvent::Read), 0);
}

// A port without one of its operations: 0 before any of them is called.
TEST(UserCommand, IncompletePortFailsBeforeAnyOperation)
{
    for (const test::PortGap& gap : test::PortGaps()) {
        SCOPED_TRACE(gap.what);
        TestRecord r;
        r.port.QueueFrame({0x09, 0x6C, 0x00, 0x00});
        gap.make(r.Get());
        EXPECT_EQ(WriteUdc(r, 9, {1, 2}), 0);
        EXPECT_TRUE(r.port.events.empty());
        EXPECT_EQ(r.Status().Udc[1], 2); // the entries are stored all the same
    }
}

TEST(UserCommand, FailedCommandKeepsTheNewEntries)
{
    TestRecord r;
    EXPECT_EQ(WriteUdc(r, 3, {1, 2, 3, 4, 5, 6, 7, 8}), 0);
    EXPECT_EQ(std::vector<uint16_t>(r.Status().Udc, r.Status().Udc + 8),
              (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(r.port.Writes(), (std::vector<Bytes>{WithCrc({0x03, 0x6C, 1, 2, 3, 4, 5, 6, 7})}));
}

TEST(UserCommand, SentEvenWhenNothingIsStored)
{
    TestRecord r;
    r.port.QueueFrame({0x09, 0x6C, 0x00, 0x00});
    EXPECT_EQ(WriteUdc(r, 9, {0x77}, 8), 1); // index 8: nothing left to store
    EXPECT_EQ(r.port.Count(PortEvent::Write), 1);
    EXPECT_EQ(r.Status().Udc[7], 0);
}

// Any answer of 0x6C could be another command's: after one went unanswered,
// the station owes it, and the next command waits until a read of its first
// register has settled the station.
TEST(UserCommand, AfterAnUnansweredCommandAReadSettlesTheStationFirst)
{
    struct Case {
        const char* what;
        std::vector<Bytes> reads; // after the unanswered command
        int32_t result;
        std::vector<Bytes> writes;
    };
    const Bytes command = WithCrc({0x09, 0x6C, 0, 0, 0, 0, 0, 0, 0});
    const Bytes settle = WithCrc({0x09, 0x03, 0x00, 0x00, 0x00, 0x01});
    const Case cases[] = {
        {"the read answered: the command goes out",
         {WithCrc({0x09, 0x03, 0x02, 0x00, 0x00}), WithCrc({0x09, 0x6C, 0x00, 0x01, 0x42})},
         1,
         {command, settle, command}},
        {"the late answer comes first: dropped, then the command",
         {WithCrc({0x09, 0x6C, 0x00, 0x01, 0x41}), WithCrc({0x09, 0x03, 0x02, 0x00, 0x00}),
          WithCrc({0x09, 0x6C, 0x00, 0x01, 0x42})},
         1,
         {command, settle, command}},
        {"the read unanswered: the command is not sent", {}, 0, {command, settle}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestRecord r;
        EXPECT_EQ(WriteUdc(r, 9, {}), 0) << "no answer";
        for (const Bytes& b : c.reads) {
            r.port.QueueBytes(b);
        }
        EXPECT_EQ(WriteUdc(r, 9, {}), c.result);
        EXPECT_EQ(r.port.Writes(), c.writes);
        EXPECT_EQ(r.Status().Udcd[0], c.result == 1 ? 0x42 : 0) << "never the late payload";
    }
}

TEST(UserCommand, AnAnswerSettlesWhatTheStationOwed)
{
    TestRecord r;
    const uint8_t read[] = {0x09, 0x03, 0x00, 0x00, 0x00, 0x01};
    Ledger_BeforeSend(r.Status().Ledgers[9], Shape_OfRequest(read, 5), kNoSeq, 0, 1000, Sender::Request);
    r.port.QueueFrame({0x09, 0x6C, 0x00, 0x00});
    EXPECT_EQ(WriteUdc(r, 9, {}), 1);
    EXPECT_EQ(r.Status().Ledgers[9].Count, 0) << "answered in order: the read's answer came or never will";
    EXPECT_EQ(r.port.Count(PortEvent::Write), 1) << "a read owed is no reason to settle first";
}

// On a line that echoes, with "Echo" 1, the command reads its own request
// back before the answer; with any other value it does not.
TEST(UserCommand, ReadsItsEchoBackInEchoMode)
{
    const Bytes command = WithCrc({0x09, 0x6C, 0, 0, 0, 0, 0, 0, 0});
    for (uint16_t mode : {uint16_t{1}, uint16_t{2}}) {
        SCOPED_TRACE("Echo " + std::to_string(mode));
        TestRecord r;
        r.Status().EchoMode = mode;
        r.port.QueueBytes(command);
        r.port.QueueFrame({0x09, 0x6C, 0x00, 0x01, 0x42});
        EXPECT_EQ(WriteUdc(r, 9, {}), mode == 1 ? 1 : 0);
        EXPECT_EQ(r.Status().Udcd[0], mode == 1 ? 0x42 : 0);
        EXPECT_EQ(r.Status().LinkCnt[EchoCollisions], 0);
    }
}

TEST(UserCommand, AnIndexBeyondTheEntriesIsNoWrite)
{
    TestRecord r;
    EXPECT_EQ(WriteUdc(r, 9, {0x77}, 9), 1);
    EXPECT_TRUE(r.port.events.empty());
}

} // namespace
