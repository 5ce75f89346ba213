// Addr_ParseModicon through the PLC_ParseAddress slot of a Modicon record.
#include "address/modicon.h"
#include "support/parse_under.h"
#include "support/test_record.h"
#include "support/test_tag.h"

#include <gtest/gtest.h>

namespace {

using test::Packed;
using test::TagSpec;

// Only a missing name, number, data type or usable station leads here. An unknown name does not:
// it still packs, with area 0.
constexpr uint64_t kInvalid = test::kInvalidPacked;
using ModiconCase = test::ParseCase;

class ModiconParse : public ::testing::TestWithParam<ModiconCase> { };

// IX and QX flatten byte and bit into one number and force type 'X': IX 2 bit 3 is 2 * 8 + 3 = 19.
// MX is turned into a register with type 'W', so byte 5 bit 3 becomes number 2, bit 11. MD doubles
// its number, and MW keeps both number and bit. None of this is range checked: bit 255 on IX 10
// gives 80 + 255 = 335, and 0x20000000 * 8 wraps to 0.
TEST_P(ModiconParse, MapsTheNameAndChangesNothing)
{
    uint64_t packed = 0;
    ASSERT_NO_FATAL_FAILURE(
        test::ParseUnder("Modicon", GetParam().defaultStation, &Addr_ParseModicon, GetParam().tag, packed));
    // The expected value is described as well because a packed number alone does not show which
    // field differs.
    EXPECT_EQ(packed, GetParam().expected)
        << "got " << test::DescribePacked(packed) << ", want " << test::DescribePacked(GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ModiconParse,
    ::testing::Values(
        ModiconCase{"IX byte 2 bit 3", {"IX", 2, 'W', 0, 3}, Packed(1, 'X', '1', 255, 19)},
        ModiconCase{"QX byte 0 bit 7", {"QX", 0, 'X', 0, 7}, Packed(1, 'X', 'F', 255, 7)},
        ModiconCase{"IX bit 255 unchecked", {"IX", 10, 'X', 0, 255}, Packed(1, 'X', '1', 255, 335)},
        ModiconCase{"MW", {"MW", 9, 'W', 0, 4}, Packed(1, 'W', '4', 4, 9)},
        ModiconCase{"MW as bits is the dispatcher's business", {"MW", 9, 'X'}, Packed(1, 'X', '4', 255, 9)},
        ModiconCase{"MD 5", {"MD", 5, 'D', 0, 255}, Packed(1, 'D', '4', 255, 10)},
        ModiconCase{"MD keeps type and bit", {"MD", 5, 'B', 0, 6}, Packed(1, 'B', '4', 6, 10)},
        ModiconCase{"MX odd byte 5 bit 3", {"MX", 5, 'X', 0, 3}, Packed(1, 'W', '4', 11, 2)},
        ModiconCase{"MX even byte 4 bit 3", {"MX", 4, 'X', 0, 3}, Packed(1, 'W', '4', 3, 2)},
        ModiconCase{"MX byte 0 bit 2", {"MX", 0, 'D', 0, 2}, Packed(1, 'W', '4', 2, 0)},
        ModiconCase{"MX byte 3 bit 255 wraps to 7", {"MX", 3, 'X', 0, 255}, Packed(1, 'W', '4', 7, 1)},
        ModiconCase{"LAMP", {"LAMP", 3, 'X', 0, 255}, Packed(1, 'X', 255, 255, 3)},
        ModiconCase{"Lamp is another name", {"Lamp", 3, 'X'}, Packed(1, 'X', 0, 255, 3)},
        ModiconCase{"mw is another name", {"mw", 3, 'W', 0, 1}, Packed(1, 'W', 0, 1, 3)},
        ModiconCase{"IX0 is another name", {"IX0", 3, 'X', 0, 2}, Packed(1, 'X', 0, 2, 3)},
        ModiconCase{"eight characters", {"MWMWMWMW", 3, 'W'}, Packed(1, 'W', 0, 255, 3)},
        ModiconCase{"second name plays no part", {"MD", 2, 'W', 0, 255, "MW"}, Packed(1, 'W', '4', 255, 4)},
        ModiconCase{"no one-based rule", {"MW", 0, 'W'}, Packed(1, 'W', '4', 255, 0)},
        ModiconCase{"address arithmetic wraps", {"IX", 0x20000000u, 'X', 0, 1}, Packed(1, 'X', '1', 255, 1)}),
    test::CaseName<ModiconCase>);

// The data type is required whatever the name, so even the unknown ZZ is refused with type 0. A
// second name does not help: PLC_PrepareAddress would turn such a tag into words, but the parser
// does not do so itself. A default station of 256 is fatal only when the tag asks for the default
// with 0 or 255; station 12 is used as it is.
INSTANTIATE_TEST_SUITE_P(
    Refusals, ModiconParse,
    ::testing::Values(ModiconCase{"absent name", {nullptr, 3, 'W'}, kInvalid},
                      ModiconCase{"absent number", {"MW", 0xFFFFFFFFu, 'W'}, kInvalid},
                      ModiconCase{"data type 0", {"MW", 3, 0}, kInvalid},
                      ModiconCase{"data type 0 with a second name", {"MW", 3, 0, 0, 255, "MD"}, kInvalid},
                      ModiconCase{"data type 0 on an unknown name", {"ZZ", 3, 0}, kInvalid},
                      ModiconCase{"default 256", {"MW", 3, 'W', 255}, kInvalid, 256},
                      ModiconCase{
                          "own station with default 256", {"MW", 3, 'W', 12}, Packed(12, 'W', '4', 255, 3), 256}),
    test::CaseName<ModiconCase>);

// Called directly because the record itself is one of the pointers under test. The tag is a plain
// MW, so the null is what causes the refusal.
TEST(ModiconParseArguments, NullRecordOrTagIsRefused)
{
    test::TestRecord r;
    TagAddress tag = test::MakeTag(TagSpec{"MW", 1});
    EXPECT_EQ(Addr_ParseModicon(nullptr, &tag), kInvalid);
    EXPECT_EQ(Addr_ParseModicon(r.Get(), nullptr), kInvalid);
}

} // namespace
