// mbhost's reading of protocol names held against the driver's own: the
// family a name selects and whether its tag numbers count from 1. Both sides
// are compiled into this one program; mbhost itself never links the driver.
#include "config/protocol.h"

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

} // namespace
