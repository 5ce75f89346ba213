// mbhost's reading of protocol names held against the driver's own: the
// family a name selects and whether its tag numbers count from 1; and the
// names mbhost reads the driver's internal registers by. Both sides are
// compiled into this one program; mbhost itself never links the driver.
#include "config/protocol.h"
#include "config/tag_syntax.h"
#include "host/supervision.h"

#include "address/generic.h"
#include "entry/variant.h"
#include "support/test_record.h"
#include "support/test_tag.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

// Every name either side knows, and the ones a table slip would split.
const char* const kNames[] = {
    "",
    "ModBus RTU Slave",
    "Haiwell",
    "TianHong",
    "Modicon",
    "MIKOM",
    "ModBus RTU Slave(ETH)",
    "ModBus RTU Slave(All Fuction OneBaseAddress)",
    "Velto ModBus RTU Slave(All Fuction OneBaseAddress)",
    "Velto ModBus RTU Slave",
};

// Each name as it is, in other cases, with a tail, and one character short.
std::vector<std::string> Spellings()
{
    std::vector<std::string> out;
    for (const char* name : kNames) {
        const std::string n = name;
        std::string lower = n;
        std::string upper = n;
        for (char& c : lower) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        for (char& c : upper) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        out.insert(out.end(), {n, lower, upper, n + " v2"});
        if (!n.empty()) {
            out.push_back(n.substr(0, n.size() - 1));
        }
    }
    return out;
}

DriverVariant VariantOf(mbhost::Family family)
{
    switch (family) {
    case mbhost::Family::Generic:
        return VariantGeneric;
    case mbhost::Family::Haiwell:
        return VariantHaiwell;
    case mbhost::Family::Mikom:
        return VariantMikom;
    case mbhost::Family::TianHong:
        return VariantTianHong;
    case mbhost::Family::Modicon:
        return VariantModicon;
    case mbhost::Family::Ethernet:
        return VariantEthernet;
    }
    return VariantGeneric;
}

TEST(ProtocolAgreement, MbhostPicksTheDriversVariant)
{
    for (const std::string& name : Spellings()) {
        test::RecordOptions options;
        options.protocol = name;
        options.init = false;
        test::TestRecord record(options);
        EXPECT_EQ(VariantOf(mbhost::FamilyOf(name)), SelectVariant(record.Get())) << '"' << name << '"';
    }
}

// The driver's generic parser sends holding register 1 as wire register 0
// exactly under the names it counts from 1.
TEST(ProtocolAgreement, MbhostCountsFromOneWhereTheDriverDoes)
{
    for (const std::string& name : Spellings()) {
        test::RecordOptions options;
        options.protocol = name;
        options.init = false;
        test::TestRecord record(options);
        TagAddress tag = test::MakeTag({"4", 1});
        const uint64_t packed = Addr_ParseGeneric(record.Get(), &tag);
        ASSERT_NE(packed, ~0ull) << '"' << name << '"';
        const bool driverOneBased = (packed >> 32) == 0;
        EXPECT_EQ(mbhost::IsOneBased(name), driverOneBased) << '"' << name << '"';
    }
}

// Every internal register mbhost reads by name reaches, through the
// driver's generic parser, the area mbhost means; the station's own counters
// and its bit-write method among them.
TEST(ProtocolAgreement, MbhostsInternalNamesReachTheDriversAreas)
{
    for (uint8_t area : {AREA_BITWR, AREA_STTX, AREA_STFAIL, AREA_STLASTMS, AREA_LAMP, AREA_ERRCNT}) {
        EXPECT_NE(mbhost::InternalName(area, mbhost::Family::Generic), nullptr) << int(area);
    }
    test::RecordOptions options;
    options.init = false;
    test::TestRecord record(options);
    for (int area = AREA_INTERNAL_FIRST; area <= AREA_STATION_BITS; ++area) {
        const char* name = mbhost::InternalName(static_cast<uint8_t>(area), mbhost::Family::Generic);
        if (name == nullptr) {
            continue;
        }
        mbhost::TagFields fields;
        fields.station = 5;
        fields.name = name;
        fields.type = area == AREA_STATION_BITS ? DATA_TYPE_BITS : DATA_TYPE_WORD;
        TagAddress tag = mbhost::ToTagAddress(fields, mbhost::Family::Generic);
        const uint64_t packed = Addr_ParseGeneric(record.Get(), &tag);
        EXPECT_EQ((packed >> 16) & 0xFF, static_cast<uint64_t>(area)) << '"' << name << '"';
        EXPECT_EQ(packed & 0xFF, 5u) << '"' << name << '"';
    }
}

} // namespace
