// The hunt for the answering station's byte, and the station fault bits.
#include "exchange.h"
#include "frame/frame.h"
#include "rtu/frame_reader.h"
#include "rtu/transact.h"
#include "status_block/station_outcome.h"
#include "support/case_row.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace rtutest;

struct Tries {
    int32_t baud;
    int32_t tries;
};

// 10-bit characters in 10 ms plus 20 %, with 1/baud rounded to single
// precision: 7500 baud gives 8 where exact arithmetic gives 9, and 22500 or
// 45000 baud one less than double precision throughout would give.
const Tries kTries[] = {
    {0, 0},     {1, 0},      {833, 0},    {834, 1},    {1200, 1},     {2400, 2},   {4800, 5},   {7500, 8},
    {9600, 11}, {19200, 23}, {38400, 46}, {57600, 69}, {115200, 138}, {22500, 26}, {45000, 53},
};

TEST(FirstByteTries, TenMillisecondWindow)
{
    for (const Tries& t : kTries) {
        EXPECT_EQ(RTU_FirstByteTries(10, t.baud), t.tries) << t.baud << " baud";
    }
    EXPECT_LE(RTU_FirstByteTries(10, -9600), 0);
    EXPECT_EQ(RTU_FirstByteTries(0x7FFFFFFF, 0x7FFFFFFF), 0x7FFFFFFF) << "kept within range";
}

// Foreign bytes arrive ahead of a good answer; the hunt fails unless a row
// says it finds the station byte.
struct Hunt {
    const char* name;
    uint32_t baud = 9600;
    int foreignBytes = 0;
    int32_t result = 0;
    int reads = 0; // one-byte Reads of the hunt
    uint16_t noEcho = 0;

    Hunt Baud(uint32_t b) const { return test::With(*this, &Hunt::baud, b); }
    Hunt Foreign(int n) const { return test::With(*this, &Hunt::foreignBytes, n); }
    Hunt Finds() const { return test::With(*this, &Hunt::result, 1); }
    Hunt Reads(int n) const { return test::With(*this, &Hunt::reads, n); }
    Hunt NoEcho() const { return test::With(*this, &Hunt::noEcho, uint16_t{1}); }
};

const Hunt kHunts[] = {
    Hunt{"ten foreign bytes, then the station byte"}.Foreign(10).Finds().Reads(11),
    Hunt{"eleven foreign bytes"}.Foreign(11).Reads(11).NoEcho(),
    Hunt{"one foreign byte at 834 baud"}.Baud(834).Foreign(1).Reads(1).NoEcho(),
    Hunt{"no tries at 833 baud"}.Baud(833).NoEcho(),
    Hunt{"no tries at 0 baud"}.Baud(0).NoEcho(),
};

// All tries used up is not a failed read: only NoEcho counts it.
TEST(Hunt, AcceptsTheStationByteAmongTheFirstTriesBytes)
{
    for (const Hunt& h : kHunts) {
        SCOPED_TRACE(h.name);
        test::RecordOptions o;
        o.baud = h.baud;
        test::TestRecord record(o);
        Bytes arriving(static_cast<size_t>(h.foreignBytes), 0x02);
        const Bytes answer = GoodAnswer();
        arriving.insert(arriving.end(), answer.begin(), answer.end());
        record.port.QueueBytes(arriving);
        FrameBuffer frame = {0x01, 0x03, 0x00, 0x00, 0x00, 0x01};

        EXPECT_EQ(RTU_Transact(record.Get(), frame, 6, frame, kAnswerLength, 1), h.result);

        int oneByteReads = 0;
        for (const test::PortEvent& e : record.port.events) {
            oneByteReads += e.kind == test::PortEvent::Read && e.arg == 1 ? 1 : 0;
        }
        EXPECT_EQ(oneByteReads, h.reads);
        // Behind the station byte the rest comes in two Reads: the length of an
        // exception answer first, then the remainder.
        EXPECT_EQ(record.port.Count(test::PortEvent::Read), h.reads + (h.result != 0 ? 2 : 0));
        EXPECT_EQ(record.Status().ErrCnt[NoEcho], h.noEcho);
        EXPECT_EQ(record.Status().ErrCnt[EchoReadFail], 0);
        EXPECT_EQ(record.port.Writes().size(), 1u);
        if (h.result != 0) {
            EXPECT_EQ(test::Hex(Bytes(frame, frame + answer.size())), test::Hex(answer));
        }
    }
}

TEST(Hunt, ReadThatReturnsNothingEndsTheHuntAndCounts)
{
    for (int32_t readResult : {0, -1}) {
        SCOPED_TRACE("Read returns " + std::to_string(readResult));
        test::TestRecord record;
        record.port.QueueBytes({0x02, 0x02});
        record.port.QueueResult(readResult);
        record.port.QueueFrame({0x01, 0x03, 0x02, 0x12, 0x34});
        uint8_t out = 0xEE;
        EXPECT_EQ(RTU_HuntStationByte(record.Get(), &record.Status(), record->Port, &out, 1), 0);
        EXPECT_EQ(out, 0xEE);
        EXPECT_EQ(record.port.Count(test::PortEvent::Read), 3);
        EXPECT_EQ(record.Status().ErrCnt[EchoReadFail], 1);
        EXPECT_TRUE(AllWithRecordConn(record.port));
    }
}

TEST(StationBit, SetsAndClearsOnlyTheStationsBit)
{
    struct Case {
        uint8_t station;
        int byte;
        uint8_t mask;
    };
    for (const Case& c :
         {Case{0, 0, 0x01}, Case{7, 0, 0x80}, Case{8, 1, 0x01}, Case{130, 16, 0x04}, Case{255, 31, 0x80}}) {
        SCOPED_TRACE("station " + std::to_string(c.station));
        uint8_t bits[STATION_FAULT_BYTES + 1];
        std::memset(bits, 0x00, sizeof(bits));
        EXPECT_EQ(StationBit_Set(bits, c.station, 0x100), 1) << "any nonzero value sets";
        for (int i = 0; i < static_cast<int>(sizeof(bits)); ++i) {
            EXPECT_EQ(bits[i], i == c.byte ? c.mask : 0) << "byte " << i;
        }
        std::memset(bits, 0xFF, sizeof(bits));
        EXPECT_EQ(StationBit_Set(bits, c.station, 0), 1);
        for (int i = 0; i < static_cast<int>(sizeof(bits)); ++i) {
            EXPECT_EQ(bits[i], i == c.byte ? static_cast<uint8_t>(~c.mask) : 0xFF) << "byte " << i;
        }
    }
    EXPECT_EQ(StationBit_Set(nullptr, 3, 1), 0);
}

} // namespace
