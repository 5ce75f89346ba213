// The internal registers, reached as the host reaches them: through the
// read/write slot with area codes 129 to 254. None of them touches the port
// (apart from "UDC", tested with the command).
#include "supervision/internal_regs.h"
#include "support/test_record.h"

#include "supervision_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <vector>

namespace {

using test::Internal;
using test::ReadWrite;
using test::TestRecord;

// Marks buffer elements a read did not fill. The tests store other values in the registers, so
// finding this one proves that the element was not transferred.
constexpr uint16_t kUntouched = 0xBEEF;

// The buffer is filled with the marker first and returned whole, so a caller can also check the
// elements after the run. room must be at least count, as the slot gets only a bare pointer. A
// result of 1 is expected here even where nothing is transferred.
std::vector<uint16_t> Read(TestRecord& r, uint8_t area, uint8_t station, uint32_t index, int32_t count, size_t room = 8)
{
    std::vector<uint16_t> values(room, kUntouched);
    EXPECT_EQ(ReadWrite(r.Get(), Internal(area, station, index), 0, values.data(), count), 1);
    return values;
}

// Takes the values by copy because the slot wants a non-const pointer for both directions. The run
// length is the vector's size, so a negative count has to go through ReadWrite directly.
int32_t Write(TestRecord& r, uint8_t area, uint8_t station, uint32_t index, std::vector<uint16_t> values)
{
    return ReadWrite(r.Get(), Internal(area, station, index), 1, values.data(), static_cast<int32_t>(values.size()));
}

TEST(InternalRegisters, FreshBlockReadsItsDefaults)
{
    TestRecord r;
    EXPECT_EQ(Read(r, AREA_READLEN, 200, 0, 1)[0], 127);
    EXPECT_EQ(Read(r, AREA_RSIT, 200, 0, 1)[0], 0);
    EXPECT_EQ(Read(r, AREA_RSCNT, 200, 0, 1)[0], 0);
    EXPECT_EQ(Read(r, AREA_ERRCNT, 1, 0, 8), std::vector<uint16_t>(8, 0));
    EXPECT_TRUE(r.port.events.empty());
}

TEST(InternalRegisters, LampsOfConsecutiveStations)
{
    TestRecord r;
    for (int s = 0; s < 12; ++s) {
        r.Status().Lamp[s] = static_cast<uint8_t>(s % 2 == 0 ? 1 : 0);
    }
    // Any non-zero lamp counts as lit: Lamp reads back the 7 itself, while ReLamp gives 0 for it,
    // as it does for a 1.
    r.Status().Lamp[3] = 7;
    // Ten stations into a buffer of eleven: element 0 is station 1, element 2 is station 3 with
    // its 7, and the eleventh element must keep the marker.
    const std::vector<uint16_t> lamps = Read(r, AREA_LAMP, 1, 0, 10, 11);
    EXPECT_EQ(lamps, (std::vector<uint16_t>{0, 1, 7, 1, 0, 1, 0, 1, 0, 1, kUntouched}));
    const std::vector<uint16_t> reLamps = Read(r, AREA_RELAMP, 1, 0, 4, 4);
    EXPECT_EQ(reLamps, (std::vector<uint16_t>{1, 0, 0, 0}));
}

// One value written to station 5, then what the block holds and reads back.
struct StationWrite {
    const char* name;
    uint8_t area;
    uint16_t value;
    // Differs from value where the register narrows or inverts what it is given.
    uint16_t readBack;
    // Looks at the block itself, because a read-back alone could hide a wrong stored form that the
    // read undoes.
    void (*check)(const StatusBlock& s);
};

// Lets gtest print a row by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const StationWrite& c)
{
    return os << c.name;
}

class StationWrites : public ::testing::TestWithParam<StationWrite> { };

TEST_P(StationWrites, StoreWhatTheRegisterMeans)
{
    const StationWrite& c = GetParam();
    TestRecord r;
    // Station 5 starts lit, so the rows can tell a write that clears the lamp (Ctrl 1, ReLamp 3)
    // from one that leaves it alone (RsCnt 2).
    r.Status().Lamp[5] = 1;
    ASSERT_EQ(Write(r, c.area, 5, 0, {c.value}), 1) << c.name;
    c.check(r.Status());
    EXPECT_EQ(Read(r, c.area, 5, 0, 1)[0], c.readBack) << c.name;
    // Stations 4 and 6 start with equal defaults, so a value that spilled over to just one of them
    // would make the two reads differ.
    EXPECT_EQ(Read(r, c.area, 4, 0, 1)[0], Read(r, c.area, 6, 0, 1)[0]) << c.name << ": neighbours alike";
}

// Lamp, ReLamp and ReadLen keep only the low byte: 0x0102 becomes 2, 300 becomes 300 - 256 = 44,
// and 256 counts as 0, which ReLamp turns into a lit lamp. RsIt is written in seconds and held in
// milliseconds, so 65535 becomes 65535000, which needs the 32-bit field. IoDelay and RsCnt take
// all 16 bits.
INSTANTIATE_TEST_SUITE_P(
    Registers, StationWrites,
    ::testing::Values(
        StationWrite{"Lamp 0x0102", AREA_LAMP, 0x0102, 2, [](const StatusBlock& s) { EXPECT_EQ(s.Lamp[5], 2); }},
        StationWrite{"ReLamp 256", AREA_RELAMP, 256, 0, [](const StatusBlock& s) { EXPECT_EQ(s.Lamp[5], 1); }},
        StationWrite{"ReLamp 3", AREA_RELAMP, 3, 1, [](const StatusBlock& s) { EXPECT_EQ(s.Lamp[5], 0); }},
        StationWrite{"Ctrl 1", AREA_CTRL, 1, 1,
                     [](const StatusBlock& s) {
                         EXPECT_EQ(s.Ctrl[5], 1);
                         // Writing 1 to Ctrl also puts out the lamp the test had lit.
                         EXPECT_EQ(s.Lamp[5], 0);
                     }},
        StationWrite{"RsIt 30", AREA_RSIT, 30, 30, [](const StatusBlock& s) { EXPECT_EQ(s.RsItMs[5], 30000u); }},
        StationWrite{"RsIt 65535", AREA_RSIT, 65535, 65535,
                     [](const StatusBlock& s) { EXPECT_EQ(s.RsItMs[5], 65535000u); }},
        StationWrite{"ReadLen 300", AREA_READLEN, 300, 44, [](const StatusBlock& s) { EXPECT_EQ(s.ReadLen[5], 44); }},
        StationWrite{"IoDelay 65535", AREA_IODELAY, 65535, 65535,
                     [](const StatusBlock& s) { EXPECT_EQ(s.IoDelay[5], 65535); }},
        StationWrite{"RsCnt 2", AREA_RSCNT, 2, 2,
                     [](const StatusBlock& s) {
                         EXPECT_EQ(s.RsCnt[5], 2);
                         // A new limit is only stored; the lamp lit before the write stays lit.
                         EXPECT_EQ(s.Lamp[5], 1);
                     }},
        StationWrite{"RsCnt 65535", AREA_RSCNT, 65535, 65535,
                     [](const StatusBlock& s) { EXPECT_EQ(s.RsCnt[5], 65535); }}));

TEST(InternalRegisters, RsItReadsWholeSeconds)
{
    TestRecord r;
    // The division rounds down: 1999 ms is one whole second, not two.
    r.Status().RsItMs[2] = 1999;
    EXPECT_EQ(Read(r, AREA_RSIT, 2, 0, 1)[0], 1);
}

// A host may write its settings every cycle: a new limit must not restart
// the count of a station already falling silent.
TEST(InternalRegisters, RsCntWriteLeavesTheSilentRunAlone)
{
    TestRecord r;
    r.Status().RsCnt[3] = 3;
    // One short of the limit of 3, so a write that reset the run would show up as 0.
    r.Status().SilentRun[3] = 2;
    EXPECT_EQ(Write(r, AREA_RSCNT, 3, 0, {3}), 1);
    EXPECT_EQ(r.Status().SilentRun[3], 2);
    EXPECT_EQ(r.Status().Backoff[3], 0);
}

// A run from station s holds at most 255 - s elements, whatever the count asks for. From 250 that
// is 5, from 253 it is 2, and from 255 none; the surplus is dropped and the call still returns 1.
TEST(InternalRegisters, StationRunsEndAtStation254)
{
    TestRecord r;
    // Lights entry 255 as well, so the markers in the next read come from the limit and not from
    // an empty entry.
    std::memset(r.Status().Lamp, 1, sizeof(r.Status().Lamp));
    EXPECT_EQ(Read(r, AREA_LAMP, 250, 0, 8),
              (std::vector<uint16_t>{1, 1, 1, 1, 1, kUntouched, kUntouched, kUntouched}));
    EXPECT_EQ(Read(r, AREA_LAMP, 255, 0, 2), std::vector<uint16_t>(8, kUntouched));
    EXPECT_EQ(Write(r, AREA_IODELAY, 253, 0, {9, 9, 9, 9}), 1);
    EXPECT_EQ(r.Status().IoDelay[254], 9);
    EXPECT_EQ(r.Status().IoDelay[255], 0); // station 255 is not reached
    // The 4 goes to station 253 and the 5 to station 254; the 6 has no station left and is
    // dropped.
    EXPECT_EQ(Write(r, AREA_RSCNT, 253, 0, {4, 5, 6}), 1);
    EXPECT_EQ(r.Status().RsCnt[252], 0);
    EXPECT_EQ(r.Status().RsCnt[253], 4);
    EXPECT_EQ(r.Status().RsCnt[254], 5);
    EXPECT_EQ(r.Status().RsCnt[255], 0);
    EXPECT_EQ(Read(r, AREA_RSCNT, 253, 0, 4),
              (std::vector<uint16_t>{4, 5, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched}));
    // The array does have an entry 255, but the registers neither read nor write it: the 9 set
    // here directly must survive both calls.
    r.Status().RsCnt[255] = 9;
    EXPECT_EQ(Read(r, AREA_RSCNT, 255, 0, 1), std::vector<uint16_t>(8, kUntouched));
    EXPECT_EQ(Write(r, AREA_RSCNT, 255, 0, {1}), 1);
    EXPECT_EQ(r.Status().RsCnt[255], 9);
    EXPECT_EQ(Read(r, AREA_LAMP, 1, 0, -1), std::vector<uint16_t>(8, kUntouched));
}

struct IndexedCase {
    const char* what;
    uint8_t area;
    uint8_t station;
    uint32_t index;
    int32_t count;
    // The smallest of count, the array length minus index, and 255 - station, or 0 where one of
    // these is negative.
    size_t transferred;
};

std::ostream& operator<<(std::ostream& os, const IndexedCase& c)
{
    return os << c.what;
}

class IndexedRuns : public ::testing::TestWithParam<IndexedCase> { };

// Element i is entry index + i; runs stop at the array's end (and at 255 - s).
TEST_P(IndexedRuns, StopAtTheEndOfTheArray)
{
    const IndexedCase& c = GetParam();
    TestRecord r;
    StatusBlock& s = r.Status();
    struct Array {
        uint8_t area;
        uint16_t* entries;
        size_t length;
    };
    // Must list the area of each row below, since the search that follows dereferences its result
    // without checking for the end.
    const Array arrays[] = {{AREA_UDC, s.Udc, kUdcEntries},
                            {AREA_UDCD, s.Udcd, kUdcdEntries},
                            {AREA_ERRCNT, s.ErrCnt, kErrCntEntries},
                            {AREA_LINKCNT, s.LinkCnt, kLinkCntEntries}};
    const Array& array =
        *std::find_if(std::begin(arrays), std::end(arrays), [&](const Array& a) { return a.area == c.area; });
    uint16_t* entries = array.entries;
    for (size_t i = 0; i < array.length; ++i) {
        // Gives each entry its own value, so a run read from the wrong index shows. The values
        // start at 0x100 and so differ from the 1 written later.
        entries[i] = static_cast<uint16_t>(0x100 + i);
    }
    const std::vector<uint16_t> values = Read(r, c.area, c.station, c.index, c.count);
    for (size_t i = 0; i < values.size(); ++i) {
        const uint16_t expected = i < c.transferred ? static_cast<uint16_t>(0x100 + c.index + i) : kUntouched;
        EXPECT_EQ(values[i], expected) << c.what << ", element " << i;
    }

    // A write of the same run stores exactly the elements a read transfers.
    std::vector<uint16_t> ones(8, 1);
    // Writing UDC also sends the command, which fails here with no answer queued, so that area is
    // only read.
    if (c.area != AREA_UDC) {
        // Passes c.count as it stands, which the Write helper could not do for the row with -3.
        ASSERT_EQ(ReadWrite(r.Get(), Internal(c.area, c.station, c.index), 1, ones.data(), c.count), 1);
        for (size_t i = 0; i < array.length; ++i) {
            const bool inRun = i >= c.index && i < c.index + c.transferred;
            EXPECT_EQ(entries[i], inRun ? 1 : 0x100 + i) << c.what << ", entry " << i;
        }
    }
}

// ErrCnt has 8 entries, so from 6 a count of 5 gets 2. UDC at station 252 is cut by the station
// limit instead, to 255 - 252 = 3. Index 0x80000000 would turn negative as a signed number; it
// must count as beyond the end.
INSTANTIATE_TEST_SUITE_P(Runs, IndexedRuns,
                         ::testing::Values(IndexedCase{"ErrCnt from 6, count 5", AREA_ERRCNT, 1, 6, 5, 2},
                                           IndexedCase{"ErrCnt from 8", AREA_ERRCNT, 1, 8, 3, 0},
                                           IndexedCase{"ErrCnt from 9", AREA_ERRCNT, 1, 9, 3, 0},
                                           IndexedCase{"ErrCnt far beyond", AREA_ERRCNT, 1, 0x80000000u, 3, 0},
                                           IndexedCase{"ErrCnt, negative count", AREA_ERRCNT, 1, 0, -3, 0},
                                           IndexedCase{"UDCD from 126", AREA_UDCD, 1, 126, 4, 2},
                                           IndexedCase{"UDCD from 128", AREA_UDCD, 1, 128, 4, 0},
                                           IndexedCase{"UDC at station 252", AREA_UDC, 252, 0, 8, 3},
                                           IndexedCase{"UDCD at station 255", AREA_UDCD, 255, 0, 8, 0},
                                           IndexedCase{"LinkCnt from 4, count 6", AREA_LINKCNT, 1, 4, 6, 4},
                                           IndexedCase{"LinkCnt from 8", AREA_LINKCNT, 1, 8, 3, 0}));

// A count of 4 still transfers one element, a count of 0 none. A write reports 1 but stores
// nothing, so the host sees no error.
TEST(InternalRegisters, SCtrlIsOneValueAndCannotBeWritten)
{
    TestRecord r;
    r.Status().SCtrl = 1;
    EXPECT_EQ(Read(r, AREA_SCTRL, 1, 0, 4), (std::vector<uint16_t>{1, kUntouched, kUntouched, kUntouched, kUntouched,
                                                                   kUntouched, kUntouched, kUntouched}));
    EXPECT_EQ(Read(r, AREA_SCTRL, 255, 0, 1)[0], 1); // whatever the station limit leaves
    EXPECT_EQ(Read(r, AREA_SCTRL, 1, 0, 0)[0], kUntouched);

    r.Status().SCtrl = 0;
    EXPECT_EQ(Write(r, AREA_SCTRL, 1, 0, {1}), 1);
    EXPECT_EQ(r.Status().SCtrl, 0);
}

// "Echo" is one value of the link, as "SCtrl" is, but it can be set.
TEST(InternalRegisters, EchoIsOneValueOfTheLinkAndCanBeSet)
{
    TestRecord r;
    EXPECT_EQ(Read(r, AREA_ECHO, 1, 0, 2)[0], 0) << "off after PLC_Init";
    // Only the first value is stored; the 5 is ignored. Station 7 here and 255 in the next read
    // reach the same value, as the station plays no part.
    EXPECT_EQ(Write(r, AREA_ECHO, 7, 0, {1, 5}), 1);
    EXPECT_EQ(r.Status().EchoMode, 1);
    EXPECT_EQ(Read(r, AREA_ECHO, 255, 0, 3), (std::vector<uint16_t>{1, kUntouched, kUntouched, kUntouched, kUntouched,
                                                                    kUntouched, kUntouched, kUntouched}));
    EXPECT_EQ(Write(r, AREA_ECHO, 1, 0, {0}), 1);
    EXPECT_EQ(r.Status().EchoMode, 0);
}

TEST(InternalRegisters, UnnamedCodesChangeNothing)
{
    for (uint8_t area : {140, 200, 254}) {
        TestRecord r;
        // A byte copy of the whole block, so a stray write to any field is caught, not just one to
        // a field the test thought of.
        std::vector<uint8_t> before(sizeof(StatusBlock));
        std::memcpy(before.data(), r->Status, sizeof(StatusBlock));
        EXPECT_EQ(Read(r, area, 1, 0, 4), std::vector<uint16_t>(8, kUntouched)) << int(area);
        EXPECT_EQ(Write(r, area, 1, 0, {5, 5, 5}), 1) << int(area);
        EXPECT_EQ(std::memcmp(before.data(), r->Status, sizeof(StatusBlock)), 0) << int(area);
    }
}

TEST(InternalRegisters, NeedTheStatusBlock)
{
    TestRecord r;
    StatusBlock* block = r->Status;
    r->Status = nullptr;
    // Calls the two functions directly instead of through the slot, to see their own result: 0
    // without a block, with the buffer left alone.
    PackedAddress a{1, DATA_TYPE_WORD, AREA_LAMP, 255, 0};
    uint16_t value = kUntouched;
    EXPECT_EQ(InternalReg_Read(r.Get(), a, &value, 1), 0);
    EXPECT_EQ(InternalReg_Write(r.Get(), a, &value, 1), 0);
    EXPECT_EQ(value, kUntouched);
    // Put back before r is destroyed, so that the record ends as it was built.
    r->Status = block;
}

} // namespace
