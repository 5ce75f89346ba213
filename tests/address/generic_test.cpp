// Addr_ParseGeneric through the PLC_ParseAddress slot of a generic record.
#include "address/generic.h"
#include "support/parse_under.h"
#include "support/test_record.h"
#include "support/test_tag.h"

#include <gtest/gtest.h>

namespace {

using test::Packed;
using test::TagSpec;

constexpr uint64_t kInvalid = test::kInvalidPacked;
constexpr const char* kPlain = "ModBus RTU Slave";
constexpr const char* kOneBased = "ModBus RTU Slave(All Fuction OneBaseAddress)";
constexpr const char* kVeltoOneBased = "Velto ModBus RTU Slave(All Fuction OneBaseAddress)";

struct GenericCase {
    const char* what;
    const char* protocol;
    uint32_t defaultStation;
    TagSpec tag; // name, number, data type, station, bit, second name
    uint64_t expected;
};

class GenericParse : public ::testing::TestWithParam<GenericCase> { };

TEST_P(GenericParse, GivesThePackedAddressAndChangesNothing)
{
    const GenericCase& c = GetParam();
    uint64_t packed = 0;
    ASSERT_NO_FATAL_FAILURE(test::ParseUnder(c.protocol, c.defaultStation, &Addr_ParseGeneric, c.tag, packed));
    EXPECT_EQ(packed, c.expected) << "got " << test::DescribePacked(packed) << ", want "
                                  << test::DescribePacked(c.expected);
}

// Every register name of the table, and the prefix rule around it.
INSTANTIATE_TEST_SUITE_P(
    RegisterNames, GenericParse,
    ::testing::Values(
        GenericCase{"W5", kPlain, 1, {"W5", 10}, Packed(1, 'W', '5', 255, 10)},
        GenericCase{"W6", kPlain, 1, {"W6", 10}, Packed(1, 'W', '6', 255, 10)},
        GenericCase{"W15", kPlain, 1, {"W15", 10, 'X'}, Packed(1, 'X', 'F', 255, 10)},
        GenericCase{"W16", kPlain, 1, {"W16", 10}, Packed(1, 'W', 'G', 255, 10)},
        GenericCase{"4BIT", kPlain, 1, {"4BIT", 10, 'W', 0, 3}, Packed(1, 'W', '4', 3, 10)},
        GenericCase{"Lamp", kPlain, 1, {"Lamp", 10}, Packed(1, 'W', 129, 255, 10)},
        GenericCase{"ReLamp", kPlain, 1, {"ReLamp", 10}, Packed(1, 'W', 130, 255, 10)},
        GenericCase{"Ctrl", kPlain, 1, {"Ctrl", 10}, Packed(1, 'W', 131, 255, 10)},
        GenericCase{"RsIt", kPlain, 1, {"RsIt", 10}, Packed(1, 'W', 132, 255, 10)},
        GenericCase{"ReadLen", kPlain, 1, {"ReadLen", 10}, Packed(1, 'W', 133, 255, 10)},
        GenericCase{"IoDelay", kPlain, 1, {"IoDelay", 10}, Packed(1, 'W', 134, 255, 10)},
        GenericCase{"UDCD", kPlain, 1, {"UDCD", 10}, Packed(1, 'W', 136, 255, 10)},
        GenericCase{"UDC", kPlain, 1, {"UDC", 10}, Packed(1, 'W', 135, 255, 10)},
        GenericCase{"ErrCnt", kPlain, 1, {"ErrCnt", 10}, Packed(1, 'W', 137, 255, 10)},
        GenericCase{"SCtrl", kPlain, 1, {"SCtrl", 10}, Packed(1, 'W', 138, 255, 10)},
        GenericCase{"RsCnt", kPlain, 1, {"RsCnt", 10}, Packed(1, 'W', 139, 255, 10)},
        GenericCase{"BitWr", kPlain, 1, {"BitWr", 10}, Packed(1, 'W', 140, 255, 10)},
        GenericCase{"StTx", kPlain, 1, {"StTx", 10}, Packed(1, 'W', 141, 255, 10)},
        GenericCase{"StFail", kPlain, 1, {"StFail", 10}, Packed(1, 'W', 142, 255, 10)},
        GenericCase{"StLastMs, all eight bytes", kPlain, 1, {"StLastMs", 10}, Packed(1, 'W', 143, 255, 10)},
        GenericCase{"RsC is no register", kPlain, 1, {"RsC", 10}, Packed(1, 'W', 'R', 255, 10)},
        GenericCase{"UDCX matches UDC", kPlain, 1, {"UDCX", 1}, Packed(1, 'W', 135, 255, 1)},
        GenericCase{"Lamp2 matches Lamp", kPlain, 1, {"Lamp2", 1}, Packed(1, 'W', 129, 255, 1)},
        GenericCase{"W50 matches W5", kPlain, 1, {"W50", 1}, Packed(1, 'W', '5', 255, 1)},
        GenericCase{"ReadLenX: 8 bytes, no terminator", kPlain, 1, {"ReadLenX", 1}, Packed(1, 'W', 133, 255, 1)},
        GenericCase{"W1 falls back to its W", kPlain, 1, {"W1", 1}, Packed(1, 'W', 'W', 255, 1)},
        GenericCase{"4 falls back to 4", kPlain, 1, {"4", 7}, Packed(1, 'W', '4', 255, 7)},
        GenericCase{"0 falls back to 0", kPlain, 1, {"0", 7, 'X'}, Packed(1, 'X', '0', 255, 7)},
        GenericCase{"lamp is case-sensitive: l", kPlain, 1, {"lamp", 1}, Packed(1, 'W', 0x6C, 255, 1)},
        GenericCase{"first byte 255",
                    kPlain,
                    1,
                    {"\xFF\xFF\xFF\xFF"
                     "AB",
                     2, 'X'},
                    Packed(1, 'X', 255, 255, 2)},
        GenericCase{"absent name", kPlain, 1, {nullptr, 1}, kInvalid},
        GenericCase{"absent number", kPlain, 1, {"4", 0xFFFFFFFFu}, kInvalid},
        GenericCase{"largest number", kPlain, 1, {"4", 0xFFFFFFFEu}, Packed(1, 'W', '4', 255, 0xFFFFFFFEu)}),
    test::CaseName<GenericCase>);

// Data type, bit and station come from the tag, with the second name and the
// default station as the rules say.
INSTANTIATE_TEST_SUITE_P(
    TagFields, GenericParse,
    ::testing::Values(
        GenericCase{"data type B", kPlain, 1, {"4", 1, 'B'}, Packed(1, 'B', '4', 255, 1)},
        GenericCase{"data type D", kPlain, 1, {"4", 1, 'D'}, Packed(1, 'D', '4', 255, 1)},
        GenericCase{"data type 0", kPlain, 1, {"4", 1, 0}, kInvalid},
        GenericCase{"data type w", kPlain, 1, {"4", 1, 'w'}, kInvalid},
        GenericCase{
            "data type 0 with a second name", kPlain, 1, {"4", 1, 0, 0, 255, "MW"}, Packed(1, 'W', '4', 255, 1)},
        GenericCase{"bits with a second name", kPlain, 1, {"0", 1, 'X', 0, 255, ""}, Packed(1, 'W', '0', 255, 1)},
        GenericCase{"bit 3", kPlain, 1, {"4", 1, 'W', 0, 3}, Packed(1, 'W', '4', 3, 1)},
        GenericCase{"bit 200 unchecked", kPlain, 1, {"4", 1, 'W', 0, 200}, Packed(1, 'W', '4', 200, 1)},
        GenericCase{"station 0 takes the default", kPlain, 3, {"4", 1, 'W', 0}, Packed(3, 'W', '4', 255, 1)},
        GenericCase{"station 255 takes the default", kPlain, 3, {"4", 1, 'W', 255}, Packed(3, 'W', '4', 255, 1)},
        GenericCase{"station 7 its own", kPlain, 3, {"4", 1, 'W', 7}, Packed(7, 'W', '4', 255, 1)},
        GenericCase{"station 254 its own", kPlain, 3, {"4", 1, 'W', 254}, Packed(254, 'W', '4', 255, 1)},
        GenericCase{"default 255 is a station", kPlain, 255, {"4", 1, 'W', 0}, Packed(255, 'W', '4', 255, 1)},
        GenericCase{"default 256, station 0", kPlain, 256, {"4", 1, 'W', 0}, kInvalid},
        GenericCase{"default 256, station 255", kPlain, 256, {"4", 1, 'W', 255}, kInvalid},
        GenericCase{"default 256, station 7", kPlain, 256, {"4", 1, 'W', 7}, Packed(7, 'W', '4', 255, 1)}),
    test::CaseName<GenericCase>);

// Under the one-based protocol names the user counts from 1, except for the
// station fault bits; number 0 has nothing to count back to.
INSTANTIATE_TEST_SUITE_P(
    OneBasedNames, GenericParse,
    ::testing::Values(
        GenericCase{"holding register 1", kOneBased, 1, {"4", 1}, Packed(1, 'W', '4', 255, 0)},
        GenericCase{"Velto, register 100", kVeltoOneBased, 1, {"4", 100}, Packed(1, 'W', '4', 255, 99)},
        GenericCase{"other case, trailing text",
                    "MODBUS rtu SLAVE(all fuction onebaseaddress) #2",
                    1,
                    {"4", 1},
                    Packed(1, 'W', '4', 255, 0)},
        GenericCase{"Velto in small letters",
                    "velto modbus rtu slave(all fuction onebaseaddress)",
                    1,
                    {"4", 1},
                    Packed(1, 'W', '4', 255, 0)},
        GenericCase{"internal register 1", kOneBased, 1, {"Lamp", 1}, Packed(1, 'W', 129, 255, 0)},
        GenericCase{"ErrCnt element 1", kOneBased, 1, {"ErrCnt", 1}, Packed(1, 'W', 137, 255, 0)},
        GenericCase{"fault bits keep the number", kOneBased, 1, {"\xFF", 1, 'X'}, Packed(1, 'X', 255, 255, 1)},
        GenericCase{"fault bits keep number 0", kOneBased, 1, {"\xFF", 0, 'X'}, Packed(1, 'X', 255, 255, 0)},
        GenericCase{"number 0 refused", kOneBased, 1, {"4", 0}, kInvalid},
        GenericCase{"number 0 refused, Velto", kVeltoOneBased, 1, {"Lamp", 0}, kInvalid},
        GenericCase{"largest number", kOneBased, 1, {"4", 0xFFFFFFFEu}, Packed(1, 'W', '4', 255, 0xFFFFFFFDu)},
        GenericCase{"plain name keeps 1", kPlain, 1, {"4", 1}, Packed(1, 'W', '4', 255, 1)},
        GenericCase{"plain name keeps 0", kPlain, 1, {"4", 0}, Packed(1, 'W', '4', 255, 0)},
        GenericCase{"corrected spelling is not one-based",
                    "ModBus RTU Slave(All Function OneBaseAddress)",
                    1,
                    {"4", 1},
                    Packed(1, 'W', '4', 255, 1)},
        GenericCase{"cut short is not one-based",
                    "ModBus RTU Slave(All Fuction OneBaseAddress",
                    1,
                    {"4", 1},
                    Packed(1, 'W', '4', 255, 1)},
        GenericCase{"TianHong parses plainly", "TianHong", 1, {"4", 1}, Packed(1, 'W', '4', 255, 1)},
        GenericCase{"Ethernet parses plainly", "ModBus RTU Slave(ETH)", 1, {"4", 1}, Packed(1, 'W', '4', 255, 1)}),
    test::CaseName<GenericCase>);

TEST(GenericParseArguments, NullRecordOrTagIsRefused)
{
    test::TestRecord r;
    TagAddress tag = test::MakeTag(TagSpec{"4", 1});
    EXPECT_EQ(Addr_ParseGeneric(nullptr, &tag), kInvalid);
    EXPECT_EQ(Addr_ParseGeneric(r.Get(), nullptr), kInvalid);
}

} // namespace
