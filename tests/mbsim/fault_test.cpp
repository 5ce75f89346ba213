// Injected faults: what each kind puts on the wire, and when it applies.
#include <gtest/gtest.h>

#include "bus.h"
#include "config_error.h"
#include "wire.h"

namespace mbsim_test {
namespace {

using mbsim::Area;
using mbsim::Bus;
using mbsim::Outcome;
using mbsim::Station;

Bytes Cat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Faults : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus.Add(1).Set(Area::Holding, 0, {0x0102, 0x0304, 0x0506});
        bus.Add(2);
    }
    void Inject(const std::string& rule) { bus.Find(1)->faults.push_back(mbsim::ParseFaultRule(rule)); }
    Outcome Read(int address = 0) { return bus.Handle(WithCrc({1, 3, 0, static_cast<uint8_t>(address), 0, 1})); }
    Bus bus;
};

TEST_F(Faults, EachKindChangesTheAnswerAsNamed)
{
    // The good answer is 01 03 02 01 02 and its CRC.
    const Bytes good = Framed("01 03 02 01 02");
    Bytes bad_crc = good, swapped = good;
    bad_crc[5] ^= 0xFF;
    std::swap(swapped[5], swapped[6]);
    struct Case {
        const char* rule;
        Bytes wire;
        int delay_ms, gap_ms;
    };
    const Case cases[] = {
        {"station-only", Hex("01"), 0, 0},
        {"garbage:2", Cat(Hex("A5 74"), good), 0, 0},
        {"trailing:2", Cat(good, Hex("A5 74")), 0, 0},
        {"truncate:2", Hex("01 03 02 01 02"), 0, 0},
        {"bad-crc", bad_crc, 0, 0},
        {"swap-crc", swapped, 0, 0},
        {"wrong-function", Framed("01 02 02 01 02"), 0, 0},
        {"wrong-station", Framed("02 03 02 01 02"), 0, 0},
        {"exception", Framed("01 83 04"), 0, 0},
        {"exception:6", Framed("01 83 06"), 0, 0},
        {"bad-count", Framed("01 03 03 01 02"), 0, 0},
        {"long:2", Framed("01 03 06 01 02 00 00 00 00"), 0, 0},
        {"bad-echo", good, 0, 0}, // a read has no echo to spoil
        {"delay:250", good, 250, 0},
        {"gap:7", good, 0, 7},
    };
    for (const Case& c : cases) {
        bus = Bus();
        SetUp();
        Inject(c.rule);
        const Bytes& expected = c.wire;
        const Outcome out = Read();
        ASSERT_EQ(out.send.size(), 1u) << c.rule;
        EXPECT_EQ(ToHex(out.send[0].bytes), ToHex(expected)) << c.rule;
        EXPECT_EQ(out.send[0].delay_ms, c.delay_ms) << c.rule;
        EXPECT_EQ(out.send[0].gap_ms, c.gap_ms) << c.rule;
        EXPECT_EQ(bus.Find(1)->counters.faulted, 1u) << c.rule;
    }
}

TEST_F(Faults, WriteAnswersLoseTheirEchoOrTheWrite)
{
    struct Case {
        const char* rule;
        const char* answer; // "" for silence
        uint16_t register_after;
    };
    const Case cases[] = {
        {"bad-echo", "01 06 00 01 00 06", 0x0007}, {"bad-count", "01 06 00 01 00 07", 0x0007},
        {"long", "01 06 00 01 00 07", 0x0007},     {"silent", "", 0x0304},
        {"exception:4", "01 86 04", 0x0304},
    };
    for (const Case& c : cases) {
        bus.Find(1)->faults.clear();
        bus.Find(1)->holding[1] = 0x0304;
        Inject(c.rule);
        const Outcome out = bus.Handle(Framed("01 06 00 01 00 07"));
        EXPECT_EQ(out.send.empty() ? "" : ToHex(out.send[0].bytes), *c.answer ? ToHex(Framed(c.answer)) : "") << c.rule;
        EXPECT_EQ(bus.Find(1)->holding[1], c.register_after) << c.rule;
    }
    EXPECT_EQ(bus.Find(1)->counters.requests, 5u);
    EXPECT_EQ(bus.Find(1)->counters.answers, 4u) << "all but the silent one";
    EXPECT_EQ(bus.Find(1)->counters.exceptions, 1u);
}

// 22 is a write like the others: its echo can go wrong (the OR mask, its last
// field), and a silent or refusing station does not carry it out.
TEST_F(Faults, MaskWritesTakeTheWriteFaults)
{
    struct Case {
        const char* rule;
        const char* answer; // "" for silence
        uint16_t register_after;
    };
    const Case cases[] = {
        {"bad-echo", "01 16 00 01 FF 00 00 09", 0x0308},
        {"silent", "", 0x0304},
        {"exception:4", "01 96 04", 0x0304},
    };
    for (const Case& c : cases) {
        bus.Find(1)->faults.clear();
        bus.Find(1)->holding[1] = 0x0304;
        Inject(c.rule);
        const Outcome out = bus.Handle(Framed("01 16 00 01 FF 00 00 08"));
        EXPECT_EQ(out.send.empty() ? "" : ToHex(out.send[0].bytes), *c.answer ? ToHex(Framed(c.answer)) : "") << c.rule;
        EXPECT_EQ(bus.Find(1)->holding[1], c.register_after) << c.rule;
    }
}

TEST_F(Faults, ApplyToEveryNthRequestOnly)
{
    Inject("bad-crc@3");
    const Bytes good = Framed("01 03 02 01 02");
    for (int n = 1; n <= 7; ++n) {
        const Outcome out = Read();
        ASSERT_EQ(out.send.size(), 1u);
        EXPECT_EQ(out.send[0].bytes == good, n % 3 != 0) << "request " << n;
    }
    EXPECT_EQ(bus.Find(1)->counters.faulted, 2u);
    EXPECT_EQ(bus.Find(1)->counters.requests, 7u);
    EXPECT_EQ(ToHex(bus.Handle(Framed("02 03 00 00 00 01")).send.at(0).bytes), ToHex(Framed("02 03 02 00 00")))
        << "other stations answer normally";
}

TEST_F(Faults, LateAnswerComesWithTheNextOne)
{
    Inject("late@2");
    EXPECT_EQ(ToHex(Read(0).send.at(0).bytes), ToHex(Framed("01 03 02 01 02")));
    EXPECT_TRUE(Read(1).send.empty()) << "the second answer is held";
    const Outcome third = Read(2);
    ASSERT_EQ(third.send.size(), 2u);
    EXPECT_EQ(ToHex(third.send[0].bytes), ToHex(Framed("01 03 02 03 04")));
    EXPECT_EQ(ToHex(third.send[1].bytes), ToHex(Framed("01 03 02 05 06")));
}

// A repeater's double: the answer is sent again, right behind it or later.
TEST_F(Faults, RepeatSendsTheAnswerAgain)
{
    Inject("repeat@2");
    Inject("repeat:40@3");
    const int expected[] = {-1, 0, 40, 0, -1, 40}; // on request 6 both apply: the later rule sets it
    for (int n = 1; n <= 6; ++n) {
        const Outcome out = Read();
        ASSERT_EQ(out.send.size(), 1u) << "one answer; the schedule sends it twice";
        EXPECT_EQ(ToHex(out.send[0].bytes), ToHex(Framed("01 03 02 01 02"))) << "request " << n;
        EXPECT_EQ(out.send[0].repeat_ms, expected[n - 1]) << "request " << n;
    }
    EXPECT_EQ(bus.Find(1)->counters.answers, 6u) << "the station answered once each time";
}

// The double fault of a late answer and a lost next request, as every Nth or
// on one request alone.
TEST_F(Faults, ALateAnswerThenALostRequest)
{
    Inject("delay:250@3");
    Inject("silent@4");
    struct Step {
        bool answered;
        int delay_ms;
    };
    const Step every[] = {{true, 0}, {true, 0}, {true, 250}, {false, 0}, {true, 0}, {true, 250}, {true, 0}, {false, 0}};
    for (int n = 1; n <= 8; ++n) {
        const Outcome out = Read();
        EXPECT_EQ(out.send.size(), every[n - 1].answered ? 1u : 0u) << "request " << n;
        if (!out.send.empty()) {
            EXPECT_EQ(out.send[0].delay_ms, every[n - 1].delay_ms) << "request " << n;
        }
    }
    bus = Bus();
    SetUp();
    Inject("delay:250:only=3");
    Inject("silent:only=4");
    for (int n = 1; n <= 12; ++n) {
        const Outcome out = Read();
        EXPECT_EQ(out.send.size(), n == 4 ? 0u : 1u) << "request " << n;
        if (!out.send.empty()) {
            EXPECT_EQ(out.send[0].delay_ms, n == 3 ? 250 : 0) << "request " << n;
        }
    }
    EXPECT_EQ(bus.Find(1)->counters.faulted, 2u);
}

TEST_F(Faults, RulesCombine)
{
    Inject("delay:40");
    Inject("truncate:1@2");
    EXPECT_EQ(Read().send.at(0).bytes.size(), 7u);
    const Outcome second = Read();
    EXPECT_EQ(second.send.at(0).bytes.size(), 6u);
    EXPECT_EQ(second.send.at(0).delay_ms, 40);
    EXPECT_EQ(second.note, "fault truncate,delay");
}

// A soak's late answers: two delays, each on its own rhythm; both on one request add up.
TEST_F(Faults, TwoDelaysWithTheirOwnPeriodCombine)
{
    Inject("delay:100@3");
    Inject("delay:700@5");
    const int expected[] = {0, 0, 100, 0, 700, 100, 0, 0, 100, 700, 0, 100, 0, 0, 800};
    for (int n = 1; n <= 15; ++n)
        EXPECT_EQ(Read().send.at(0).delay_ms, expected[n - 1]) << "request " << n;
}

TEST_F(Faults, AChanceIsDrawnFromTheSeedAndRepeats)
{
    // Which requests a rule picks, over 20000 requests.
    auto picks = [](uint32_t seed, uint8_t station, const char* text) {
        mbsim::FaultRule rule = mbsim::ParseFaultRule(text);
        rule.salt = mbsim::FaultSalt(seed, station, 0);
        std::vector<uint32_t> out;
        for (uint32_t n = 1; n <= 20000; ++n)
            if (rule.AppliesTo({n, 0}))
                out.push_back(n);
        return out;
    };
    const std::vector<uint32_t> one = picks(1, 1, "delay%1");
    EXPECT_GT(one.size(), 140u); // 200 expected; a fault here is all or nothing
    EXPECT_LT(one.size(), 260u);
    EXPECT_EQ(picks(1, 1, "delay%1"), one) << "the same seed, the same requests";
    EXPECT_NE(picks(2, 1, "delay%1"), one) << "another seed";
    EXPECT_NE(picks(1, 2, "delay%1"), one) << "another station";
    EXPECT_EQ(picks(1, 1, "delay%100").size(), 20000u);
    for (uint32_t n : picks(1, 1, "delay@4%50"))
        EXPECT_EQ(n % 4, 0u) << "%P only among the @N requests";
}

// The run's time is the bus's clock, set here by hand: no test waits.
TEST_F(Faults, AStationOffInItsWindowSeesNothingAndDoesNothing)
{
    Inject("off:2s-6s");
    Station& s = *bus.Find(1);
    struct Step {
        int64_t at_ms;
        const char* request;
        const char* answer; // "" for silence
    };
    const Step steps[] = {
        {1999, "01 06 00 00 00 09", "01 06 00 00 00 09"},
        {2000, "01 06 00 00 00 0A", ""}, // off: the write is not made
        {3000, "00 06 00 00 00 0B", ""}, // nor a broadcast
        {5999, "01 03 00 00 00 01", ""},
        {6000, "01 03 00 00 00 01", "01 03 02 00 09"},
    };
    for (const Step& step : steps) {
        bus.SetElapsed(step.at_ms * 1000);
        const Outcome out = bus.Handle(Framed(step.request));
        EXPECT_EQ(out.send.empty() ? "" : ToHex(out.send.at(0).bytes), *step.answer ? ToHex(Framed(step.answer)) : "")
            << step.at_ms << " ms";
    }
    EXPECT_EQ(bus.Find(2)->holding[0], 0x0B) << "the other station took the broadcast";
    EXPECT_EQ(s.counters.requests, 4u);
    EXPECT_EQ(s.counters.answers, 2u);
    EXPECT_EQ(s.counters.faulted, 2u);
    EXPECT_EQ(s.counters.broadcasts, 0u);

    // Nor does it step while off; a window left open runs to the end.
    s.AnimateEvery(1000 * 1000);
    bus.Find(2)->AnimateEvery(1000 * 1000);
    bus.SetElapsed(2500 * 1000);
    bus.AnimateDue();
    EXPECT_EQ(s.ticks, 0u);
    EXPECT_EQ(bus.Find(2)->ticks, 1u);
    s.faults.clear();
    Inject("off:10s-");
    bus.SetElapsed(int64_t{86400} * 1000 * 1000);
    EXPECT_EQ(bus.Handle(Framed("01 03 00 00 00 01")).note, "station off");
}

TEST_F(Faults, AStationOffLosesTheLateAnswerItHeld)
{
    Inject("late@1");
    Inject("off:1s-2s");
    EXPECT_TRUE(Read(0).send.empty()) << "held";
    bus.SetElapsed(1000 * 1000);
    EXPECT_TRUE(Read(1).send.empty());
    bus.SetElapsed(2000 * 1000);
    EXPECT_TRUE(Read(2).send.empty()) << "only the new one, held again";
    EXPECT_EQ(ToHex(Read(0).send.at(0).bytes), ToHex(Framed("01 03 02 05 06")));
}

TEST_F(Faults, AWindowLimitsAnyFaultAndCombinesWithEveryNth)
{
    Inject("bad-crc:during=500ms-1s@2");
    Inject("delay:30:during=1s-");
    struct Step {
        int64_t at_ms;
        bool bad_crc;
        int delay_ms;
    };
    // Request numbers run 1, 2, 3, ... whatever the time.
    const Step steps[] = {{0, false, 0},  {499, false, 0},   {500, false, 0},
                          {999, true, 0}, {1000, false, 30}, {1001, false, 30}};
    const Bytes good = Framed("01 03 02 01 02");
    for (const Step& step : steps) {
        bus.SetElapsed(step.at_ms * 1000);
        const Outcome out = Read();
        ASSERT_EQ(out.send.size(), 1u) << step.at_ms;
        EXPECT_EQ(out.send[0].bytes != good, step.bad_crc) << step.at_ms << " ms";
        EXPECT_EQ(out.send[0].delay_ms, step.delay_ms) << step.at_ms << " ms";
    }
}

// A rule names the request it hits by what it is: one more request of
// another shape (a settling read) does not move it.
TEST_F(Faults, PickRequestsByFunctionAndFirstAddress)
{
    Inject("delay:650:fn=3:addr=200:only=1");
    Inject("bad-crc:fn=6@2");
    Inject("exception:2:addr=100-199");
    struct Step {
        const char* request;
        const char* answer; // the good answer; "!" marks a bad CRC
        int delay_ms;
    };
    const Step steps[] = {
        {"01 03 00 00 00 01", "01 03 02 01 02", 0},
        {"01 06 00 C8 00 01", "01 06 00 C8 00 01", 0},  // the first 06: not its second
        {"01 04 00 C8 00 01", "01 04 02 00 00", 0},     // address 200, but function 04
        {"01 03 00 C8 00 01", "01 03 02 00 01", 650},   // the first read of 03 at 200
        {"01 06 00 05 00 01", "!01 06 00 05 00 01", 0}, // the second 06
        {"01 03 00 C8 00 01", "01 03 02 00 01", 0},     // the second read at 200: only=1 is past
        {"01 03 00 63 00 01", "01 03 02 00 00", 0},     // 99
        {"01 03 00 64 00 02", "01 83 02", 0},           // 100: the range's first
        {"01 06 00 C7 00 01", "01 86 02", 0},           // 199, the range's last; the third 06
        {"01 6C 00 00 00 00 00 00 00", "01 EC 01", 0},  // 0x6C names no address
    };
    for (const Step& step : steps) {
        const Outcome out = bus.Handle(Framed(step.request));
        ASSERT_EQ(out.send.size(), 1u) << step.request;
        Bytes expected = Framed(step.answer + (step.answer[0] == '!'));
        if (step.answer[0] == '!')
            expected[expected.size() - 2] ^= 0xFF;
        EXPECT_EQ(ToHex(out.send[0].bytes), ToHex(expected)) << step.request;
        EXPECT_EQ(out.send[0].delay_ms, step.delay_ms) << step.request;
    }
}

TEST_F(Faults, AChanceAmongPickedRequestsIgnoresTheOthers)
{
    // Which of 200 reads of 03 are late, alone or with a read of 04 between each.
    auto late = [this](const char* rule, bool interleaved) {
        bus = Bus();
        SetUp();
        mbsim::FaultRule r = mbsim::ParseFaultRule(rule);
        r.salt = mbsim::FaultSalt(1, 1, 0);
        bus.Find(1)->faults.push_back(r);
        std::string pattern;
        for (int n = 0; n < 200; ++n) {
            if (interleaved)
                bus.Handle(Framed("01 04 00 00 00 01"));
            pattern += bus.Handle(Framed("01 03 00 00 00 01")).send.at(0).delay_ms ? 'x' : '.';
        }
        return pattern;
    };
    const std::string picked = late("delay:fn=3%30", false);
    EXPECT_NE(picked.find('x'), std::string::npos);
    EXPECT_NE(picked.find('.'), std::string::npos);
    EXPECT_EQ(late("delay:fn=3%30", true), picked) << "the reads of 04 do not count";
    EXPECT_NE(late("delay%30", true), late("delay%30", false)) << "without fn= every request counts";
}

// Requests the station never takes are still counted among the picked ones,
// as the bus saw them, so that a fault keeps to the master's requests.
TEST_F(Faults, PickedRequestsAreCountedWhenTheStationIsOff)
{
    Inject("off:1s-2s");
    Inject("exception:6:fn=3@2");
    const char* expected[] = {"01 03 02 01 02", "", "01 03 02 01 02", "01 83 06"};
    for (int n = 0; n < 4; ++n) {
        bus.SetElapsed(n == 1 ? 1500 * 1000 : 3000 * 1000);
        const Outcome out = Read();
        EXPECT_EQ(out.send.empty() ? "" : ToHex(out.send[0].bytes), *expected[n] ? ToHex(Framed(expected[n])) : "")
            << "request " << n + 1;
    }
}

// The station carries the request out and answers; the answer never
// reaches the wire.
TEST_F(Faults, ALostAnswerIsCarriedOutAndNotSent)
{
    Inject("lost-answer:fn=6");
    const Outcome out = bus.Handle(Framed("01 06 00 01 00 07"));
    ASSERT_EQ(out.send.size(), 1u) << "the station did answer";
    EXPECT_TRUE(out.send[0].lost);
    EXPECT_EQ(ToHex(out.send[0].bytes), ToHex(Framed("01 06 00 01 00 07")));
    EXPECT_EQ(bus.Find(1)->holding[1], 7) << "the write is made";
    EXPECT_EQ(out.note, "fault lost-answer");
    EXPECT_EQ(bus.Find(1)->counters.answers, 0u) << "none reached the wire";
    EXPECT_EQ(bus.Find(1)->counters.faulted, 1u);
    EXPECT_FALSE(Read(1).send.at(0).lost) << "a read is not picked";
}

TEST_F(Faults, ALateRefusalWithoutACodeWaitsForTheStationsOwn)
{
    Inject("refuse-late:300");
    const Outcome good = Read();
    EXPECT_EQ(good.note, "") << "nothing to refuse: no fault acts";
    EXPECT_FALSE(good.send.at(0).flush);
    EXPECT_EQ(good.send.at(0).delay_ms, 0);
    const Outcome refused = bus.Handle(Framed("01 03 00 00 00 7E")); // 126 registers
    EXPECT_EQ(ToHex(refused.send.at(0).bytes), ToHex(Framed("01 83 03")));
    EXPECT_EQ(refused.send.at(0).delay_ms, 300);
    EXPECT_TRUE(refused.send.at(0).flush);
    EXPECT_EQ(bus.Find(1)->counters.faulted, 1u);
}

TEST(FaultRules, ParseOrSayWhatIsWrong)
{
    const mbsim::FaultRule rule = mbsim::ParseFaultRule("garbage:7@3");
    EXPECT_STREQ(rule.kind->name, "garbage");
    EXPECT_EQ(rule.arg, 7);
    EXPECT_EQ(rule.every, 3u);
    EXPECT_EQ(mbsim::ParseFaultRule("delay").arg, 500);
    EXPECT_EQ(mbsim::ParseFaultRule("exception:0x0B").arg, 11);

    struct Good {
        const char* text;
        const char* kind;
        int arg;
        uint32_t every;
        int64_t from_us, to_us;
    };
    const Good good[] = {
        {"off:2s-6s", "off", 0, 1, 2000000, 6000000},
        {"off:during=500ms-", "off", 0, 1, 500000, -1},
        {"off", "off", 0, 1, 0, -1},
        {"bad-crc:during=2s-6s", "bad-crc", 0, 1, 2000000, 6000000},
        {"delay:20:during=0ms-1500ms@4", "delay", 20, 4, 0, 1500000},
        {"delay@4:during=1s-2s", "delay", 500, 4, 1000000, 2000000},
        {"delay:during=1s-2s:20", "delay", 20, 1, 1000000, 2000000},
        {"delay:300%1", "delay", 300, 1, 0, -1},
        {"delay:300@2%0.5:during=1s-", "delay", 300, 2, 1000000, -1},
    };
    for (const Good& g : good) {
        const mbsim::FaultRule r = mbsim::ParseFaultRule(g.text);
        EXPECT_STREQ(r.kind->name, g.kind) << g.text;
        EXPECT_EQ(r.arg, g.arg) << g.text;
        EXPECT_EQ(r.every, g.every) << g.text;
        EXPECT_EQ(r.from_us, g.from_us) << g.text;
        EXPECT_EQ(r.to_us, g.to_us) << g.text;
    }
    EXPECT_EQ(mbsim::ParseFaultRule("silent:only=4").only, 4u);
    EXPECT_EQ(mbsim::ParseFaultRule("delay:250:only=3").arg, 250);
    EXPECT_EQ(mbsim::ParseFaultRule("delay:only=3:during=1s-").from_us, 1000000);
    EXPECT_EQ(mbsim::ParseFaultRule("delay").only, 0u);
    EXPECT_EQ(mbsim::ParseFaultRule("repeat").arg, 0);
    EXPECT_EQ(mbsim::ParseFaultRule("repeat:25").arg, 25);
    EXPECT_EQ(mbsim::ParseFaultRule("delay").chance_ppm, 1000000u);
    EXPECT_EQ(mbsim::ParseFaultRule("delay%1").chance_ppm, 10000u);
    EXPECT_EQ(mbsim::ParseFaultRule("delay%0.0125").chance_ppm, 125u);
    EXPECT_EQ(mbsim::ParseFaultRule("delay%100").chance_ppm, 1000000u);

    struct Picked {
        const char* text;
        std::vector<uint8_t> functions;
        int32_t first, last;
        uint32_t only, every;
    };
    const Picked picked[] = {
        {"delay:650:fn=3:addr=200:only=1", {3}, 200, 200, 1, 1},
        {"bad-crc:addr=10-20@2", {}, 10, 20, 0, 2},
        {"silent:fn=1,0x6C", {1, 0x6C}, -1, -1, 0, 1},
        {"delay", {}, -1, -1, 0, 1},
    };
    for (const Picked& p : picked) {
        const mbsim::FaultRule r = mbsim::ParseFaultRule(p.text);
        EXPECT_EQ(r.functions, p.functions) << p.text;
        EXPECT_EQ(r.first_address, p.first) << p.text;
        EXPECT_EQ(r.last_address, p.last) << p.text;
        EXPECT_EQ(r.only, p.only) << p.text;
        EXPECT_EQ(r.every, p.every) << p.text;
    }
    struct Extra {
        const char* text;
        int arg;
        std::vector<uint8_t> extra;
        bool executes;
    };
    const Extra extras[] = {
        {"stray", 5, {}, true},         {"stray:40:1,0xFF", 40, {1, 0xFF}, true},
        {"refuse-late", 500, {}, true}, {"refuse-late:300:3", 300, {3}, false},
        {"lost-answer", 0, {}, true},   {"exception", 4, {}, false},
    };
    for (const Extra& e : extras) {
        const mbsim::FaultRule r = mbsim::ParseFaultRule(e.text);
        EXPECT_EQ(r.arg, e.arg) << e.text;
        EXPECT_EQ(r.extra, e.extra) << e.text;
        EXPECT_EQ(r.executes, e.executes) << e.text;
    }

    struct Bad {
        const char* text;
        const char* message;
    };
    const Bad bad[] = {
        {"nope", "unknown fault kind 'nope'"},
        {"silent:1", "takes no argument"},
        {"garbage:x", "not a number"},
        {"garbage:256", "out of range"},
        {"bad-crc@0", "out of range"},
        {"bad-crc@", "not a number"},
        {"bad-crc@2@3", "one '@N' per fault"},
        {"bad-crc%1%2", "one '%P' per fault"},
        {"bad-crc%0", "out of range 0.0001-100"},
        {"bad-crc%100.5", "out of range 0.0001-100"},
        {"bad-crc%101", "out of range 0-100"},
        {"bad-crc%0.00001", "one to four digits after the point"},
        {"bad-crc%1.", "one to four digits after the point"},
        {"bad-crc%x", "not a number"},
        {"off%5", "takes a window, not '@N' or '%P'"},
        {"bad-crc@2:during=1s-2s@3", "one '@N' per fault"},
        {"delay:5:6", "one argument per fault"},
        {"off:2-6s", "'2' needs a unit, ms or s"},
        {"off:2s-6", "'6' needs a unit"},
        {"off:2min-6min", "needs a unit"},
        {"off:6s-2s", "ends before it starts"},
        {"off:2s-2000ms", "ends before it starts"},
        {"off:2s", "expected T1-T2 or T1-"},
        {"off:-6s", "a time is missing"},
        {"off:1s-2s@3", "takes a window, not '@N'"},
        {"off:1s-2s:during=3s-4s", "one window per fault"},
        {"bad-crc:during=1s-2s:during=3s-4s", "one window per fault"},
        {"bad-crc:during=1s", "expected T1-T2"},
        {"silent:during=1.5s-2s", "needs a unit"},
        {"silent:only=0", "out of range"},
        {"silent:only=x", "not a number"},
        {"silent:only=2:only=3", "one 'only=N' per fault"},
        {"silent:only=2@3", "'only=N' or '@N', not both"},
        {"off:only=2", "takes a window, not 'only=N'"},
        {"repeat:600001", "out of range"},
        {"delay:fn=0", "out of range 1-255"},
        {"delay:fn=3,x", "not a number"},
        {"delay:fn=3:fn=4", "one 'fn=' per fault"},
        {"delay:addr=5-2", "the range after 'addr=' runs backwards"},
        {"delay:addr=65536", "out of range 0-65535"},
        {"delay:addr=1:addr=2", "one 'addr=' per fault"},
        {"off:fn=3", "takes a window, not 'fn='"},
        {"off:addr=3", "takes a window, not 'addr='"},
        {"lost-answer:3", "takes no argument"},
        {"stray:5:256", "out of range 0-255"},
        {"stray:5:1:2", "at most two arguments"},
        {"refuse-late:300:x", "not a number"},
        {"refuse-late:300:3:4", "at most two arguments"},
    };
    for (const Bad& b : bad) {
        try {
            mbsim::ParseFaultRule(b.text);
            ADD_FAILURE() << b.text << " was accepted";
        } catch (const mbsim::ConfigError& e) {
            EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << b.text << ": " << e.what();
        }
    }
}

} // namespace
} // namespace mbsim_test
