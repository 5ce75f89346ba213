// Settings from the command line and scenario files.
#include <gtest/gtest.h>

#include "config_error.h"
#include "options.h"
#include "schedule.h"
#include "wire.h"

namespace mbsim_test {
namespace {

mbsim::Options Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "mbsim");
  return mbsim::ParseCommandLine(static_cast<int>(args.size()), args.data());
}

std::string ErrorOf(std::vector<const char*> args) {
  try {
    mbsim::Options o = Parse(args);
    mbsim::Bus bus;
    mbsim::BuildBus(o, bus);
  } catch (const mbsim::ConfigError& e) {
    return e.what();
  }
  return "";
}

TEST(Options, BuildTheBusTheyDescribe) {
  const mbsim::Options o = Parse({"--station", "1,3-4", "--set", "3-4:hr:10=7,0x10", "--set=1:coil:5=1",
                                  "--fault", "4:silent", "--fault", "1:delay:20@2", "--udc", "3:A1b2",
                                  "--lenient", "--tcp-listen", "0.0.0.0:1502", "--duration", "2"});
  EXPECT_EQ(o.transport, mbsim::Options::Transport::Tcp);
  EXPECT_EQ(o.tcp_host, "0.0.0.0");
  EXPECT_EQ(o.tcp_port, 1502);
  EXPECT_EQ(o.duration_ms, 2000);
  mbsim::Bus bus;
  mbsim::BuildBus(o, bus);
  EXPECT_EQ(bus.Stations().size(), 3u);
  EXPECT_EQ(bus.Find(2), nullptr);
  for (uint8_t id : {3, 4}) {
    EXPECT_EQ(bus.Find(id)->holding[10], 7);
    EXPECT_EQ(bus.Find(id)->holding[11], 16);
  }
  EXPECT_EQ(bus.Find(1)->coils[5], 1);
  EXPECT_STREQ(bus.Find(4)->faults.at(0).kind->name, "silent");
  EXPECT_EQ(bus.Find(1)->faults.at(0).every, 2u);
  EXPECT_EQ(*bus.Find(3)->udc_payload, (Bytes{0xA1, 0xB2}));
  EXPECT_FALSE(bus.Find(1)->udc_payload);
  // Lenient: 127 registers are read.
  EXPECT_EQ(bus.Handle(Framed("01 03 00 00 00 7F")).send.at(0).bytes.size(), 5u + 254);

  mbsim::Bus lone;
  mbsim::BuildBus(Parse({}), lone);
  EXPECT_NE(lone.Find(1), nullptr) << "station 1 when none is named";
}

TEST(Options, RefuseBadInputWithAClearMessage) {
  struct Case {
    std::vector<const char*> args;
    const char* message;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"stray"}, "unexpected argument 'stray'"},
      {{"--station"}, "--station needs a value"},
      {{"--lenient=1"}, "--lenient takes no value"},
      {{"--station", "0"}, "out of range 1-255"},
      {{"--station", "256"}, "out of range 1-255"},
      {{"--station", "5-2"}, "runs backwards"},
      {{"--station", "1", "--set", "2:hr:0=1"}, "station 2 is not on the bus"},
      {{"--set", "1:hr:0"}, "expected ID:AREA:ADDR=V"},
      {{"--set", "1:xx:0=1"}, "unknown area 'xx'"},
      {{"--set", "1:hr:0=70000"}, "out of range"},
      {{"--set", "1:coil:0=2"}, "does not fit a bit"},
      {{"--set", "1:hr:65535=1,2"}, "past address 65535"},
      {{"--udc", "1:ABC"}, "pairs of hex digits"},
      {{"--udc", "1:zz"}, "pairs of hex digits"},
      {{"--fault", "1"}, "expected ID:..."},
      {{"--serial", "/dev/null", "--tcp-listen", "1502"}, "choose one"},
      {{"--tcp-listen", "1502x"}, "not a number"},
      {{"--parity", "mark"}, "use none, even or odd"},
      {{"--animate", "sometimes"}, "not a number"},
      {{"--scenario", "/nonexistent/bus.scenario"}, "cannot read scenario file"},
  };
  for (const Case& c : cases) {
    const std::string error = ErrorOf(c.args);
    EXPECT_NE(error.find(c.message), std::string::npos) << c.args[0] << ": got '" << error << "'";
  }
}

TEST(Scenario, HoldsTheSameSettingsOnePerLine) {
  mbsim::Options o;
  mbsim::ApplyScenario(
      "# two stations\n"
      "station 1-2   # inline comment\n"
      "\n"
      "set 2:ir:0=5,6\n"
      "fault 2:bad-crc@4\n"
      "udc 1:\n"
      "animate poll\n"
      "verbose\n",
      "bus.scenario", o);
  EXPECT_TRUE(o.animate_poll);
  EXPECT_TRUE(o.verbose);
  mbsim::Bus bus;
  mbsim::BuildBus(o, bus);
  EXPECT_EQ(bus.Find(2)->input[1], 6);
  EXPECT_EQ(bus.Find(2)->faults.at(0).every, 4u);
  EXPECT_TRUE(bus.Find(1)->udc_payload && bus.Find(1)->udc_payload->empty());

  struct Case {
    const char* text;
    const char* message;
  };
  const Case bad[] = {
      {"station 1\nbogus 3\n", "bus.scenario:2: unknown setting 'bogus'"},
      {"station\n", "bus.scenario:1: station needs a value"},
      {"lenient yes\n", "bus.scenario:1: lenient takes no value"},
      {"set 1:hr:0=1, 2\n", "bus.scenario:1: one value per line"},
      {"baud fast\n", "bus.scenario:1: --baud: 'fast' is not a number"},
      {"scenario other.scenario\n", "do not nest"},
  };
  for (const Case& c : bad) {
    mbsim::Options fresh;
    try {
      mbsim::ApplyScenario(c.text, "bus.scenario", fresh);
      ADD_FAILURE() << c.text << " was accepted";
    } catch (const mbsim::ConfigError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(Scenario, TheExampleLoads) {
  const char* args[] = {"mbsim", "--scenario", MBSIM_EXAMPLE};
  mbsim::Bus bus;
  mbsim::BuildBus(mbsim::ParseCommandLine(3, args), bus);
  EXPECT_EQ(bus.Stations().size(), 4u);
  ASSERT_NE(bus.Find(9), nullptr);
  EXPECT_STREQ(bus.Find(9)->faults.at(0).kind->name, "silent");
  EXPECT_EQ(bus.Handle(Framed("02 6C 00 00 00 00 00 00 00")).send.at(0).bytes.size(), 4u + 5 + 2);
}

TEST(Pacing, OneCharacterTimePerByteAfterTheFrameGap) {
  mbsim::Options o = Parse({"--baud", "9600", "--parity", "even"});
  EXPECT_EQ(mbsim::BitsPerChar(o), 11);
  EXPECT_EQ(mbsim::BitsPerChar(Parse({})), 10);
  EXPECT_EQ(mbsim::GapMicros(Parse({"--baud", "1200"})), 4L * 10 * 1000000 / 1200);
  EXPECT_EQ(mbsim::GapMicros(Parse({})), 5000);

  mbsim::Timing t{true, 9600, 11};
  EXPECT_EQ(mbsim::CharMicros(t), 1145);
  EXPECT_EQ(mbsim::FrameGapMicros(t), 4007);
  EXPECT_EQ(mbsim::FrameGapMicros(mbsim::Timing{true, 38400, 11}), 1750);

  mbsim::Answer a;
  a.bytes = Hex("01 03 02");
  std::vector<mbsim::TimedWrite> writes;
  const int64_t free_at = mbsim::Schedule(a, t, 1000000, 0, writes);
  ASSERT_EQ(writes.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(writes[i].due_us, 1000000 + 4007 + i * 1145) << i;
  EXPECT_EQ(free_at, 1000000 + 4007 + 3 * 1145);

  // Unpaced: one write, after the injected delay, not before the line is free.
  a.delay_ms = 30;
  writes.clear();
  EXPECT_EQ(mbsim::Schedule(a, mbsim::Timing{}, 1000, 9000, writes), 39000);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].due_us, 39000);
  EXPECT_EQ(ToHex(writes[0].bytes), "01 03 02");
  // A gap between bytes: one write per byte.
  a.delay_ms = 0;
  a.gap_ms = 4;
  writes.clear();
  mbsim::Schedule(a, mbsim::Timing{}, 0, 0, writes);
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[2].due_us, 8000);
  // A stall: the first half, the silence, then the rest; the line is busy until its end.
  a.gap_ms = 0;
  a.bytes = Hex("01 03 02 12 34 B5 33");
  a.stall_ms = 300;
  writes.clear();
  EXPECT_EQ(mbsim::Schedule(a, mbsim::Timing{}, 1000, 0, writes), 301000);
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[0].due_us, 1000);
  EXPECT_EQ(ToHex(writes[0].bytes), "01 03 02");
  EXPECT_EQ(writes[1].due_us, 301000);
  EXPECT_EQ(ToHex(writes[1].bytes), "12 34 B5 33");
}

TEST(Pacing, HalfDuplexLineCountsTheRequestAndTheSilenceBeforeIt) {
  const mbsim::Options o = Parse({"--half-duplex"});
  EXPECT_TRUE(o.pace);
  EXPECT_TRUE(o.half_duplex);

  mbsim::Timing t{true, 9600, 11, true};  // 1145 us per character, 4007 us gap
  // An 8-byte request read at 1 s on an idle line ends 8 characters later;
  // read right after an answer, it starts a gap after that answer.
  EXPECT_EQ(mbsim::RequestEnd(t, 8, 1000000, 0), 1000000 + 8 * 1145);
  EXPECT_EQ(mbsim::RequestEnd(t, 8, 1000000, 1000000), 1000000 + 4007 + 8 * 1145);
  EXPECT_EQ(mbsim::RequestEnd(mbsim::Timing{true, 9600, 11}, 8, 1000000, 1000000), 1000000);

  // The answer starts a gap after the request; each byte is written when its
  // character is complete, and the line is free with the last one.
  mbsim::Answer a;
  a.bytes = Hex("01 03 02");
  std::vector<mbsim::TimedWrite> writes;
  const int64_t end = 1009160;
  const int64_t free_at = mbsim::Schedule(a, t, end, end, writes);
  ASSERT_EQ(writes.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(writes[i].due_us, end + 4007 + (i + 1) * 1145) << i;
  EXPECT_EQ(free_at, writes[2].due_us);
}

}  // namespace
}  // namespace mbsim_test
