// PLC_Init, PLC_Exit, variant selection and the entry table.
#include "address/generic.h"
#include "address/haiwell_mikom.h"
#include "address/modicon.h"
#include "entry/entry.h"
#include "entry/variant.h"
#include "ethernet/tcp.h"
#include "supervision/dispatcher.h"
#include "support/fake_platform/fake_platform.h"
#include "support/test_record.h"
#include "tianhong/readwrite.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using test::RecordOptions;
using test::TestRecord;

// Leaves init off so that the test itself makes the first PLC_Init call. A TestRecord built with
// default options is already initialised, and PLC_Init answers 0 on it.
RecordOptions Uninitialised(const std::string& protocol)
{
    RecordOptions o;
    o.protocol = protocol;
    o.init = false;
    return o;
}

struct VariantCase {
    const char* protocol;
    DriverVariant expected;
};

class VariantSelection : public ::testing::TestWithParam<VariantCase> { };

// SelectVariant works from the name in the record, so no PLC_Init has to run first. The protocol
// is streamed into the failure text because the two enum values alone would not tell which
// spelling failed.
TEST_P(VariantSelection, PicksTheVariantByPrefixIgnoringCase)
{
    TestRecord r(Uninitialised(GetParam().protocol));
    EXPECT_EQ(SelectVariant(r.Get()), GetParam().expected) << GetParam().protocol;
}

// The near misses matter as much as the matches. "Haiwel" is one letter short of the prefix and
// falls back to generic, and the "(All" name agrees with the Ethernet one up to the parenthesis
// but lacks "ETH)". Text after a complete prefix, as in "Haiwell T16S0R", changes nothing.
INSTANTIATE_TEST_SUITE_P(
    ProtocolNames, VariantSelection,
    ::testing::Values(VariantCase{"Haiwell", VariantHaiwell}, VariantCase{"Haiwell T16S0R", VariantHaiwell},
                      VariantCase{"Haiwel", VariantGeneric}, VariantCase{"haiWELL", VariantHaiwell},
                      VariantCase{"TianHong", VariantTianHong}, VariantCase{"MODICON M221", VariantModicon},
                      VariantCase{"MIKOM", VariantMikom}, VariantCase{"mikom-x", VariantMikom},
                      VariantCase{"ModBus RTU Slave(ETH)", VariantEthernet},
                      VariantCase{"modbus rtu slave(eth) port 2", VariantEthernet},
                      VariantCase{"ModBus RTU Slave(All Fuction OneBaseAddress)", VariantGeneric},
                      VariantCase{"ModBus RTU Slave", VariantGeneric}, VariantCase{"", VariantGeneric}));

TEST(VariantSelectionBounds, FoldsOnlyAsciiLettersAndStaysInsideTheField)
{
    TestRecord r(Uninitialised(""));
    // 0x00C9 (E acute) must not fold to 'E' or 'e'.
    const char16_t name[] = u"MIKOM";
    for (int i = 0; i < 5; ++i) {
        r->ProtocolName[i] = name[i];
    }
    r->ProtocolName[1] = 0x0130; // dotted capital I: not an ASCII letter
    EXPECT_EQ(SelectVariant(r.Get()), VariantGeneric);

    // A name filling all 72 units without a terminator is read no further.
    for (int i = 0; i < PROTOCOL_NAME_UNITS; ++i) {
        r->ProtocolName[i] = u'M';
    }
    r->DefaultStation = 0x4B4F; // "OK" as UTF-16 right behind the field
    EXPECT_EQ(SelectVariant(r.Get()), VariantGeneric);
}

TEST(PlcInit, GenericVariantFillsTheTableAndTheBlock)
{
    TestRecord r(Uninitialised("ModBus RTU Slave"));
    // The pattern is neither all clear nor all set, so the loop at the end of the test would
    // notice PLC_Init zeroing the fault bits as well as setting them.
    std::memset(r->StationFaultBits, 0xA5, sizeof(r->StationFaultBits));
    ASSERT_EQ(PLC_Init(r.Get(), 0), 1);
    EXPECT_EQ(r->Initialized, 1u);
    EXPECT_EQ(r->Started, 1u);
    EXPECT_EQ(r->TableSize, 40u);
    EXPECT_EQ(r->Entries.Exit, &PLC_Exit);
    EXPECT_EQ(r->Entries.Open, &PLC_Open);
    EXPECT_EQ(r->Entries.Close, &PLC_Close);
    EXPECT_EQ(r->Entries.ReadWrite, &PLC_ReadWrite);
    EXPECT_EQ(r->Entries.ParseAddress, &Addr_ParseGeneric);
    EXPECT_EQ(r->Entries.Slot5, nullptr);
    EXPECT_EQ(r->Entries.PrepareAddress, nullptr);
    EXPECT_EQ(r->Entries.ConvertRead, nullptr);
    EXPECT_EQ(r->Entries.ConvertWrite, nullptr);
    ASSERT_NE(r->Status, nullptr);
    const StatusBlock& s = r.Status();
    for (int st = 0; st < kStationEntries; ++st) {
        ASSERT_EQ(s.ReadLen[st], 127) << st;
        // OR-ing lets one assertion cover three arrays, since the result is 0 only when all three
        // are 0 for that station. ASSERT stops at the first bad station instead of printing a
        // failure for each further one.
        ASSERT_EQ(s.Lamp[st] | s.Ctrl[st] | s.Backoff[st], 0) << st;
        ASSERT_EQ(s.RsItMs[st] | s.OfflineTick[st] | s.IoDelay[st], 0u) << st;
        ASSERT_EQ(s.RsCnt[st] | s.SilentRun[st], 0) << st;
    }
    for (uint16_t c : s.ErrCnt) {
        EXPECT_EQ(c, 0);
    }
    EXPECT_EQ(s.RefStation, 0u);
    EXPECT_EQ(s.SCtrl, 0);
    for (uint8_t b : r->StationFaultBits) {
        EXPECT_EQ(b, 0xA5) << "PLC_Init leaves the fault bits as the host put them";
    }
}

// Each variant gets its own scope and record because PLC_Init refuses a record that is already
// initialised. Modicon fills PrepareAddress and both convert slots, which stay null for generic,
// and starts with a shorter ReadLen. Haiwell changes the parser but leaves PrepareAddress null;
// Ethernet swaps Open and Close and keeps the generic ReadWrite.
TEST(PlcInit, VariantsReplaceTheirSlots)
{
    {
        TestRecord r(Uninitialised("Modicon M340"));
        ASSERT_EQ(PLC_Init(r.Get(), 0), 1);
        EXPECT_EQ(r->Entries.ParseAddress, &Addr_ParseModicon);
        EXPECT_EQ(r->Entries.PrepareAddress, &PLC_PrepareAddress);
        EXPECT_EQ(r->Entries.ConvertRead, &PLC_ConvertRead);
        EXPECT_EQ(r->Entries.ConvertWrite, &PLC_ConvertWrite);
        for (int st = 0; st < kStationEntries; ++st) {
            ASSERT_EQ(r.Status().ReadLen[st], 80) << st;
        }
    }
    {
        TestRecord r(Uninitialised("Haiwell"));
        ASSERT_EQ(PLC_Init(r.Get(), 0), 1);
        EXPECT_EQ(r->Entries.ParseAddress, &Addr_ParseHaiwell);
        EXPECT_EQ(r->Entries.PrepareAddress, nullptr);
    }
    {
        TestRecord r(Uninitialised("MIKOM"));
        ASSERT_EQ(PLC_Init(r.Get(), 0), 1);
        EXPECT_EQ(r->Entries.ParseAddress, &Addr_ParseMikom);
    }
    {
        TestRecord r(Uninitialised("ModBus RTU Slave(ETH)"));
        ASSERT_EQ(PLC_Init(r.Get(), 0), 1);
        EXPECT_EQ(r->Entries.Open, &PLC_OpenEthernet);
        EXPECT_EQ(r->Entries.Close, &PLC_CloseEthernet);
        EXPECT_EQ(r->Entries.ReadWrite, &PLC_ReadWrite);
    }
}

TEST(PlcInit, TianHongSetsThePortTo9400Baud)
{
    TestRecord r(Uninitialised("TianHong"));
    r.port.Object()->Handle = 42;
    // 19200 differs from the 9600 in the record and from the 9400 expected in the Set call, so the
    // test can tell which value was written. Handle 42 likewise shows that both calls use the port
    // object's handle.
    platform::fake::Get().reportedBaudRate = 19200;
    ASSERT_EQ(PLC_Init(r.Get(), 0), 1);
    EXPECT_EQ(r->Entries.ReadWrite, &TH_ReadWrite);
    EXPECT_EQ(r->Entries.ParseAddress, &Addr_ParseGeneric);
    const auto& calls = platform::fake::Get().commStateCalls;
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, platform::fake::CommStateCall::Get);
    EXPECT_EQ(calls[0].handle, 42);
    EXPECT_EQ(calls[1].kind, platform::fake::CommStateCall::Set);
    EXPECT_EQ(calls[1].handle, 42);
    EXPECT_EQ(calls[1].baudRate, 9400u);
    EXPECT_EQ(r->Conn.BaudRate, 9600u) << "the record's baud rate is not changed";
}

// Without the current settings there is nothing to modify and write back, so the Get call stands
// alone and no Set follows. The result is still 1: changing the baud rate is not a condition for
// initialising.
TEST(PlcInit, TianHongWithFailingGetCommStateStillInitialises)
{
    TestRecord r(Uninitialised("TianHong"));
    platform::fake::Get().getCommStateFails = true;
    EXPECT_EQ(PLC_Init(r.Get(), 0), 1);
    const auto& calls = platform::fake::Get().commStateCalls;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].kind, platform::fake::CommStateCall::Get);
}

TEST(PlcInit, OtherVariantsLeaveTheLineSettingsAlone)
{
    TestRecord r(Uninitialised("ModBus RTU Slave"));
    ASSERT_EQ(PLC_Init(r.Get(), 0), 1);
    EXPECT_TRUE(platform::fake::Get().commStateCalls.empty());
}

struct TableSizeCase {
    uint32_t size;
    int slotsCopied;
};

class TableSizes : public ::testing::TestWithParam<TableSizeCase> { };

// The table is filled with 0xEE bytes beforehand, so a slot that still holds the pattern was not
// written. A null filling would not do, because slot 5 is copied as null and would look untouched.
TEST_P(TableSizes, CopiesOnlyTheSlotsTheHostMadeRoomFor)
{
    TestRecord r(Uninitialised("Modicon"));
    r->TableSize = GetParam().size;
    uint8_t sentinel[sizeof(EntryTable)];
    std::memset(sentinel, 0xEE, sizeof(sentinel));
    std::memcpy(&r->Entries, sentinel, sizeof(sentinel));
    ASSERT_EQ(PLC_Init(r.Get(), 0), 1);
    EXPECT_EQ(r->TableSize, GetParam().size) << "the size word is not changed";

    void* slots[ENTRY_TABLE_SLOTS];
    // Copying the table into plain pointers allows comparing slots by position, although the
    // members have different function types.
    std::memcpy(slots, &r->Entries, sizeof(slots));
    void* untouched;
    std::memset(&untouched, 0xEE, sizeof(untouched));
    const int copied = GetParam().slotsCopied;
    // Slots 0-3 are generic; 4 and 6-8 are always the Modicon replacements; 5 is null when copied.
    EXPECT_EQ(slots[0] == untouched, copied < 1);
    EXPECT_EQ(slots[3] == untouched, copied < 4);
    EXPECT_EQ(slots[5] == untouched, copied < 6);
    // Checked for all sizes, including 0: the variant's replacements go in even where the host's
    // size word leaves no room for the copied slots.
    EXPECT_EQ(r->Entries.ParseAddress, &Addr_ParseModicon);
    EXPECT_EQ(r->Entries.ConvertWrite, &PLC_ConvertWrite);
    if (copied >= 4) {
        EXPECT_EQ(r->Entries.ReadWrite, &PLC_ReadWrite);
    }
}

// The expected count is (size - 4) / 4, capped at 9: 40 gives 9, 20 gives 4 and 4 gives 0, while
// 44 would give 10 and is capped. Sizes 0 and 3 are smaller than the size word itself; an unsigned
// subtraction would wrap there to a huge count, so they must be caught and give 0.
INSTANTIATE_TEST_SUITE_P(Sizes, TableSizes,
                         ::testing::Values(TableSizeCase{40, 9}, TableSizeCase{44, 9}, TableSizeCase{400, 9},
                                           TableSizeCase{20, 4}, TableSizeCase{4, 0}, TableSizeCase{0, 0},
                                           TableSizeCase{3, 0}, TableSizeCase{0xFFFFFFFFu, 9}),
                         [](const ::testing::TestParamInfo<TableSizeCase>& info) {
                             return "size" + std::to_string(info.param.size);
                         });

TEST(PlcInit, SecondInitIsRefusedAndKeepsTheBlock)
{
    TestRecord r;
    StatusBlock* first = r->Status;
    // The counter and the nulled parser slot serve as marks. A second call that made a new block
    // would lose the 5, and one that filled the table again would restore the parser.
    first->ErrCnt[TxCount] = 5;
    r->Entries.ParseAddress = nullptr;
    EXPECT_EQ(PLC_Init(r.Get(), 0), 0);
    EXPECT_EQ(r->Status, first);
    EXPECT_EQ(r->Status->ErrCnt[TxCount], 5);
    EXPECT_EQ(r->Entries.ParseAddress, nullptr) << "slots are not rewritten";
}

// The functions are called by name because without a record there is no entry table to reach them
// through.
TEST(PlcInit, NullRecordIsRefusedEverywhere)
{
    EXPECT_EQ(PLC_Init(nullptr, 0), 0);
    EXPECT_EQ(PLC_Exit(nullptr, 0), 0);
    EXPECT_EQ(PLC_Open(nullptr, 0, 0), 0);
    EXPECT_EQ(PLC_Close(nullptr, 0, 0), 0);
}

// The first call sets Status to null, so the second has no block left to free and still answers 1.
TEST(PlcExit, TwiceReturnsOneAndFreesOnce)
{
    TestRecord r;
    EXPECT_EQ(PLC_Exit(r.Get(), 0), 1);
    EXPECT_EQ(r->Initialized, 0u);
    EXPECT_EQ(r->Status, nullptr);
    EXPECT_EQ(r->Started, 1u) << "Started is left as it is";
    EXPECT_EQ(r->Entries.ReadWrite, &PLC_ReadWrite) << "slots keep their values";
    EXPECT_EQ(PLC_Exit(r.Get(), 0), 1);
}

TEST(PlcExit, ThenInitStartsAfresh)
{
    TestRecord r;
    // Both values are moved away from what PLC_Init sets, so finding 127 and 0 afterwards proves a
    // fresh start. Status is asked for again after the second init because the block seen here is
    // gone after PLC_Exit.
    r.Status().ReadLen[9] = 3;
    r.Status().ErrCnt[BadAnswer] = 9;
    ASSERT_EQ(PLC_Exit(r.Get(), 0), 1);
    ASSERT_EQ(PLC_Init(r.Get(), 0), 1);
    EXPECT_EQ(r.Status().ReadLen[9], 127);
    EXPECT_EQ(r.Status().ErrCnt[BadAnswer], 0);
}

TEST(DefaultOpenClose, AnswerOneAndTouchNothing)
{
    TestRecord r;
    // This copy is shallow: the comparison below covers the record's own bytes and the Status
    // pointer, not the contents of the block behind it.
    const DriverRecord before = r.record;
    EXPECT_EQ(r->Entries.Open(r.Get(), 0, 0), 1);
    EXPECT_EQ(r->Entries.Close(r.Get(), 0, 0), 1);
    EXPECT_EQ(std::memcmp(&before, &r.record, sizeof(before)), 0);
    EXPECT_TRUE(r.port.events.empty());
}

} // namespace
