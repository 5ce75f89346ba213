// Typed initial values and live values: ramps and random values.
#include <gtest/gtest.h>

#include "bus.h"
#include "config_error.h"
#include "live.h"
#include "options.h"
#include "typed_values.h"
#include "wire.h"

namespace mbsim_test {
namespace {

using mbsim::Area;

// Checks how typed text becomes register values and how live rules change a simulated station
// afterwards. The parser tests compare register lists directly, or look for a fragment of the
// error text. The bus tests build stations from a command line or by hand, send a framed request
// through Handle and compare the first answer byte for byte. Live rules marked poll advance inside
// Handle; timed ones need SetElapsed first and then AnimateDue, which reports when the next step
// is due.
std::vector<uint32_t> Values(const std::string& text)
{
    return mbsim::ParseValues(text, false);
}

std::string ErrorOf(const std::string& text, bool bits = false)
{
    // An accepted text falls through to the empty string, so a search for any expected message
    // then finds nothing and the calling test fails.
    try {
        mbsim::ParseValues(text, bits);
    } catch (const mbsim::ConfigError& e) {
        return e.what();
    }
    return "";
}

TEST(TypedValues, FillRegistersAsADeviceStoresThem)
{
    using R = std::vector<uint32_t>;
    // IEEE 754 single precision: 1.5 is 3FC00000, 21.5 is 41AC0000, -2 is C0000000.
    EXPECT_EQ(Values("float:1.5"), (R{0x3FC0, 0x0000}));
    // Values follow one another in the order written, two registers each, with no gap between
    // them.
    EXPECT_EQ(Values("float:21.5,-2"), (R{0x41AC, 0x0000, 0xC000, 0x0000}));
    EXPECT_EQ(Values("float/CDAB:21.5"), (R{0x0000, 0x41AC}));
    // -2 as 32 bits is FFFFFFFE: A=FF B=FF C=FF D=FE.
    EXPECT_EQ(Values("s32:-2"), (R{0xFFFF, 0xFFFE}));
    EXPECT_EQ(Values("s32/CDAB:-2"), (R{0xFFFE, 0xFFFF}));
    // BADC swaps the bytes inside each register and keeps the register order: FF FF FF FE becomes
    // FF FF, FE FF.
    EXPECT_EQ(Values("s32/BADC:-2"), (R{0xFFFF, 0xFEFF}));
    EXPECT_EQ(Values("s32/DCBA:-2"), (R{0xFEFF, 0xFFFF}));
    EXPECT_EQ(Values("u32:0x12345678"), (R{0x1234, 0x5678}));
    EXPECT_EQ(Values("u32/DCBA:0x12345678"), (R{0x7856, 0x3412}));
    EXPECT_EQ(Values("u32:4294967295"), (R{0xFFFF, 0xFFFF}));
    // The lowest 32-bit value is accepted here; its positive counterpart 2147483648 is one past
    // the top and stands among the refused texts below.
    EXPECT_EQ(Values("s32:-2147483648"), (R{0x8000, 0x0000}));
    EXPECT_EQ(Values("s16:-1,7"), (R{0xFFFF, 7}));
    EXPECT_EQ(Values("u16:0x10,65535"), (R{16, 65535}));
    EXPECT_EQ(Values("7,0x10"), (R{7, 16})) << "untyped as before";
    // Four registers, as mbhost's u64, s64 (int64) and double read them: CDAB
    // and DCBA the least significant register first, BADC and DCBA bytes swapped.
    EXPECT_EQ(Values("u64:0x0123456789ABCDEF"), (R{0x0123, 0x4567, 0x89AB, 0xCDEF}));
    EXPECT_EQ(Values("u64/CDAB:0x0123456789ABCDEF"), (R{0xCDEF, 0x89AB, 0x4567, 0x0123}));
    EXPECT_EQ(Values("u64/BADC:0x0123456789ABCDEF"), (R{0x2301, 0x6745, 0xAB89, 0xEFCD}));
    EXPECT_EQ(Values("u64/DCBA:0x0123456789ABCDEF"), (R{0xEFCD, 0xAB89, 0x6745, 0x2301}));
    EXPECT_EQ(Values("u64:18446744073709551615"), (R{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}));
    EXPECT_EQ(Values("s64:-2"), (R{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFE}));
    EXPECT_EQ(Values("int64:-9223372036854775808"), (R{0x8000, 0, 0, 0}));
    // IEEE 754 double precision: 1.5 is 3FF8000000000000.
    EXPECT_EQ(Values("double:1.5"), (R{0x3FF8, 0, 0, 0}));
    // The word order applies within each value and not across the list: 1.5 fills the first four
    // registers with its high word last, then -2 (C000000000000000) fills the next four the same
    // way.
    EXPECT_EQ(Values("double/CDAB:1.5,-2"), (R{0, 0, 0, 0x3FF8, 0, 0, 0, 0xC000}));
    // Two characters a register, the first in the high byte: H=48 E=45 L=4C O=4F.
    EXPECT_EQ(Values("string:HELLO"), (R{0x4845, 0x4C4C, 0x4F00}));
    // Just the colon after the type separates; the text behind it is taken whole. Its five
    // characters fill two and a half registers, so the last low byte is zero.
    EXPECT_EQ(Values("string:a,b:c"), (R{0x612C, 0x623A, 0x6300})) << "commas and colons are text";

    struct Case {
        const char* text;
        const char* message;
    };
    // Each message is a fragment to be found in the full error. Several numbers lie one past a
    // limit, such as 2147483648 for s32. A minus sign is refused differently by type: u32 reports
    // a range error, while u16 and u64 say it is not a number.
    const Case bad[] = {
        {"float:warm", "'warm' is not a number that fits a float"},
        {"float:1e39", "fits a float"},
        {"s32:2147483648", "out of range"},
        {"u32:-1", "out of range"},
        {"s16:40000", "out of range"},
        {"u16:-1", "not a number"},
        {"quad:1", "unknown type 'quad' (u16, s16, u32, s32, float, u64, s64 or int64, double, or string)"},
        {"u64:18446744073709551616", "out of range"},
        {"u64:-1", "not a number"},
        {"s64:9223372036854775808", "out of range"},
        {"int64:-9223372036854775809", "out of range"},
        {"double:1e309", "fits a double"},
        {"double:nan", "fits a double"},
        {"float/ACBD:1", "a word order is ABCD, CDAB, BADC or DCBA"},
        {"s16/CDAB:1", "after a 32-bit type"},
        {"string:", "the string is empty"},
        {"s32:", "is not a number"},
    };
    for (const Case& c : bad)
        EXPECT_NE(ErrorOf(c.text).find(c.message), std::string::npos) << c.text << ": " << ErrorOf(c.text);
    // With bits set, the target holds single bits, so a type prefix is refused even though float:1
    // is a valid register text.
    EXPECT_NE(ErrorOf("float:1", true).find("coils and discrete inputs take 0 or 1"), std::string::npos);
}

TEST(TypedValues, ThroughSetOnTheBus)
{
    const char* args[] = {"mbsim", "--station", "1", "--set", "1:hr:10=float:21.5", "--set", "1:ir:0=string:OK"};
    mbsim::Bus bus;
    mbsim::BuildBus(mbsim::ParseCommandLine(7, args), bus);
    // Address 000A is the 10 of the --set text, and 21.5 comes back as 41AC 0000, high register
    // first.
    EXPECT_EQ(ToHex(bus.Handle(Framed("01 03 00 0A 00 02")).send.at(0).bytes), ToHex(Framed("01 03 04 41 AC 00 00")));
    EXPECT_EQ(ToHex(bus.Handle(Framed("01 04 00 00 00 01")).send.at(0).bytes), ToHex(Framed("01 04 02 4F 4B")));
}

mbsim::LiveRule Rule(mbsim::LiveRule::Kind kind, const std::string& body)
{
    // The rule is for station 1. The last argument is the seed used when the body names none,
    // which matters to random rules.
    return mbsim::ParseLiveRule(kind, 1, body, 1);
}

TEST(LiveValues, ARampStepsPerRequestOrInTime)
{
    using Kind = mbsim::LiveRule::Kind;
    mbsim::Bus bus;
    // The second register starts at the top of its range so that the first step of 5 has to wrap.
    bus.Add(1).Set(Area::Holding, 10, {100, 65535});
    bus.AddLive(Rule(Kind::Ramp, "hr:10-11:5@poll"));
    // Each request first steps the ramp: 105, then 110; 65535 wraps to 4, then 9.
    EXPECT_EQ(ToHex(bus.Handle(Framed("01 03 00 0A 00 02")).send.at(0).bytes), ToHex(Framed("01 03 04 00 69 00 04")));
    EXPECT_EQ(ToHex(bus.Handle(Framed("01 03 00 0A 00 02")).send.at(0).bytes), ToHex(Framed("01 03 04 00 6E 00 09")));

    mbsim::Bus timed;
    timed.Add(1);
    // Times on the bus are in microseconds, so 250ms is 250000. The step of -1 takes the register
    // from 0 to 65535 the first time, which shows the wrap downwards.
    timed.AddLive(Rule(Kind::Ramp, "hr:0:-1@250ms"));
    timed.AddLive(Rule(Kind::Ramp, "coil:3-4")); // 1 s, steps of 1: a bit toggles
    EXPECT_EQ(timed.AnimateDue(), 250000) << "the first step a period from now";
    timed.SetElapsed(250000);
    // The step due at 250000 is taken and the next one is announced one period later.
    EXPECT_EQ(timed.AnimateDue(), 500000);
    EXPECT_EQ(timed.Find(1)->holding[0], 65535);
    timed.SetElapsed(1000000);
    // The register rule is behind by the steps of 500000, 750000 and 1000000, so three calls take
    // it from 65535 to 65532. The coil rule has come due once by then and turned its bits from 0
    // to 1.
    timed.AnimateDue(); // catches up one step a call
    timed.AnimateDue();
    timed.AnimateDue();
    EXPECT_EQ(timed.Find(1)->holding[0], 65532);
    EXPECT_EQ(timed.Find(1)->coils[3], 1);
    EXPECT_EQ(timed.Find(1)->coils[5], 0) << "outside the range";
    // Off: the values hold still, the rhythm goes on.
    timed.Find(1)->faults.push_back(mbsim::ParseFaultRule("off"));
    timed.SetElapsed(2000000);
    // The coil rule is due again at 2000000. Without the fault this step would turn the bit back
    // to 0, so a 1 afterwards proves that the value was held.
    timed.AnimateDue();
    EXPECT_EQ(timed.Find(1)->coils[3], 1);
    EXPECT_EQ(timed.RemoveLive(1), 2u);
    // With both rules removed nothing is left to wait for, and -1 says so.
    EXPECT_EQ(timed.AnimateDue(), -1);
}

TEST(LiveValues, RandomValuesRepeatWithTheirSeed)
{
    using Kind = mbsim::LiveRule::Kind;
    // Each call uses a fresh bus, so two runs share nothing but the rule text and the default seed
    // 7.
    auto draws = [](const std::string& body) {
        mbsim::Bus bus;
        bus.Add(1);
        bus.AddLive(mbsim::ParseLiveRule(Kind::Random, 1, body, 7));
        std::vector<uint32_t> seen;
        for (int i = 0; i < 3; ++i) {
            // The request reads register 0, outside every rule used here; any handled request
            // steps the poll rules, whatever it reads.
            bus.Handle(Framed("01 03 00 00 00 01"));
            // Register and coil 20 are both recorded, so one helper serves rules on either area.
            // The results alternate: registers at even places, coils at odd ones.
            seen.push_back(bus.Find(1)->holding[20]);
            seen.push_back(bus.Find(1)->coils[20]);
        }
        return seen;
    };
    EXPECT_EQ(draws("hr:20-29:42@poll"), draws("hr:20-29:42@poll"));
    EXPECT_NE(draws("hr:20-29:42@poll"), draws("hr:20-29:43@poll"));
    EXPECT_EQ(draws("hr:20-29@poll"), draws("hr:20-29:7@poll")) << "--seed without a seed of its own";
    const std::vector<uint32_t> bits = draws("coil:20@poll");
    // Odd places hold the coils; a random rule on a bit area must draw 0 or 1 and not a full
    // 16-bit value.
    for (size_t i = 1; i < bits.size(); i += 2)
        EXPECT_LE(bits[i], 1u);

    struct Case {
        const char* body;
        const char* message;
    };
    const Case bad[] = {
        {"hr", "expected AREA:A-B"},         {"xx:1", "unknown area"},
        {"hr:9-3", "runs backwards"},        {"hr:1:40000", "out of range"},
        {"hr:1@often", "is poll or a time"}, {"hr:1@0ms", "out of range"},
        {"hr:70000", "out of range"},
    };
    for (const Case& c : bad) {
        try {
            Rule(Kind::Ramp, c.body);
            // Reached when the parser did not throw; without it a wrongly accepted body would pass
            // unnoticed.
            ADD_FAILURE() << c.body << " was accepted";
        } catch (const mbsim::ConfigError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.body << ": " << e.what();
        }
    }
}

TEST(LiveValues, FromTheCommandLineForStationsOnTheBus)
{
    const char* args[] = {"mbsim", "--station", "1-2", "--ramp", "1-2:ir:0-3:2@100ms", "--random", "2:hr:5"};
    mbsim::Bus bus;
    mbsim::BuildBus(mbsim::ParseCommandLine(7, args), bus);
    // A rule for stations 1-2 becomes one rule per station, so the ramp gives two entries and the
    // random rule a third, in command line order.
    ASSERT_EQ(bus.Live().size(), 3u);
    EXPECT_EQ(bus.Live()[1].station, 2);
    EXPECT_EQ(bus.Live()[1].step, 2);
    EXPECT_EQ(bus.Live()[1].every_us, 100000);
    EXPECT_EQ(bus.Live()[2].every_us, 1000000) << "1 s unless given";
    EXPECT_EQ(bus.Live()[2].text, "2:hr:5");
    const char* stray[] = {"mbsim", "--ramp", "3:hr:0"};
    mbsim::Bus other;
    // No --station adds station 3, so a rule for it must be refused instead of being dropped
    // silently.
    EXPECT_THROW(mbsim::BuildBus(mbsim::ParseCommandLine(3, stray), other), mbsim::ConfigError);
}

} // namespace
} // namespace mbsim_test
