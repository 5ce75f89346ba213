// PLC_PrepareAddress, PLC_ConvertRead and PLC_ConvertWrite through the slots
// of a Modicon record.
#include "address/modicon.h"
#include "support/test_record.h"
#include "support/test_tag.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace {

using test::TagSpec;

// What the host left in its context; fields the driver does not write keep it.
constexpr uint32_t kKeep = 0xA5A5A5A5u;

// Filling the whole struct, padding included, makes each 32-bit field read as kKeep and gives
// later memcmp checks defined bytes to compare.
ConvertContext HostContext()
{
    ConvertContext c;
    std::memset(&c, 0xA5, sizeof(c));
    return c;
}

// Starts from the host's pattern so that Unused keeps kKeep without being passed. A kKeep given
// for wordCount is cast to the signed field and ends up as the same bit pattern that the fill
// leaves there, so a row can say "not written" for this field too.
ConvertContext Context(uint32_t rewritten, uint32_t wordCount, uint32_t bitOffset, uint32_t odd)
{
    ConvertContext c = HostContext();
    c.Rewritten = rewritten;
    c.WordCount = static_cast<int32_t>(wordCount);
    c.BitOffset = bitOffset;
    c.Odd = odd;
    return c;
}

// The protocol name decides which functions the record's slots receive. The tests assert the slots
// before calling through them, so a record set up for another protocol fails there and not in the
// conversions.
test::RecordOptions Modicon()
{
    test::RecordOptions o;
    o.protocol = "Modicon";
    return o;
}

// One tag and context before and after the call. A context field expected as kKeep must not be
// written at all; zero would be a different claim.
struct PrepareCase {
    const char* what;
    TagSpec before; // name, number, data type, station, bit, second name
    // Length of the run, used only when bits are moved onto registers. WordCount is BitOffset +
    // bitCount divided by 16 and rounded up: offset 11 with 5 bits ends exactly at 16 and needs
    // one register, while 16 bits reach 27 and need two. INT_MAX with offset 11 exceeds a signed
    // 32-bit sum, yet must give 134217729.
    int32_t bitCount;
    TagSpec after;
    ConvertContext context;
};

class PrepareAddress : public ::testing::TestWithParam<PrepareCase> { };

// With a second name present, that name replaces the first, the second is cleared and the type
// becomes 'W'. For bits, the byte number is halved and an odd byte adds 8 to the bit: MX 5 bit 3
// becomes MW 2 with offset 11. That addition wraps at 8 bits, so 250 gives 2. Double words double
// the number, 7 to 14, and put its old parity in Odd. Without a second name, IX 5 bit 3 is
// flattened to 5 * 8 + 3 = 43 with bit 8, and Rewritten is 0.
TEST_P(PrepareAddress, RewritesTheTagAndFillsTheContext)
{
    const PrepareCase& c = GetParam();
    test::TestRecord r(Modicon());
    ASSERT_EQ(r->Entries.PrepareAddress, &PLC_PrepareAddress);
    TagAddress tag = test::MakeTag(c.before);
    ConvertContext context = HostContext();
    // The third argument is a pattern that appears in no expected value, so it would show up if it
    // leaked into the tag or the context. The return value is 0 even for tags that are left alone
    // because their name or number is absent.
    EXPECT_EQ(r->Entries.PrepareAddress(&tag, c.bitCount, 0x5A5A5A5A, &context), 0);

    const TagAddress want = test::MakeTag(c.after);
    EXPECT_EQ(tag.DataType, want.DataType);
    EXPECT_EQ(tag.Number, want.Number);
    EXPECT_EQ(tag.Bit, want.Bit);
    // Compared over the full field because a name may use all eight characters and then has no
    // terminator; a C string comparison would run past it.
    EXPECT_EQ(std::string(tag.RegName, TAG_NAME_SIZE), std::string(want.RegName, TAG_NAME_SIZE));
    EXPECT_EQ(std::string(tag.SecondName, TAG_NAME_SIZE), std::string(want.SecondName, TAG_NAME_SIZE));
    // Both tags come from the same helper, so bytes outside the rewritten fields agree unless the
    // call touched them. The station is covered only by this check.
    EXPECT_EQ(std::memcmp(&tag, &want, sizeof(tag)), 0) << "the host's own bytes must stay";

    EXPECT_EQ(context.Rewritten, c.context.Rewritten);
    EXPECT_EQ(context.WordCount, c.context.WordCount);
    EXPECT_EQ(context.BitOffset, c.context.BitOffset);
    EXPECT_EQ(context.Odd, c.context.Odd);
    EXPECT_EQ(context.Unused, kKeep);
}

INSTANTIATE_TEST_SUITE_P(
    Tags, PrepareAddress,
    ::testing::Values(
        PrepareCase{
            "bits odd byte one bit", {"MX", 5, 'X', 9, 3, "MW"}, 1, {"MW", 2, 'W', 9, 255}, Context(1, 1, 11, 1)},
        PrepareCase{
            "bits odd byte 16 bits", {"MX", 5, 'X', 0, 3, "MW"}, 16, {"MW", 2, 'W', 0, 255}, Context(1, 2, 11, 1)},
        PrepareCase{
            "bits ending on a register", {"MX", 5, 'X', 0, 3, "MW"}, 5, {"MW", 2, 'W', 0, 255}, Context(1, 1, 11, 1)},
        PrepareCase{
            "bits even byte 16 bits", {"MX", 4, 'X', 0, 0, "MW"}, 16, {"MW", 2, 'W', 0, 255}, Context(1, 1, 0, 0)},
        PrepareCase{
            "bits even byte 17 bits", {"MX", 4, 'X', 0, 0, "MW"}, 17, {"MW", 2, 'W', 0, 255}, Context(1, 2, 0, 0)},
        PrepareCase{"bit above 7 gives offset 16 or more",
                    {"MX", 3, 'X', 0, 9, "MW"},
                    2,
                    {"MW", 1, 'W', 0, 255},
                    Context(1, 2, 17, 1)},
        PrepareCase{
            "bit plus 8 wraps in 8 bits", {"MX", 1, 'X', 0, 250, "MW"}, 1, {"MW", 0, 'W', 0, 255}, Context(1, 1, 2, 1)},
        PrepareCase{"largest bit count",
                    {"MX", 5, 'X', 0, 3, "MW"},
                    INT_MAX,
                    {"MW", 2, 'W', 0, 255},
                    Context(1, 134217729, 11, 1)},
        PrepareCase{"bits, whole registers",
                    {"MX", 5, 'X', 0, 255, "MW"},
                    8,
                    {"MW", 5, 'W', 0, 255},
                    Context(1, kKeep, kKeep, kKeep)},
        PrepareCase{
            "double word odd", {"MD", 7, 'D', 0, 4, "MW"}, 1, {"MW", 14, 'W', 0, 4}, Context(1, kKeep, kKeep, 1)},
        PrepareCase{
            "double word even", {"MD", 6, 'D', 0, 255, "MW"}, 1, {"MW", 12, 'W', 0, 255}, Context(1, kKeep, kKeep, 0)},
        PrepareCase{"words move the names only",
                    {"MW", 7, 'W', 0, 3, "MD"},
                    1,
                    {"MD", 7, 'W', 0, 3},
                    Context(1, kKeep, kKeep, kKeep)},
        PrepareCase{
            "bytes become words", {"MW", 7, 'B', 0, 3, "MW"}, 1, {"MW", 7, 'W', 0, 3}, Context(1, kKeep, kKeep, kKeep)},
        PrepareCase{"any data type becomes words",
                    {"MW", 7, 0, 0, 3, "MD"},
                    1,
                    {"MD", 7, 'W', 0, 3},
                    Context(1, kKeep, kKeep, kKeep)},
        PrepareCase{"eight-character second name",
                    {"MX", 7, 'W', 0, 3, "ABCDEFGH"},
                    1,
                    {"ABCDEFGH", 7, 'W', 0, 3},
                    Context(1, kKeep, kKeep, kKeep)},
        PrepareCase{"bits without second name",
                    {"IX", 5, 'X', 0, 3},
                    1,
                    {"IX", 43, 'X', 0, 8},
                    Context(0, kKeep, kKeep, kKeep)},
        PrepareCase{"words without second name",
                    {"MW", 5, 'W', 0, 3},
                    1,
                    {"MW", 5, 'W', 0, 3},
                    Context(0, kKeep, kKeep, kKeep)},
        PrepareCase{"absent name",
                    {nullptr, 5, 'X', 0, 3, "MW"},
                    1,
                    {nullptr, 5, 'X', 0, 3, "MW"},
                    Context(kKeep, kKeep, kKeep, kKeep)},
        PrepareCase{"absent number",
                    {"MX", 0xFFFFFFFFu, 'X', 0, 3, "MW"},
                    1,
                    {"MX", 0xFFFFFFFFu, 'X', 0, 3, "MW"},
                    Context(kKeep, kKeep, kKeep, kKeep)}),
    test::CaseName<PrepareCase>);

// Each call omits one pointer and checks the other object, which shows that nothing is half
// written: the tag must not be rewritten when there is no context to record it in.
TEST(PrepareAddressArguments, NullTagOrContextChangesNothing)
{
    TagAddress tag = test::MakeTag(TagSpec{"MX", 5, 'X', 0, 3, "MW"});
    const TagAddress original = tag;
    ConvertContext context = HostContext();
    EXPECT_EQ(PLC_PrepareAddress(nullptr, 1, 0, &context), 0);
    EXPECT_EQ(context.Rewritten, kKeep);
    EXPECT_EQ(PLC_PrepareAddress(&tag, 1, 0, nullptr), 0);
    EXPECT_EQ(std::memcmp(&tag, &original, sizeof(tag)), 0);
}

enum Direction {
    kRead,
    kWrite
};

// For a read, source holds registers and destination the host's values; for a write the roles are
// swapped. In a bit run the host side has one element per bit and the register side packs 16 bits
// into each element.
struct ConvertCase {
    const char* what;
    Direction direction;
    uint8_t dataType; // of the tag before the rewrite
    // Together with the data type this selects the conversion. With 0, the types B, D, W and X are
    // copied element by element and type 0 converts nothing. With 1, X becomes a bit run and D is
    // still copied, W is copied on a read but left alone on a write, and B is left alone in both
    // directions.
    uint32_t rewritten;
    // Counted from bit 0 of the first register and used only for rewritten bits. Offset 19 is bit
    // 3 of register 1. Writing {1, 0, 1} at offset 14 sets bit 14, clears bit 15 and sets bit 0 of
    // the next register, turning {0x8000, 0xFFFE} into {0x4000, 0xFFFF}.
    uint32_t bitOffset;
    std::vector<uint16_t> source;
    std::vector<uint16_t> destination; // before; exactly the size the count implies
    // Elements for a copy, bits for a bit run. Zero and negative counts convert nothing.
    int32_t count;
    // The whole destination, not just the converted part, so a trailing E proves that the copy
    // stopped after count elements.
    std::vector<uint16_t> expected;
};

class Convert : public ::testing::TestWithParam<ConvertCase> { };

// The return value is 1 whether or not anything was converted, so it cannot tell a caller that a
// type was skipped.
TEST_P(Convert, ConvertsTheRunAndReturns1)
{
    const ConvertCase& c = GetParam();
    test::TestRecord r(Modicon());
    const PlcConvertFn convert = c.direction == kRead ? r->Entries.ConvertRead : r->Entries.ConvertWrite;
    ASSERT_EQ(convert, c.direction == kRead ? &PLC_ConvertRead : &PLC_ConvertWrite);

    TagAddress tag = test::MakeTag(TagSpec{"MW", 3, c.dataType, 0, 255, nullptr});
    const TagAddress originalTag = tag;
    // WordCount and Odd are the same for each row, so the length of a run can come only from
    // count. Several rows have a single register; a loop driven by the WordCount of 2 would run
    // off the end of it.
    ConvertContext context = Context(c.rewritten, 2, c.bitOffset, 1);
    const ConvertContext originalContext = context;
    std::vector<uint16_t> source = c.source;
    std::vector<uint16_t> destination = c.destination;

    EXPECT_EQ(convert(&tag, source.data(), destination.data(), c.count, &context), 1);
    EXPECT_EQ(destination, c.expected);
    // Source, tag and context are inputs only. A write in particular must not normalise the host's
    // values to 0 and 1 in place.
    EXPECT_EQ(source, c.source);
    EXPECT_EQ(std::memcmp(&tag, &originalTag, sizeof(tag)), 0);
    EXPECT_EQ(std::memcmp(&context, &originalContext, sizeof(context)), 0);
}

// Differs from both 0 and 1, so a bit element that a read failed to store cannot pass for a
// converted one.
constexpr uint16_t E = 0xEEEE; // the host's earlier content

// Bit runs inside registers, counted from bit 0 of the first register.
INSTANTIATE_TEST_SUITE_P(
    BitRuns, Convert,
    ::testing::Values(
        ConvertCase{"read offset 11 into the next register",
                    kRead,
                    'X',
                    1,
                    11,
                    {0xF800, 0x0001},
                    {E, E, E, E, E, E},
                    6,
                    {1, 1, 1, 1, 1, 1}},
        ConvertCase{"read mixed bits", kRead, 'X', 1, 3, {0x0028}, {E, E, E, E, E}, 5, {1, 0, 1, 0, 0}},
        ConvertCase{
            "read offset 19 starts in register 1", kRead, 'X', 1, 19, {0xFFFF, 0x0028}, {E, E, E, E}, 4, {1, 0, 1, 0}},
        ConvertCase{
            "write offset 14 keeps other bits", kWrite, 'X', 1, 14, {1, 0, 1}, {0x8000, 0xFFFE}, 3, {0x4000, 0xFFFF}},
        ConvertCase{"write any nonzero sets", kWrite, 'X', 1, 0, {2, 0xFFFF, 0}, {0x0004}, 3, {0x0003}},
        ConvertCase{"write offset 19 touches register 1 only",
                    kWrite,
                    'X',
                    1,
                    19,
                    {0, 1},
                    {0x1234, 0xFFFF},
                    2,
                    {0x1234, 0xFFF7}}),
    test::CaseName<ConvertCase>);

// Plain copies of count elements, or nothing, by rewritten and data type.
INSTANTIATE_TEST_SUITE_P(
    Copies, Convert,
    ::testing::Values(ConvertCase{"read plain B", kRead, 'B', 0, 0, {1, 2, 3}, {E, E, E, E}, 3, {1, 2, 3, E}},
                      ConvertCase{"read plain D", kRead, 'D', 0, 0, {1, 2, 3}, {E, E, E, E}, 3, {1, 2, 3, E}},
                      ConvertCase{"read plain W", kRead, 'W', 0, 0, {1, 2, 3}, {E, E, E, E}, 3, {1, 2, 3, E}},
                      ConvertCase{"read plain X", kRead, 'X', 0, 5, {1, 2, 3}, {E, E, E, E}, 3, {1, 2, 3, E}},
                      ConvertCase{"read plain type 0", kRead, 0, 0, 0, {1, 2, 3}, {E, E, E}, 3, {E, E, E}},
                      ConvertCase{"read rewritten D", kRead, 'D', 1, 0, {1, 2}, {E, E, E}, 2, {1, 2, E}},
                      ConvertCase{"read rewritten W", kRead, 'W', 1, 0, {1, 2}, {E, E, E}, 2, {1, 2, E}},
                      ConvertCase{"read rewritten B", kRead, 'B', 1, 0, {1, 2}, {E, E}, 2, {E, E}},
                      ConvertCase{"read rewritten type 0", kRead, 0, 1, 0, {1, 2}, {E, E}, 2, {E, E}},
                      ConvertCase{"write plain B", kWrite, 'B', 0, 0, {1, 2, 3}, {E, E, E, E}, 3, {1, 2, 3, E}},
                      ConvertCase{"write plain D", kWrite, 'D', 0, 0, {1, 2, 3}, {E, E, E, E}, 3, {1, 2, 3, E}},
                      ConvertCase{"write plain W", kWrite, 'W', 0, 0, {1, 2, 3}, {E, E, E, E}, 3, {1, 2, 3, E}},
                      ConvertCase{"write plain X", kWrite, 'X', 0, 5, {1, 2, 3}, {E, E, E, E}, 3, {1, 2, 3, E}},
                      ConvertCase{"write plain type 0", kWrite, 0, 0, 0, {1, 2, 3}, {E, E, E}, 3, {E, E, E}},
                      ConvertCase{"write rewritten D", kWrite, 'D', 1, 0, {1, 2}, {E, E, E}, 2, {1, 2, E}},
                      ConvertCase{"write rewritten W", kWrite, 'W', 1, 0, {1, 2}, {E, E}, 2, {E, E}},
                      ConvertCase{"write rewritten B", kWrite, 'B', 1, 0, {1, 2}, {E, E}, 2, {E, E}},
                      ConvertCase{"read count 0", kRead, 'W', 0, 0, {1}, {E}, 0, {E}},
                      ConvertCase{"write negative count", kWrite, 'X', 1, 0, {1}, {0}, -1, {0}}),
    test::CaseName<ConvertCase>);

// Type W with Rewritten 0 is a combination that copies in both directions, so a missing pointer
// check would lead straight to a dereference. The result stays 1, the same as for a successful
// run.
TEST(ConvertArguments, NullPointersConvertNothingAndReturn1)
{
    TagAddress tag = test::MakeTag(TagSpec{"MW", 3, 'W'});
    ConvertContext context = Context(0, 0, 0, 0);
    uint16_t values[2] = {1, 2};
    EXPECT_EQ(PLC_ConvertRead(nullptr, values, values, 2, &context), 1);
    EXPECT_EQ(PLC_ConvertRead(&tag, values, values, 2, nullptr), 1);
    EXPECT_EQ(PLC_ConvertRead(&tag, nullptr, values, 2, &context), 1);
    EXPECT_EQ(PLC_ConvertWrite(&tag, values, nullptr, 2, &context), 1);
}

} // namespace
