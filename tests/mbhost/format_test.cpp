/*
 * Checks the conversions between 16-bit registers and the text people type and read, mostly with
 * tables of cases. JoinRegisters and ShowValues go from registers to values, SplitRegisters and
 * EncodeValue go back, and ValueLines lays the shown values out in lines. ParseValueFormat,
 * FormatName and ValueSyntax are checked for the names and ranges they give. Expected results are
 * written as literals, so an error made alike in both directions still shows. The tests share no
 * state and can run in any order.
 */
#include "config/format.h"
#include "report/value_text.h"

#include <gtest/gtest.h>

namespace mbhost {
namespace {

// The registers 0x1122 0x3344 on the wire, read in each order (bytes
// rearranged by hand: ABCD is the value 0x11223344).
TEST(Format, EachWordOrderJoinsAndSplitsTwoRegisters)
{
    struct Case {
        WordOrder order;
        uint32_t value;
    };
    // CDAB takes the second register as the high word, BADC swaps the two bytes inside each
    // register, and DCBA does both.
    const Case cases[] = {{WordOrder::ABCD, 0x11223344u},
                          {WordOrder::CDAB, 0x33441122u},
                          {WordOrder::BADC, 0x22114433u},
                          {WordOrder::DCBA, 0x44332211u}};
    for (const Case& c : cases) {
        EXPECT_EQ(JoinRegisters(0x1122, 0x3344, c.order), c.value);
        uint16_t first = 0;
        uint16_t second = 0;
        SplitRegisters(c.value, c.order, first, second);
        EXPECT_EQ(first, 0x1122);
        EXPECT_EQ(second, 0x3344);
    }
}

TEST(Format, ValuesInEachFormatForPeopleAndForJson)
{
    struct Case {
        ValueFormat format;
        std::vector<uint16_t> elements;
        std::vector<std::string> text;
        std::vector<std::string> json;
    };
    // The json column differs from text where JSON has no such literal: hex and binary become
    // plain decimal numbers, while a non-BCD register or a non-finite float becomes a quoted
    // string. Registers too few for a whole value are shown one by one as unsigned numbers, so U32
    // over {1, 2, 7} gives 1 * 65536 + 2 = 65538 and then 7. In the string cases byte 0xE9 is \xE9
    // in text, but its two-byte UTF-8 form in JSON.
    const Case cases[] = {
        {ValueFormat::Unsigned, {0, 65535}, {"0", "65535"}, {"0", "65535"}},
        {ValueFormat::Hex, {0x2A, 0xBEEF}, {"0x002A", "0xBEEF"}, {"42", "48879"}}, // a number, and its text
        {ValueFormat::Binary, {0x802A}, {"1000_0000_0010_1010"}, {"32810"}},
        {ValueFormat::Bcd,
         {0x1234, 0x0009, 0x12AB},
         {"1234", "9", "0x12AB(not BCD)"},
         {"1234", "9", "\"0x12AB(not BCD)\""}},
        {ValueFormat::Signed, {0x7FFF, 0x8000, 0xFFFF}, {"32767", "-32768", "-1"}, {"32767", "-32768", "-1"}},
        {ValueFormat::U32, {0xFFFF, 0xFFFE}, {"4294967294"}, {"4294967294"}},
        {ValueFormat::S32, {0xFFFF, 0xFFFE, 0x8000, 0x0000}, {"-2", "-2147483648"}, {"-2", "-2147483648"}},
        // 0x41480000 is 12.5, 0x3DCCCCCD the float nearest 0.1, 0xBFA00000 -1.25.
        {ValueFormat::Float,
         {0x4148, 0x0000, 0x3DCC, 0xCCCD, 0xBFA0, 0x0000},
         {"12.5", "0.1", "-1.25"},
         {"12.5", "0.1", "-1.25"}},
        {ValueFormat::Float,
         {0x7FC0, 0x0000, 0xFF80, 0x0000, 0x7F80, 0x0000},
         {"nan", "-inf", "inf"},
         {"\"NaN\"", "\"-Infinity\"", "\"Infinity\""}},
        {ValueFormat::U32, {1, 2, 7}, {"65538", "7"}, {"65538", "7"}}, // an odd last register
        // 0x3FF8000000000000 is 1.5; 0x3FB999999999999A the double nearest 0.1.
        {ValueFormat::Double,
         {0x3FF8, 0, 0, 0, 0x3FB9, 0x9999, 0x9999, 0x999A, 0xFFF8, 0, 0, 0},
         {"1.5", "0.1", "nan"},
         {"1.5", "0.1", "\"NaN\""}},
        {ValueFormat::U64,
         {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFE, 1, 2},
         {"18446744073709551614", "1", "2"},
         {"18446744073709551614", "1", "2"}}, // two registers left over
        {ValueFormat::S64,
         {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFE, 0x8000, 0, 0, 0},
         {"-2", "-9223372036854775808"},
         {"-2", "-9223372036854775808"}},
        // A string ends at its first NUL; quotes, backslashes and other bytes escaped.
        {ValueFormat::String, {0x4845, 0x4C4C, 0x4F00, 0x5858}, {"\"HELLO\""}, {"\"HELLO\""}},
        {ValueFormat::String, {0x2241, 0x5C01, 0xE900}, {"\"\\\"A\\\\\\x01\\xE9\""}, {"\"\\\"A\\\\\\u0001\xC3\xA9\""}},
        {ValueFormat::String, {0x0041}, {"\"\""}, {"\"\""}},
    };
    for (const Case& c : cases) {
        std::vector<ShownValue> shown = ShowValues(c.elements, c.format, WordOrder::ABCD);
        // Must stop the test on a mismatch, because the loop below indexes the expected lists by
        // the size of the actual one.
        ASSERT_EQ(shown.size(), c.text.size()) << FormatName(c.format);
        for (std::size_t i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i].text, c.text[i]) << FormatName(c.format);
            EXPECT_EQ(shown[i].json, c.json[i]) << FormatName(c.format);
        }
    }
}

// Four registers 0x1122 0x3344 0x5566 0x7788 on the wire in each order.
TEST(Format, WordOrdersOfFourRegistersAndOfAString)
{
    struct Case {
        WordOrder order;
        const char* value;
    };
    // CDAB reverses all four registers and does not just swap them in pairs: its value is
    // 0x7788556633441122. BADC keeps the registers in place and swaps their bytes, giving
    // 0x2211443366558877.
    const Case cases[] = {{WordOrder::ABCD, "1234605616436508552"},
                          {WordOrder::CDAB, "8613228184781197602"},
                          {WordOrder::BADC, "2454818259444533367"},
                          {WordOrder::DCBA, "9833440827789222417"}};
    const std::vector<uint16_t> registers = {0x1122, 0x3344, 0x5566, 0x7788};
    for (const Case& c : cases) {
        EXPECT_EQ(ShowValues(registers, ValueFormat::U64, c.order)[0].text, c.value) << WordOrderName(c.order);
        // Encoding the shown text under the same order must give back the registers it came from.
        std::vector<uint16_t> back;
        ASSERT_TRUE(EncodeValue(c.value, ValueFormat::U64, c.order, back));
        EXPECT_EQ(back, registers) << WordOrderName(c.order);
    }
    // A string's bytes: high byte first, or low first under BADC and DCBA.
    EXPECT_EQ(ShowValues({0x4241, 0x0043}, ValueFormat::String, WordOrder::ABCD)[0].text, "\"BA\"");
    // BADC reads the bytes 41 42 43 00 and stops at the last one. ABCD reads 42 41 00 43, so the
    // NUL ends the string before the 43 is reached.
    EXPECT_EQ(ShowValues({0x4241, 0x0043}, ValueFormat::String, WordOrder::BADC)[0].text, "\"ABC\"");
}

TEST(Format, TypedValuesBecomeRegistersOrAreRefused)
{
    struct Case {
        ValueFormat format;
        WordOrder order;
        const char* text;
        bool ok;
        // Left empty in the refused cases, where no register may come out.
        std::vector<uint16_t> registers;
    };
    // 21.5 is the float 0x41AC0000, so CDAB sends 0x0000 first; -1.25 is 0xBFA00000, which DCBA
    // turns into 0x0000 0xA0BF. Several limits are tested on both sides, such as 4294967295
    // accepted and 4294967296 refused for U32. Binary text counts as bits after 0b or when it has
    // all sixteen digits, plain or in four groups of four; a short "10" is decimal ten, and a
    // misplaced underscore is refused. A string of odd length is filled up with a NUL byte, and an
    // empty one still takes one register.
    const Case cases[] = {
        {ValueFormat::Float, WordOrder::ABCD, "21.5", true, {0x41AC, 0x0000}},
        {ValueFormat::Float, WordOrder::CDAB, "21.5", true, {0x0000, 0x41AC}},
        {ValueFormat::Float, WordOrder::DCBA, "-1.25", true, {0x0000, 0xA0BF}},
        {ValueFormat::S32, WordOrder::CDAB, "-2", true, {0xFFFE, 0xFFFF}},
        {ValueFormat::U32, WordOrder::BADC, "0x11223344", true, {0x2211, 0x4433}},
        {ValueFormat::U32, WordOrder::ABCD, "4294967295", true, {0xFFFF, 0xFFFF}},
        {ValueFormat::Hex, WordOrder::CDAB, "0x10", true, {0x0010}}, // one register: no order
        {ValueFormat::Signed, WordOrder::ABCD, "-5", true, {0xFFFB}},
        {ValueFormat::U32, WordOrder::ABCD, "4294967296", false, {}},
        {ValueFormat::U32, WordOrder::ABCD, "-1", false, {}},
        {ValueFormat::S32, WordOrder::ABCD, "2147483648", false, {}},
        {ValueFormat::Float, WordOrder::ABCD, "1e39", false, {}}, // beyond a float
        {ValueFormat::Float, WordOrder::ABCD, "nan", false, {}},
        {ValueFormat::Float, WordOrder::ABCD, "12,5", false, {}},
        {ValueFormat::Unsigned, WordOrder::ABCD, "65536", false, {}},
        {ValueFormat::Double, WordOrder::ABCD, "1.5", true, {0x3FF8, 0, 0, 0}},
        {ValueFormat::Double, WordOrder::CDAB, "1.5", true, {0, 0, 0, 0x3FF8}},
        {ValueFormat::S64, WordOrder::ABCD, "-2", true, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFE}},
        {ValueFormat::U64, WordOrder::ABCD, "18446744073709551615", true, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
        {ValueFormat::U64, WordOrder::ABCD, "18446744073709551616", false, {}},
        {ValueFormat::U64, WordOrder::ABCD, "-1", false, {}},
        {ValueFormat::Double, WordOrder::ABCD, "inf", false, {}},
        {ValueFormat::Bcd, WordOrder::ABCD, "1234", true, {0x1234}},
        {ValueFormat::Bcd, WordOrder::ABCD, "10000", false, {}},
        {ValueFormat::Binary, WordOrder::ABCD, "0b1000_0000_0000_0001", true, {0x8001}},
        {ValueFormat::Binary, WordOrder::ABCD, "0b12", false, {}},
        {ValueFormat::Binary, WordOrder::ABCD, "0x10", true, {0x0010}},
        // The form a read prints reads back as the same register; 10 is ten.
        {ValueFormat::Binary, WordOrder::ABCD, "1000_0000_0010_1010", true, {0x802A}},
        {ValueFormat::Binary, WordOrder::ABCD, "1000000000101010", true, {0x802A}},
        {ValueFormat::Binary, WordOrder::ABCD, "10", true, {10}},
        {ValueFormat::Binary, WordOrder::ABCD, "1000_0000_0010_101", false, {}},
        {ValueFormat::Binary, WordOrder::ABCD, "10000_000_0010_1010", false, {}},
        {ValueFormat::Binary, WordOrder::ABCD, "1000_0000_0010_1010_", false, {}},
        {ValueFormat::String, WordOrder::ABCD, "HEL", true, {0x4845, 0x4C00}},
        {ValueFormat::String, WordOrder::BADC, "HEL", true, {0x4548, 0x004C}},
        {ValueFormat::String, WordOrder::ABCD, "", true, {0x0000}},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> out;
        EXPECT_EQ(EncodeValue(c.text, c.format, c.order, out), c.ok) << c.text;
        // Compared for refused text as well: out starts empty and must still be empty after a
        // failure.
        EXPECT_EQ(out, c.registers) << c.text;
    }
}

// A bad value's message names the range of its own format, and every name
// mbsim gives a type is one mbhost takes for it.
TEST(Format, EachFormatSaysWhatAWriteTakes)
{
    // Each text is looked for as a part of the message, so the wording around it may change
    // freely. The one-register unsigned range starts at -32768, while U32 and U64 start at 0.
    const std::pair<ValueFormat, const char*> cases[] = {
        {ValueFormat::Unsigned, "-32768 to 65535"},
        {ValueFormat::Bcd, "0 to 9999"},
        {ValueFormat::U32, "0 to 4294967295"},
        {ValueFormat::Float, "at most 3.4028235e38"},
        {ValueFormat::U64, "0 to 18446744073709551615"},
        {ValueFormat::S64, "-9223372036854775808 to 9223372036854775807"},
        {ValueFormat::Double, "a finite decimal number"},
        {ValueFormat::Binary, "1000_0000_0010_1010"},
    };
    for (const auto& [format, range] : cases) {
        EXPECT_NE(ValueSyntax(format).find(range), std::string::npos)
            << FormatName(format) << ": " << ValueSyntax(format);
    }
    // Two names may stand for one format, as s64 and int64 do.
    const std::pair<const char*, ValueFormat> names[] = {
        {"u16", ValueFormat::Unsigned},  {"s16", ValueFormat::Signed},  {"u32", ValueFormat::U32},
        {"s32", ValueFormat::S32},       {"float", ValueFormat::Float}, {"u64", ValueFormat::U64},
        {"s64", ValueFormat::S64},       {"int64", ValueFormat::S64},   {"double", ValueFormat::Double},
        {"string", ValueFormat::String},
    };
    for (const auto& [name, format] : names) {
        ValueFormat parsed{};
        // The result is checked as well as the value, since parsed starts at the enumerator with
        // value zero and could equal the expected format without any name being recognised.
        EXPECT_TRUE(ParseValueFormat(name, parsed)) << name;
        EXPECT_EQ(parsed, format) << name;
    }
    // The name given back is the long one, not the u16 accepted above.
    EXPECT_STREQ(FormatName(ValueFormat::Unsigned), "unsigned");
}

TEST(ValueText, ShortReadsStayOnOneLineLongOnesGoInNumberedRows)
{
    DisplayFormat plain;
    // The last argument numbers the first value in row layout; on a single line it does not
    // appear.
    EXPECT_EQ(ValueLines("4:100", {11, 22}, plain, 100), "4:100 = 11 22\n");
    DisplayFormat two;
    two.columns = 2;
    // Three values exceed two columns, so rows are used. Labels are right-aligned to the widest
    // one, 10, and values are padded to the width of 300, except at the end of a row.
    EXPECT_EQ(ValueLines("4:8", {1, 2, 300}, two, 8), "4:8 =\n   8: 1     9: 2\n  10: 300\n");
    DisplayFormat pairs = two;
    pairs.format = ValueFormat::U32;
    EXPECT_EQ(ValueLines("4:0", {0, 1, 0, 2, 0, 3}, pairs, 0),
              "4:0 =\n  0: 1  2: 2\n  4: 3\n"); // a value's two registers apart
    DisplayFormat hex;
    hex.format = ValueFormat::Hex;
    // The prefix takes 6 characters, ten values 60 and the spaces between them 9, which makes 75.
    // An eleventh value adds 7 and forces the row layout tested next.
    std::string wide = ValueLines("4:0", std::vector<uint16_t>(10, 0), hex, 0);
    EXPECT_EQ(wide, "4:0 = " + std::string("0x0000 0x0000 0x0000 0x0000 0x0000 0x0000 0x0000 "
                                           "0x0000 0x0000 0x0000\n"))
        << "75 characters fit";
    std::string rows = ValueLines("4:0", std::vector<uint16_t>(11, 0), hex, 0); // 82
    // A reverse search limited to position 0 matches only at the start of the text.
    EXPECT_EQ(rows.rfind("4:0 =\n   0: 0x0000   1: 0x0000", 0), 0u) << rows;
    // Measures each line without its newline; the first one is the heading "4:0 =".
    for (std::size_t start = 0, end; (end = rows.find('\n', start)) != std::string::npos; start = end + 1) {
        EXPECT_LE(end - start, kLineWidth) << rows;
    }
    // The second row starts at 6, so the first holds six values. Each cell is 12 characters wide:
    // six make 72, and a seventh would make 84, more than the 82 that already did not fit.
    EXPECT_NE(rows.find("\n   6: 0x0000   7: 0x0000   8: 0x0000   9: 0x0000  10: 0x0000\n"), std::string::npos) << rows;
}

} // namespace
} // namespace mbhost
