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

Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class Faults : public ::testing::Test {
 protected:
  void SetUp() override {
    bus.Add(1).Set(Area::Holding, 0, {0x0102, 0x0304, 0x0506});
    bus.Add(2);
  }
  void Inject(const std::string& rule) { bus.Find(1)->faults.push_back(mbsim::ParseFaultRule(rule)); }
  Outcome Read(int address = 0) {
    return bus.Handle(WithCrc({1, 3, 0, static_cast<uint8_t>(address), 0, 1}));
  }
  Bus bus;
};

TEST_F(Faults, EachKindChangesTheAnswerAsNamed) {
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
      {"bad-echo", good, 0, 0},  // a read has no echo to spoil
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

TEST_F(Faults, WriteAnswersLoseTheirEchoOrTheWrite) {
  struct Case {
    const char* rule;
    const char* answer;  // "" for silence
    uint16_t register_after;
  };
  const Case cases[] = {
      {"bad-echo", "01 06 00 01 00 06", 0x0007},
      {"bad-count", "01 06 00 01 00 07", 0x0007},
      {"long", "01 06 00 01 00 07", 0x0007},
      {"silent", "", 0x0304},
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

TEST_F(Faults, ApplyToEveryNthRequestOnly) {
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

TEST_F(Faults, LateAnswerComesWithTheNextOne) {
  Inject("late@2");
  EXPECT_EQ(ToHex(Read(0).send.at(0).bytes), ToHex(Framed("01 03 02 01 02")));
  EXPECT_TRUE(Read(1).send.empty()) << "the second answer is held";
  const Outcome third = Read(2);
  ASSERT_EQ(third.send.size(), 2u);
  EXPECT_EQ(ToHex(third.send[0].bytes), ToHex(Framed("01 03 02 03 04")));
  EXPECT_EQ(ToHex(third.send[1].bytes), ToHex(Framed("01 03 02 05 06")));
}

TEST_F(Faults, RulesCombine) {
  Inject("delay:40");
  Inject("truncate:1@2");
  EXPECT_EQ(Read().send.at(0).bytes.size(), 7u);
  const Outcome second = Read();
  EXPECT_EQ(second.send.at(0).bytes.size(), 6u);
  EXPECT_EQ(second.send.at(0).delay_ms, 40);
  EXPECT_EQ(second.note, "fault truncate,delay");
}

TEST(FaultRules, ParseOrSayWhatIsWrong) {
  const mbsim::FaultRule rule = mbsim::ParseFaultRule("garbage:7@3");
  EXPECT_STREQ(rule.kind->name, "garbage");
  EXPECT_EQ(rule.arg, 7);
  EXPECT_EQ(rule.every, 3u);
  EXPECT_EQ(mbsim::ParseFaultRule("delay").arg, 500);
  EXPECT_EQ(mbsim::ParseFaultRule("exception:0x0B").arg, 11);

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

}  // namespace
}  // namespace mbsim_test
