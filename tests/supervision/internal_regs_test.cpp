// The internal registers, reached as the host reaches them: through the
// read/write slot with area codes 129 to 254. None of them touches the port
// (apart from "UDC", tested with the command).
#include "supervision/internal_regs.h"
#include "support/case_row.h"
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

constexpr uint16_t kUntouched = 0xBEEF;

std::vector<uint16_t> Read(TestRecord& r, uint8_t area, uint8_t station, uint32_t index, int32_t count, size_t room = 8)
{
    std::vector<uint16_t> values(room, kUntouched);
    EXPECT_EQ(ReadWrite(r.Get(), Internal(area, station, index), 0, values.data(), count), 1);
    return values;
}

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
    for (uint8_t area : {AREA_BITWR, AREA_STTX, AREA_STFAIL, AREA_STLASTMS}) {
        EXPECT_EQ(Read(r, area, 200, 0, 1)[0], 0) << int(area);
    }
    EXPECT_EQ(Read(r, AREA_ERRCNT, 1, 0, 8), std::vector<uint16_t>(8, 0));
    EXPECT_TRUE(r.port.events.empty());
}

TEST(InternalRegisters, LampsOfConsecutiveStations)
{
    TestRecord r;
    for (int s = 0; s < 12; ++s) {
        r.Status().Lamp[s] = static_cast<uint8_t>(s % 2 == 0 ? 1 : 0);
    }
    r.Status().Lamp[3] = 7;
    const std::vector<uint16_t> lamps = Read(r, AREA_LAMP, 1, 0, 10, 11);
    EXPECT_EQ(lamps, (std::vector<uint16_t>{0, 1, 7, 1, 0, 1, 0, 1, 0, 1, kUntouched}));
    const std::vector<uint16_t> reLamps = Read(r, AREA_RELAMP, 1, 0, 4, 4);
    EXPECT_EQ(reLamps, (std::vector<uint16_t>{1, 0, 0, 0}));
}

// One value written to station 5, then what the block holds and reads back.
struct StationWrite {
    const char* name;
    uint8_t area;
    uint16_t value = 0;
    uint16_t readBack = 0;
    void (*check)(const StatusBlock& s) = nullptr;

    StationWrite Writes(uint16_t v) const { return test::With(*this, &StationWrite::value, v); }
    StationWrite ReadsBack(uint16_t v) const { return test::With(*this, &StationWrite::readBack, v); }
    // What the status block holds afterwards.
    StationWrite Holds(void (*c)(const StatusBlock& s)) const { return test::With(*this, &StationWrite::check, c); }
};

std::ostream& operator<<(std::ostream& os, const StationWrite& c)
{
    return os << c.name;
}

class StationWrites : public ::testing::TestWithParam<StationWrite> { };

TEST_P(StationWrites, StoreWhatTheRegisterMeans)
{
    const StationWrite& c = GetParam();
    TestRecord r;
    r.Status().Lamp[5] = 1;
    ASSERT_EQ(Write(r, c.area, 5, 0, {c.value}), 1) << c.name;
    c.check(r.Status());
    EXPECT_EQ(Read(r, c.area, 5, 0, 1)[0], c.readBack) << c.name;
    EXPECT_EQ(Read(r, c.area, 4, 0, 1)[0], Read(r, c.area, 6, 0, 1)[0]) << c.name << ": neighbours alike";
}

INSTANTIATE_TEST_SUITE_P(
    Registers, StationWrites,
    ::testing::Values(
        StationWrite{"Lamp 0x0102", AREA_LAMP}.Writes(0x0102).ReadsBack(2).Holds([](const StatusBlock& s) {
            EXPECT_EQ(s.Lamp[5], 2);
        }),
        StationWrite{"ReLamp 256", AREA_RELAMP}.Writes(256).ReadsBack(0).Holds([](const StatusBlock& s) {
            EXPECT_EQ(s.Lamp[5], 1);
        }),
        StationWrite{"ReLamp 3", AREA_RELAMP}.Writes(3).ReadsBack(1).Holds([](const StatusBlock& s) {
            EXPECT_EQ(s.Lamp[5], 0);
        }),
        StationWrite{"Ctrl 1", AREA_CTRL}.Writes(1).ReadsBack(1).Holds([](const StatusBlock& s) {
            EXPECT_EQ(s.Ctrl[5], 1);
            EXPECT_EQ(s.Lamp[5], 0);
        }),
        StationWrite{"RsIt 30", AREA_RSIT}.Writes(30).ReadsBack(30).Holds([](const StatusBlock& s) {
            EXPECT_EQ(s.RsItMs[5], 30000u);
        }),
        StationWrite{"RsIt 65535", AREA_RSIT}.Writes(65535).ReadsBack(65535).Holds([](const StatusBlock& s) {
            EXPECT_EQ(s.RsItMs[5], 65535000u);
        }),
        StationWrite{"ReadLen 300", AREA_READLEN}.Writes(300).ReadsBack(44).Holds([](const StatusBlock& s) {
            EXPECT_EQ(s.ReadLen[5], 44);
        }),
        StationWrite{"IoDelay 65535", AREA_IODELAY}.Writes(65535).ReadsBack(65535).Holds([](const StatusBlock& s) {
            EXPECT_EQ(s.IoDelay[5], 65535);
        }),
        StationWrite{"RsCnt 2", AREA_RSCNT}.Writes(2).ReadsBack(2).Holds([](const StatusBlock& s) {
            EXPECT_EQ(s.RsCnt[5], 2);
            EXPECT_EQ(s.Lamp[5], 1);
        }),
        StationWrite{"RsCnt 65535", AREA_RSCNT}.Writes(65535).ReadsBack(65535).Holds([](const StatusBlock& s) {
            EXPECT_EQ(s.RsCnt[5], 65535);
        }),
        StationWrite{"BitWr 1", AREA_BITWR}.Writes(1).ReadsBack(1).Holds([](const StatusBlock& s) {
            EXPECT_EQ(s.BitWr[5], 1);
        }),
        StationWrite{"BitWr 2", AREA_BITWR}.Writes(2).ReadsBack(2).Holds([](const StatusBlock& s) {
            EXPECT_EQ(s.BitWr[5], 2);
        }),
        StationWrite{"BitWr 300", AREA_BITWR}.Writes(300).ReadsBack(300).Holds([](const StatusBlock& s) {
            EXPECT_EQ(s.BitWr[5], 300);
        }),
        // The station's counters start at 0: a nonzero write leaves them there.
        StationWrite{"StTx 7", AREA_STTX}.Writes(7).ReadsBack(0).Holds([](const StatusBlock& s) {
            EXPECT_EQ(s.StTx[5], 0);
        }),
        StationWrite{"StFail 7", AREA_STFAIL}.Writes(7).ReadsBack(0).Holds([](const StatusBlock& s) {
            EXPECT_EQ(s.StFail[5], 0);
        }),
        StationWrite{"StLastMs 7", AREA_STLASTMS}.Writes(7).ReadsBack(0).Holds([](const StatusBlock& s) {
            EXPECT_EQ(s.StLastMs[5], 0);
        })));

// A write of 0 resets a station's counter; any other value leaves it.
TEST(InternalRegisters, StationCountersResetOnlyOnZero)
{
    struct Counter {
        uint8_t area;
        uint16_t (*entries)(StatusBlock& b, int s);
    };
    for (const Counter& c : {Counter{AREA_STTX, [](StatusBlock&b, int s) -> uint16_t { return b.StTx[s]; }},
                             Counter{AREA_STFAIL, [](StatusBlock&b, int s) -> uint16_t { return b.StFail[s]; }},
                             Counter{AREA_STLASTMS, [](StatusBlock&b, int s) -> uint16_t { return b.StLastMs[s]; }}}) {
        TestRecord r;
        StatusBlock& s = r.Status();
        for (int station = 2; station <= 6; ++station) {
            s.StTx[station] = s.StFail[station] = s.StLastMs[station] = static_cast<uint16_t>(100 + station);
        }
        EXPECT_EQ(Write(r, c.area, 3, 0, {0, 9, 0}), 1) << int(c.area);
        EXPECT_EQ(Read(r, c.area, 2, 0, 5, 5), (std::vector<uint16_t>{102, 0, 104, 0, 106})) << int(c.area);
        EXPECT_EQ(c.entries(s, 4), 104) << int(c.area);
        // The other two counters of the stations written keep their counts.
        const uint16_t others = static_cast<uint16_t>(s.StTx[3] + s.StFail[3] + s.StLastMs[3]);
        EXPECT_EQ(others, 2 * 103) << int(c.area);
    }
}

// A station that fell back from function 22 stays so when the host writes 2
// again (as a host that writes its settings every cycle does); 0 or 1 clear it.
TEST(InternalRegisters, BitWrTwoLeavesAFallback)
{
    TestRecord r;
    r.Status().BitWr[4] = BITWR_FELL_BACK;
    EXPECT_EQ(Write(r, AREA_BITWR, 4, 0, {2}), 1);
    EXPECT_EQ(Read(r, AREA_BITWR, 4, 0, 1)[0], BITWR_FELL_BACK);
    EXPECT_EQ(Write(r, AREA_BITWR, 4, 0, {0}), 1);
    EXPECT_EQ(Write(r, AREA_BITWR, 4, 0, {2}), 1);
    EXPECT_EQ(Read(r, AREA_BITWR, 4, 0, 1)[0], BITWR_MASK_OR_BACK);
    r.Status().BitWr[4] = BITWR_FELL_BACK;
    EXPECT_EQ(Write(r, AREA_BITWR, 4, 0, {1}), 1);
    EXPECT_EQ(Read(r, AREA_BITWR, 4, 0, 1)[0], BITWR_MASK);
}

TEST(InternalRegisters, RsItReadsWholeSeconds)
{
    TestRecord r;
    r.Status().RsItMs[2] = 1999;
    EXPECT_EQ(Read(r, AREA_RSIT, 2, 0, 1)[0], 1);
}

// A host may write its settings every cycle: a new limit must not restart
// the count of a station already falling silent.
TEST(InternalRegisters, RsCntWriteLeavesTheSilentRunAlone)
{
    TestRecord r;
    r.Status().RsCnt[3] = 3;
    r.Status().SilentRun[3] = 2;
    EXPECT_EQ(Write(r, AREA_RSCNT, 3, 0, {3}), 1);
    EXPECT_EQ(r.Status().SilentRun[3], 2);
    EXPECT_EQ(r.Status().Backoff[3], 0);
}

TEST(InternalRegisters, StationRunsEndAtStation254)
{
    TestRecord r;
    std::memset(r.Status().Lamp, 1, sizeof(r.Status().Lamp));
    EXPECT_EQ(Read(r, AREA_LAMP, 250, 0, 8),
              (std::vector<uint16_t>{1, 1, 1, 1, 1, kUntouched, kUntouched, kUntouched}));
    EXPECT_EQ(Read(r, AREA_LAMP, 255, 0, 2), std::vector<uint16_t>(8, kUntouched));
    EXPECT_EQ(Write(r, AREA_IODELAY, 253, 0, {9, 9, 9, 9}), 1);
    EXPECT_EQ(r.Status().IoDelay[254], 9);
    EXPECT_EQ(r.Status().IoDelay[255], 0); // station 255 is not reached
    EXPECT_EQ(Write(r, AREA_RSCNT, 253, 0, {4, 5, 6}), 1);
    EXPECT_EQ(r.Status().RsCnt[252], 0);
    EXPECT_EQ(r.Status().RsCnt[253], 4);
    EXPECT_EQ(r.Status().RsCnt[254], 5);
    EXPECT_EQ(r.Status().RsCnt[255], 0);
    EXPECT_EQ(Read(r, AREA_RSCNT, 253, 0, 4),
              (std::vector<uint16_t>{4, 5, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched}));
    r.Status().RsCnt[255] = 9;
    EXPECT_EQ(Read(r, AREA_RSCNT, 255, 0, 1), std::vector<uint16_t>(8, kUntouched));
    EXPECT_EQ(Write(r, AREA_RSCNT, 255, 0, {1}), 1);
    EXPECT_EQ(r.Status().RsCnt[255], 9);
    EXPECT_EQ(Read(r, AREA_LAMP, 1, 0, -1), std::vector<uint16_t>(8, kUntouched));
    r.Status().StTx[254] = r.Status().StTx[255] = 9;
    EXPECT_EQ(Read(r, AREA_STTX, 254, 0, 3), (std::vector<uint16_t>{9, kUntouched, kUntouched, kUntouched, kUntouched,
                                                                    kUntouched, kUntouched, kUntouched}));
    EXPECT_EQ(Write(r, AREA_STTX, 254, 0, {0, 0}), 1);
    EXPECT_EQ(r.Status().StTx[254], 0);
    EXPECT_EQ(r.Status().StTx[255], 9);
}

// A read of count entries of an area's array from index, at station 1 unless
// set, and how many of them it transfers.
struct IndexedCase {
    const char* what;
    uint8_t area;
    uint8_t station = 1;
    uint32_t index = 0;
    int32_t count = 0;
    size_t transferred = 0;

    IndexedCase Station(uint8_t s) const { return test::With(*this, &IndexedCase::station, s); }
    IndexedCase From(uint32_t i) const { return test::With(*this, &IndexedCase::index, i); }
    IndexedCase Count(int32_t n) const { return test::With(*this, &IndexedCase::count, n); }
    IndexedCase Transfers(size_t n) const { return test::With(*this, &IndexedCase::transferred, n); }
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
    const Array arrays[] = {{AREA_UDC, s.Udc, kUdcEntries},
                            {AREA_UDCD, s.Udcd, kUdcdEntries},
                            {AREA_ERRCNT, s.ErrCnt, kErrCntEntries},
                            {AREA_LINKCNT, s.LinkCnt, kLinkCntEntries}};
    const Array& array =
        *std::find_if(std::begin(arrays), std::end(arrays), [&](const Array& a) { return a.area == c.area; });
    uint16_t* entries = array.entries;
    for (size_t i = 0; i < array.length; ++i) {
        entries[i] = static_cast<uint16_t>(0x100 + i);
    }
    const std::vector<uint16_t> values = Read(r, c.area, c.station, c.index, c.count);
    for (size_t i = 0; i < values.size(); ++i) {
        const uint16_t expected = i < c.transferred ? static_cast<uint16_t>(0x100 + c.index + i) : kUntouched;
        EXPECT_EQ(values[i], expected) << c.what << ", element " << i;
    }

    // A write of the same run stores exactly the elements a read transfers.
    std::vector<uint16_t> ones(8, 1);
    if (c.area != AREA_UDC) {
        ASSERT_EQ(ReadWrite(r.Get(), Internal(c.area, c.station, c.index), 1, ones.data(), c.count), 1);
        for (size_t i = 0; i < array.length; ++i) {
            const bool inRun = i >= c.index && i < c.index + c.transferred;
            EXPECT_EQ(entries[i], inRun ? 1 : 0x100 + i) << c.what << ", entry " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, IndexedRuns,
    ::testing::Values(IndexedCase{"ErrCnt from 6, count 5", AREA_ERRCNT}.From(6).Count(5).Transfers(2),
                      IndexedCase{"ErrCnt from 8", AREA_ERRCNT}.From(8).Count(3).Transfers(0),
                      IndexedCase{"ErrCnt from 9", AREA_ERRCNT}.From(9).Count(3).Transfers(0),
                      IndexedCase{"ErrCnt far beyond", AREA_ERRCNT}.From(0x80000000u).Count(3).Transfers(0),
                      IndexedCase{"ErrCnt, negative count", AREA_ERRCNT}.Count(-3).Transfers(0),
                      IndexedCase{"UDCD from 126", AREA_UDCD}.From(126).Count(4).Transfers(2),
                      IndexedCase{"UDCD from 128", AREA_UDCD}.From(128).Count(4).Transfers(0),
                      IndexedCase{"UDC at station 252", AREA_UDC}.Station(252).Count(8).Transfers(3),
                      IndexedCase{"UDCD at station 255", AREA_UDCD}.Station(255).Count(8).Transfers(0),
                      IndexedCase{"LinkCnt from 4, count 6", AREA_LINKCNT}.From(4).Count(6).Transfers(4),
                      IndexedCase{"LinkCnt from 8", AREA_LINKCNT}.From(8).Count(3).Transfers(0)));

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
    EXPECT_EQ(Write(r, AREA_ECHO, 7, 0, {1, 5}), 1);
    EXPECT_EQ(r.Status().EchoMode, 1);
    EXPECT_EQ(Read(r, AREA_ECHO, 255, 0, 3), (std::vector<uint16_t>{1, kUntouched, kUntouched, kUntouched, kUntouched,
                                                                    kUntouched, kUntouched, kUntouched}));
    EXPECT_EQ(Write(r, AREA_ECHO, 1, 0, {0}), 1);
    EXPECT_EQ(r.Status().EchoMode, 0);
}

TEST(InternalRegisters, UnnamedCodesChangeNothing)
{
    for (uint8_t area : {146, 200, 254}) {
        TestRecord r;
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
    PackedAddress a{1, DATA_TYPE_WORD, AREA_LAMP, 255, 0};
    uint16_t value = kUntouched;
    EXPECT_EQ(InternalReg_Read(r.Get(), a, &value, 1), 0);
    EXPECT_EQ(InternalReg_Write(r.Get(), a, &value, 1), 0);
    EXPECT_EQ(value, kUntouched);
    r->Status = block;
}

} // namespace
