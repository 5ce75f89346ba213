// Addr_ParseHaiwell and Addr_ParseMikom through the PLC_ParseAddress slot of
// records initialised under their protocol names.
#include "address/haiwell_mikom.h"
#include "support/parse_under.h"
#include "support/test_record.h"
#include "support/test_tag.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using test::Packed;
using test::TagSpec;

// Refusal rows expect this value in the same comparison that mapping rows use, so no case needs a
// separate check for failure. Rows that map expect a packed station, data type, area, bit and
// number, in that order.
constexpr uint64_t kInvalid = test::kInvalidPacked;
using MapCase = test::ParseCase;

// The fixture carries no state; it only binds the rows to one parser. Haiwell and Mikom need
// separate fixtures because both have suites called Rows and Refusals, and gtest wants an
// instantiation prefix to be unique within a fixture.
class HaiwellParse : public ::testing::TestWithParam<MapCase> { };
class MikomParse : public ::testing::TestWithParam<MapCase> { };

// A name selects an area and a base, and the tag's number is added to that base. Y 10 becomes 1536
// + 10 = 1546 in area '0', and CCV 5 becomes 16384 + 5 = 16389 in area '4'. Names can share a base
// and differ in area: T 7 and TCV 7 both give 15367, in areas '0' and '4'.
TEST_P(HaiwellParse, MapsTheNameAndChangesNothing)
{
    uint64_t packed = 0;
    // A fatal assertion inside a helper returns from that helper only. The wrapper ends this test
    // as well, so packed is not compared after a failed call.
    ASSERT_NO_FATAL_FAILURE(
        test::ParseUnder("Haiwell", GetParam().defaultStation, &Addr_ParseHaiwell, GetParam().tag, packed));
    EXPECT_EQ(packed, GetParam().expected) << "got " << test::DescribePacked(packed);
}

// The Mikom rows run through the same helper, but under the protocol name "MIKOM" and with the
// other parser. Names that both parsers know need not map alike: Y 10 gives 1546 for Haiwell,
// while Mikom reads the 10 as octal 8 and bases Y at 512 in area '5'.
TEST_P(MikomParse, MapsTheNameAndChangesNothing)
{
    uint64_t packed = 0;
    ASSERT_NO_FATAL_FAILURE(
        test::ParseUnder("MIKOM", GetParam().defaultStation, &Addr_ParseMikom, GetParam().tag, packed));
    EXPECT_EQ(packed, GetParam().expected) << "got " << test::DescribePacked(packed);
}

// One number per row; the tag's bit (5 here and there) never reaches the result.
INSTANTIATE_TEST_SUITE_P(Rows, HaiwellParse,
                         ::testing::Values(MapCase{"X", {"X", 7, 'X'}, Packed(1, 'X', '1', 255, 7)},
                                           MapCase{"Y", {"Y", 10, 'X', 0}, Packed(1, 'X', '0', 255, 1546)},
                                           MapCase{"M", {"M", 7, 'X', 0, 5}, Packed(1, 'X', '0', 255, 3079)},
                                           MapCase{"T", {"T", 7, 'X'}, Packed(1, 'X', '0', 255, 15367)},
                                           MapCase{"C", {"C", 7, 'X'}, Packed(1, 'X', '0', 255, 16391)},
                                           MapCase{"V", {"V", 7, 'W', 0, 5}, Packed(1, 'W', '4', 255, 519)},
                                           MapCase{"AI", {"AI", 7, 'W'}, Packed(1, 'W', '3', 255, 7)},
                                           MapCase{"AQ", {"AQ", 7, 'W'}, Packed(1, 'W', '4', 255, 263)},
                                           MapCase{"SM", {"SM", 7, 'X'}, Packed(1, 'X', '0', 255, 16903)},
                                           MapCase{"SV", {"SV", 7, 'W'}, Packed(1, 'W', '3', 255, 17415)},
                                           MapCase{"TCV", {"TCV", 7, 'W'}, Packed(1, 'W', '4', 255, 15367)},
                                           MapCase{"CCV", {"CCV", 5, 'D'}, Packed(1, 'D', '4', 255, 16389)}),
                         test::CaseName<MapCase>);

// A station of 0 or 255 in the tag means the record's default is taken, so 255 with default 3
// packs 3, while the tag's own 9 wins over that same default. A default of 256 cannot stand in for
// a missing station and the tag is refused. The sum of base and number is not range checked:
// 0xFFFFFE01 + 512 wraps in 32 bits to 1 and is still accepted. The data type passes through
// unchanged, even words on X, and the second name is ignored.
INSTANTIATE_TEST_SUITE_P(
    TagFields, HaiwellParse,
    ::testing::Values(MapCase{"X as words is the dispatcher's business", {"X", 3, 'W'}, Packed(1, 'W', '1', 255, 3)},
                      MapCase{"data type B kept", {"V", 0, 'B'}, Packed(1, 'B', '4', 255, 512)},
                      MapCase{"own station", {"V", 0, 'W', 9}, Packed(9, 'W', '4', 255, 512), 3},
                      MapCase{"default station", {"V", 0, 'W', 255}, Packed(3, 'W', '4', 255, 512), 3},
                      MapCase{"default 256", {"V", 0, 'W', 0}, kInvalid, 256},
                      MapCase{"offset wraps in 32 bits", {"V", 0xFFFFFE01u, 'W'}, Packed(1, 'W', '4', 255, 1)},
                      MapCase{
                          "second name plays no part", {"Y", 1, 'X', 0, 255, "MW"}, Packed(1, 'X', '0', 255, 1537)}),
    test::CaseName<MapCase>);

// Names match whole and case sensitive, so a prefix such as CC, a longer AIX or a trailing space
// fails. The number belongs in its own field, which is why M100 is not read as M with 100. A
// number of 0xFFFFFFFF means absent and is refused rather than added to the base, which would
// otherwise give 511 for V. Data types are case sensitive too: 'X' maps, 'x' does not.
INSTANTIATE_TEST_SUITE_P(Refusals, HaiwellParse,
                         ::testing::Values(MapCase{"CC", {"CC", 5, 'W'}, kInvalid},
                                           MapCase{"CV", {"CV", 5, 'W'}, kInvalid},
                                           MapCase{"M100 no number in the name", {"M100", 5, 'X'}, kInvalid},
                                           MapCase{"lower case y", {"y", 5, 'X'}, kInvalid},
                                           MapCase{"lower case ccv", {"ccv", 5, 'W'}, kInvalid},
                                           MapCase{"trailing character", {"AIX", 5, 'W'}, kInvalid},
                                           MapCase{"trailing space", {"V ", 5, 'W'}, kInvalid},
                                           MapCase{"eight characters", {"CCVCCVCC", 5, 'W'}, kInvalid},
                                           MapCase{"empty name", {"", 5, 'W'}, kInvalid},
                                           MapCase{"absent name", {nullptr, 5, 'W'}, kInvalid},
                                           MapCase{"absent number", {"V", 0xFFFFFFFFu, 'W'}, kInvalid},
                                           MapCase{"data type 0", {"V", 5, 0}, kInvalid},
                                           MapCase{"data type x", {"Y", 5, 'x'}, kInvalid}),
                         test::CaseName<MapCase>);

// For T and C the data type also picks the base: C 3 is 2048 + 3 as bits, 34048 + 3 as words and
// 34560 + 3 as double words. The digit after U selects a bank of 200 numbers starting at 40000, so
// U3 5 gives 40000 + 3 * 200 + 5 = 40605. X and Y numbers go through the octal reading first, so Y
// 17 becomes 512 + 15 = 527; the M, S, D, Z, SM and SD numbers are added as they stand.
INSTANTIATE_TEST_SUITE_P(Rows, MikomParse,
                         ::testing::Values(MapCase{"X octal", {"X", 17, 'X'}, Packed(1, 'X', '1', 255, 15)},
                                           MapCase{"Y octal", {"Y", 17, 'X', 0, 5}, Packed(1, 'X', '5', 255, 527)},
                                           MapCase{"M", {"M", 17, 'X'}, Packed(1, 'X', '0', 255, 4113)},
                                           MapCase{"S", {"S", 17, 'X'}, Packed(1, 'X', '0', 255, 2577)},
                                           MapCase{"T bits", {"T", 3, 'X'}, Packed(1, 'X', '0', 255, 1539)},
                                           MapCase{"T words", {"T", 0, 'W'}, Packed(1, 'W', '4', 255, 33536)},
                                           MapCase{"C bits", {"C", 3, 'X'}, Packed(1, 'X', '0', 255, 2051)},
                                           MapCase{"C words", {"C", 3, 'W'}, Packed(1, 'W', '4', 255, 34051)},
                                           MapCase{"C double words", {"C", 3, 'D'}, Packed(1, 'D', '4', 255, 34563)},
                                           MapCase{"D", {"D", 17, 'B', 0, 5}, Packed(1, 'B', '4', 255, 17)},
                                           MapCase{"Z", {"Z", 17, 'W'}, Packed(1, 'W', '4', 255, 33297)},
                                           MapCase{"SM", {"SM", 17, 'X'}, Packed(1, 'X', '0', 255, 1041)},
                                           MapCase{"SD", {"SD", 17, 'W'}, Packed(1, 'W', '4', 255, 32785)},
                                           MapCase{"U0", {"U0", 5, 'W'}, Packed(1, 'W', '4', 255, 40005)},
                                           MapCase{"U1", {"U1", 5, 'W'}, Packed(1, 'W', '4', 255, 40205)},
                                           MapCase{"U2", {"U2", 5, 'W'}, Packed(1, 'W', '4', 255, 40405)},
                                           MapCase{"U3", {"U3", 5, 'W'}, Packed(1, 'W', '4', 255, 40605)},
                                           MapCase{"U4", {"U4", 5, 'W'}, Packed(1, 'W', '4', 255, 40805)},
                                           MapCase{"U5", {"U5", 5, 'W'}, Packed(1, 'W', '4', 255, 41005)},
                                           MapCase{"U6", {"U6", 5, 'W'}, Packed(1, 'W', '4', 255, 41205)},
                                           MapCase{"U7", {"U7", 5, 'W'}, Packed(1, 'W', '4', 255, 41405)}),
                         test::CaseName<MapCase>);

// The decimal digits of X and Y numbers are read as octal; 8 and 9 count at face value.
INSTANTIATE_TEST_SUITE_P(
    OctalNumbers, MikomParse,
    ::testing::Values(MapCase{"X 0", {"X", 0, 'X'}, Packed(1, 'X', '1', 255, 0)},
                      MapCase{"X 7", {"X", 7, 'X'}, Packed(1, 'X', '1', 255, 7)},
                      MapCase{"X 10", {"X", 10, 'X'}, Packed(1, 'X', '1', 255, 8)},
                      MapCase{"X 100", {"X", 100, 'X'}, Packed(1, 'X', '1', 255, 64)},
                      MapCase{"X 777", {"X", 777, 'X'}, Packed(1, 'X', '1', 255, 511)},
                      MapCase{"X 18", {"X", 18, 'X'}, Packed(1, 'X', '1', 255, 16)},
                      MapCase{"X 20", {"X", 20, 'X'}, Packed(1, 'X', '1', 255, 16)},
                      MapCase{"X 4294967294", {"X", 4294967294u, 'X'}, Packed(1, 'X', '1', 255, 0x2334EECCu)},
                      MapCase{"Y 0", {"Y", 0, 'X'}, Packed(1, 'X', '5', 255, 512)},
                      MapCase{"Y 100", {"Y", 100, 'X'}, Packed(1, 'X', '5', 255, 576)},
                      MapCase{"M stays decimal", {"M", 10, 'X'}, Packed(1, 'X', '0', 255, 4106)}),
    test::CaseName<MapCase>);

// C takes bits, words and double words, T only bits and words; another data type has no base and
// is refused, although D accepts bytes. U needs exactly one digit from 0 to 7, so U, U8 and U07
// all fail. The last two rows belong together: a default of 256 matters only when the tag has no
// station of its own, and station 4 still parses under it.
INSTANTIATE_TEST_SUITE_P(
    Refusals, MikomParse,
    ::testing::Values(
        MapCase{"C bytes", {"C", 3, 'B'}, kInvalid}, MapCase{"T bytes", {"T", 0, 'B'}, kInvalid},
        MapCase{"T double words", {"T", 0, 'D'}, kInvalid}, MapCase{"C data type 0", {"C", 3, 0}, kInvalid},
        MapCase{"U8", {"U8", 5, 'W'}, kInvalid}, MapCase{"U9", {"U9", 5, 'W'}, kInvalid},
        MapCase{"U alone", {"U", 5, 'W'}, kInvalid}, MapCase{"UA", {"UA", 5, 'W'}, kInvalid},
        MapCase{"lower case u0", {"u0", 5, 'W'}, kInvalid}, MapCase{"lower case sd", {"sd", 5, 'W'}, kInvalid},
        MapCase{"trailing digit", {"D1", 5, 'W'}, kInvalid}, MapCase{"trailing character", {"SDX", 5, 'W'}, kInvalid},
        MapCase{"U07", {"U07", 5, 'W'}, kInvalid}, MapCase{"eight characters", {"SDSDSDSD", 5, 'W'}, kInvalid},
        MapCase{"Haiwell only name", {"AI", 5, 'W'}, kInvalid}, MapCase{"absent name", {nullptr, 5, 'W'}, kInvalid},
        MapCase{"absent number", {"D", 0xFFFFFFFFu, 'W'}, kInvalid}, MapCase{"data type 0", {"D", 5, 0}, kInvalid},
        MapCase{"default 256", {"D", 5, 'W', 0}, kInvalid, 256},
        MapCase{"own station with default 256", {"D", 5, 'W', 4}, Packed(4, 'W', '4', 255, 5), 256}),
    test::CaseName<MapCase>);

// The parsers are called directly here, not through the record's slot, so that either pointer can
// be null. A null gives the same refusal value as a bad tag, so callers have one result to test.
TEST(MapParseArguments, NullRecordOrTagIsRefused)
{
    test::TestRecord r;
    TagAddress tag = test::MakeTag(TagSpec{"D", 1});
    EXPECT_EQ(Addr_ParseHaiwell(nullptr, &tag), kInvalid);
    EXPECT_EQ(Addr_ParseHaiwell(r.Get(), nullptr), kInvalid);
    EXPECT_EQ(Addr_ParseMikom(nullptr, &tag), kInvalid);
    EXPECT_EQ(Addr_ParseMikom(r.Get(), nullptr), kInvalid);
}

// The host may leave bytes behind the name's NUL; they are no part of it.
TEST(MapParseNames, TheNameEndsAtItsFirstNul)
{
    test::TestRecord r;
    TagAddress tag = test::MakeTag(TagSpec{"V", 5});
    // The copy has a fixed length because a string copy would stop at the first NUL and never put
    // the leftovers into the field. Only V may count: 512 + 5 = 517. A match on the AI or CCV
    // behind it would change the area or the base.
    std::memcpy(tag.RegName, "V\0AI\0CCV", TAG_NAME_SIZE);
    EXPECT_EQ(Addr_ParseHaiwell(r.Get(), &tag), Packed(1, 'W', '4', 255, 517));
    // Without the stop at the NUL this would read as a longer, unknown name and be refused. SD
    // gives 0x8000 + 5.
    std::memcpy(tag.RegName, "SD\0SDSDS", TAG_NAME_SIZE);
    EXPECT_EQ(Addr_ParseMikom(r.Get(), &tag), Packed(1, 'W', '4', 255, 0x8005));
    // This catches a parser that compares the second character without noticing that the name has
    // already ended, or that skips over NULs. S has base 0x0A00 in area '0', SD has 0x8000 in area
    // '4', so the two cannot be confused in the result.
    std::memcpy(tag.RegName, "S\0D\0\0\0\0\0", TAG_NAME_SIZE);
    EXPECT_EQ(Addr_ParseMikom(r.Get(), &tag), Packed(1, 'W', '0', 255, 0x0A05)) << "S, not SD";
}

} // namespace
