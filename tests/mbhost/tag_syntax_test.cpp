/*
 * Checks how a tag's text becomes the address structure handed to the driver, and which texts are
 * refused. ParseTag splits the text into fields without knowing the device family; ToTagAddress
 * then applies the family and fills the fixed-size structure. Both halves are tables of cases run
 * by one parameterised test each, so a new form or fault needs just a new row. Names are compared
 * as all 8 bytes, padding included.
 */
#include "config/tag_syntax.h"

#include <gtest/gtest.h>

#include <cstring>

namespace mbhost {
namespace {

// Takes the full field whatever it holds. A name of 8 characters has no terminating NUL, so
// building the string from the pointer alone would read past it.
std::string Name8(const char* field)
{
    return std::string(field, TAG_NAME_SIZE);
}
// The name may have at most 8 bytes: with more, the unsigned subtraction wraps and the string
// constructor throws.
std::string Padded(const std::string& name)
{
    return name + std::string(8 - name.size(), '\0');
}
// Eight FF bytes mark a second name that is not there. A name that is the single byte FF differs
// from it, being padded with zeros.
const std::string kAbsent(8, '\xFF');

// One accepted text and the address it must give. Where the text names no station the expected
// station is 0, and where it names no bit the expected bit is 255. The type is the one in force
// after defaults, whether or not the text gave it.
struct GoodTag {
    const char* text;
    Family family;
    uint8_t station;
    std::string name; // as the 8 bytes hold it, without padding
    uint32_t number;
    uint8_t bit;
    char type;
    std::string second; // empty: absent
};

class GoodTagTest : public ::testing::TestWithParam<GoodTag> { };

// Test names from the tag text: letters and digits kept, the rest '_'.
template <typename Case> std::string CaseName(const ::testing::TestParamInfo<Case>& info)
{
    // The index keeps the names apart where the texts do not: 4:1. and 4:1# both turn into 4_1_.
    // GoogleTest needs unique names made of letters, digits and underscores.
    std::string name = std::to_string(info.index) + "_";
    for (const char* p = info.param.text; *p != '\0'; ++p) {
        bool alnum = (*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z');
        name += alnum ? *p : '_';
    }
    return name;
}

TEST_P(GoodTagTest, MapsFieldByFieldOntoTheTagAddress)
{
    const GoodTag& c = GetParam();
    TagFields fields;
    std::string error;
    ASSERT_TRUE(ParseTag(c.text, fields, error)) << error;
    // The family comes in here, after parsing, so defaults that depend on it are settled in this
    // step: X without a type is W for Generic but X for Mikom.
    TagAddress tag = ToTagAddress(fields, c.family);
    EXPECT_EQ(tag.Station, c.station);
    EXPECT_EQ(Name8(tag.RegName), Padded(c.name));
    EXPECT_EQ(tag.Number, c.number);
    EXPECT_EQ(tag.Bit, c.bit);
    EXPECT_EQ(tag.DataType, static_cast<uint8_t>(c.type));
    EXPECT_EQ(Name8(tag.SecondName), c.second.empty() ? kAbsent : Padded(c.second));
    // The host's private bytes stay zero.
    EXPECT_EQ(tag.HostPrivate0[0] | tag.HostPrivate0[1] | tag.HostPrivate1[0] | tag.HostPrivate1[1] | tag.HostPrivate2 |
                  tag.HostPrivate3[0],
              0);
}

// Some rows differ in one detail: W16 defaults to type W but W15 to X; a bit on 4:100 leaves the
// type W, while MX:5.3 is X. 4294967294 is the largest number accepted, one below the absent
// marker. The doubled backslash puts the four characters \xFF into the tag text, and the parser
// makes one byte of them.
INSTANTIATE_TEST_SUITE_P(Forms, GoodTagTest,
                         ::testing::Values(GoodTag{"1@4:100/W", Family::Generic, 1, "4", 100, 255, 'W', ""},
                                           GoodTag{"W16:10", Family::Generic, 0, "W16", 10, 255, 'W', ""},
                                           GoodTag{"W15:3", Family::Generic, 0, "W15", 3, 255, 'X', ""},
                                           GoodTag{"W5:3", Family::Generic, 0, "W5", 3, 255, 'X', ""},
                                           GoodTag{"0:16", Family::Generic, 0, "0", 16, 255, 'X', ""},
                                           GoodTag{"1:7", Family::Generic, 0, "1", 7, 255, 'X', ""},
                                           GoodTag{"3:7", Family::Generic, 0, "3", 7, 255, 'W', ""},
                                           GoodTag{"X:20", Family::Generic, 0, "X", 20, 255, 'W', ""}, // register pairs
                                           GoodTag{"4:100.15", Family::Generic, 0, "4", 100, 15, 'W', ""},
                                           GoodTag{"4:1/d", Family::Generic, 0, "4", 1, 255, 'D', ""},
                                           GoodTag{"ErrCnt:0", Family::Generic, 0, "ErrCnt", 0, 255, 'W', ""},
                                           GoodTag{"254@ReadLen:0", Family::Generic, 254, "ReadLen", 0, 255, 'W', ""},
                                           GoodTag{"4:4294967294", Family::Generic, 0, "4", 4294967294u, 255, 'W', ""},
                                           GoodTag{"3@\\xFF:3", Family::Generic, 3, "\xFF", 3, 255, 'X', ""},
                                           GoodTag{"IoDelay1:0", Family::Generic, 0, "IoDelay1", 0, 255, 'W',
                                                   ""}, // 8 bytes
                                           GoodTag{"2@V:100", Family::Haiwell, 2, "V", 100, 255, 'W', ""},
                                           GoodTag{"Y:10", Family::Haiwell, 0, "Y", 10, 255, 'X', ""},
                                           GoodTag{"X:17", Family::Mikom, 0, "X", 17, 255, 'X', ""},
                                           GoodTag{"C:3/W", Family::Mikom, 0, "C", 3, 255, 'W', ""},
                                           GoodTag{"MX:5.3", Family::Modicon, 0, "MX", 5, 3, 'X', ""},
                                           GoodTag{"MD:5", Family::Modicon, 0, "MD", 5, 255, 'W', ""},
                                           GoodTag{"MX:5.3#MW", Family::Modicon, 0, "MX", 5, 3, 'X', "MW"},
                                           GoodTag{"IX:2.3", Family::Modicon, 0, "IX", 2, 3, 'X', ""}),
                         CaseName<GoodTag>);

struct BadTag {
    const char* text;
    const char* why; // part of the message
};

class BadTagTest : public ::testing::TestWithParam<BadTag> { };

TEST_P(BadTagTest, IsRefusedWithAMessage)
{
    TagFields fields;
    std::string error;
    EXPECT_FALSE(ParseTag(GetParam().text, fields, error));
    EXPECT_NE(error.find(GetParam().why), std::string::npos) << error;
    // The message must quote the tag as well as give the reason, so that a user with several tags
    // can tell which one is meant.
    EXPECT_NE(error.find(GetParam().text), std::string::npos) << error;
}

// Several rows sit just past a limit: IoDelay12 has 9 characters where 8 fit, and bit 16 follows
// the last bit, 15. For Modicon numbers the first digit is the area and the rest counts from 1, so
// 30010 is area 3, number 10 - 1 = 9. 40000 would give number 0 - 1, so it gets the plain message
// about the missing colon and no suggestion.
INSTANTIATE_TEST_SUITE_P(
    Faults, BadTagTest,
    ::testing::Values(BadTag{"", "no ':'"}, BadTag{"4100", "no ':'"}, BadTag{":100", "register name"},
                      BadTag{"IoDelay12:0", "register name"}, BadTag{"4:", "number"}, BadTag{"4:1x", "number"},
                      BadTag{"4:-1", "number"}, BadTag{"4:4294967295", "number"}, // the absent marker
                      BadTag{"4:99999999999", "number"}, BadTag{"256@4:1", "station"}, BadTag{"a@4:1", "station"},
                      BadTag{"@4:1", "station"}, BadTag{"1@2@4:1", "one station"}, BadTag{"4:1.255", "bit"},
                      BadTag{"4:1.", "bit"}, BadTag{"4:1.16", "bit must be 0 to 15"}, BadTag{"4:0.200", "0 to 15"},
                      BadTag{"4:1/Q", "type"}, BadTag{"4:1/WW", "type"}, BadTag{"4:1#", "second name"},
                      BadTag{"4:1#TOOLONGNAME", "second name"}, BadTag{"\\xZZ:1", "register name"},
                      BadTag{"\\x4:1", "register name"},
                      // The driver takes station 0 and 255 for the link's default station.
                      BadTag{"0@4:1", "station 0@ is the link's default station to the driver"},
                      BadTag{"255@\\xFF:0", "station 255@ is the link's default station"},
                      // A NUL would end the 8 bytes of the name: "4" would be read.
                      BadTag{"4\\x00\\x01:1", "NUL"}, BadTag{"4:1#M\\x00W", "NUL"},
                      // Modicon numbers: the area's digit, then a number from 1.
                      BadTag{"400001", "400001 in Modicon numbering is 4:0 (4:1 under a one-based protocol name)"},
                      BadTag{"2@30010", "30010 in Modicon numbering is 2@3:9"}, BadTag{"00001", "is 0:0"},
                      BadTag{"40000", "no ':' before the number (form"}),
    CaseName<BadTag>);

} // namespace
} // namespace mbhost
