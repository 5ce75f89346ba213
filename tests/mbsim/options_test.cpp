// Settings from the command line and scenario files.
#include <gtest/gtest.h>

#include "config_error.h"
#include "options.h"
#include "schedule.h"
#include "wire.h"

namespace mbsim_test {
namespace {

using mbsim::Area;

// Puts the program name in front, since the parser takes arguments in the form main gets them. The
// list is a copy, so the caller's own stays as it was.
mbsim::Options Parse(std::vector<const char*> args)
{
    args.insert(args.begin(), "mbsim");
    return mbsim::ParseCommandLine(static_cast<int>(args.size()), args.data());
}

// Parses and builds inside one try block, so a test need not know which of the two steps rejects a
// setting. An accepted command line gives "", in which no expected message can be found.
std::string ErrorOf(std::vector<const char*> args)
{
    try {
        mbsim::Options o = Parse(args);
        mbsim::Bus bus;
        mbsim::BuildBus(o, bus);
    } catch (const mbsim::ConfigError& e) {
        return e.what();
    }
    return "";
}

TEST(Options, BuildTheBusTheyDescribe)
{
    // Covers both spellings, "--set value" and "--set=value", and station lists with ranges.
    // Several values after one address fill consecutive ones: 10=7,0x10 sets registers 10 and 11.
    const mbsim::Options o = Parse({"--station", "1,3-4", "--set", "3-4:hr:10=7,0x10", "--set=1:coil:5=1", "--fault",
                                    "4:silent", "--fault", "1:delay:20@2", "--fault", "3:off:500ms-6s", "--udc",
                                    "3:A1b2", "--lenient", "--tcp-listen", "0.0.0.0:1502", "--duration", "2"});
    EXPECT_EQ(o.transport, mbsim::Options::Transport::Tcp);
    EXPECT_EQ(o.tcp_host, "0.0.0.0");
    EXPECT_EQ(o.tcp_port, 1502);
    // The option is given in seconds and kept in milliseconds.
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
    // The 2 after the @ applies the fault to every second request.
    EXPECT_EQ(bus.Find(1)->faults.at(0).every, 2u);
    // The window is written with units, 500ms-6s, and kept in microseconds.
    EXPECT_EQ(bus.Find(3)->faults.at(0).from_us, 500000);
    EXPECT_EQ(bus.Find(3)->faults.at(0).to_us, 6000000);
    EXPECT_EQ(bus.Find(3)->faults.at(0).salt, mbsim::FaultSalt(1, 3, 0)) << "seed 1 by default";
    mbsim::Bus seeded;
    mbsim::BuildBus(Parse({"--station", "1-2", "--fault", "1:bad-crc", "--fault", "1-2:delay%1", "--seed", "7"}),
                    seeded);
    // The last argument is the fault's place in its own station's list. The delay is the second
    // fault of station 1, index 1, but the first of station 2, index 0, although one option gave
    // it to both.
    EXPECT_EQ(seeded.Find(1)->faults.at(1).salt, mbsim::FaultSalt(7, 1, 1));
    EXPECT_EQ(seeded.Find(2)->faults.at(0).salt, mbsim::FaultSalt(7, 2, 0));
    EXPECT_EQ(*bus.Find(3)->udc_payload, (Bytes{0xA1, 0xB2}));
    // Without --udc the payload is unset rather than empty, which decides between an exception and
    // an answer without data.
    EXPECT_FALSE(bus.Find(1)->udc_payload);
    // Lenient: 127 registers are read.
    EXPECT_EQ(bus.Handle(Framed("01 03 00 00 00 7F")).send.at(0).bytes.size(), 5u + 254);

    mbsim::Bus lone;
    mbsim::BuildBus(Parse({}), lone);
    EXPECT_NE(lone.Find(1), nullptr) << "station 1 when none is named";
}

TEST(Options, RefusedFunctionsAndFlips)
{
    mbsim::Bus bus;
    // Functions may be given in decimal or hex: 22 is 0x16. A flip is ADDRESS.BIT, with the number
    // of the request after a second colon.
    mbsim::BuildBus(Parse({"--station", "1-3", "--refuse", "1-2:22,0x05", "--flip", "3:100.15", "--flip", "2-3:7.0:4"}),
                    bus);
    EXPECT_TRUE(bus.Find(1)->refused[0x16]);
    EXPECT_TRUE(bus.Find(2)->refused[0x05]);
    EXPECT_FALSE(bus.Find(1)->refused[0x06]);
    EXPECT_FALSE(bus.Find(3)->refused[0x16]);
    // Station 3 is named by both options and keeps the flips in the order given. ASSERT guards the
    // indexing that follows.
    ASSERT_EQ(bus.Find(3)->flips.size(), 2u);
    EXPECT_EQ(bus.Find(3)->flips[0].address, 100);
    EXPECT_EQ(bus.Find(3)->flips[0].bit, 15);
    EXPECT_EQ(bus.Find(3)->flips[0].after, 1u) << "right after the first request by default";
    EXPECT_EQ(bus.Find(2)->flips.at(0).after, 4u);
    EXPECT_EQ(bus.Handle(Framed("01 16 00 00 00 00 00 01")).send.at(0).bytes, Framed("01 96 01"));
}

// A device silent to some functions: no answer at all, not even an
// exception, and nothing carried out; with a range only where a request
// reaches one of its addresses.
TEST(Options, DeafToSomeFunctions)
{
    mbsim::Bus bus;
    // A range belongs to all functions listed before it: station 1 ignores 3 and 1 at 100-199, but
    // 0x6C everywhere.
    mbsim::BuildBus(Parse({"--station", "1-2", "--deaf", "1:3,1:100-199", "--deaf", "1-2:0x6C", "--deaf", "2:6"}), bus);
    struct Case {
        const char* request;
        bool answered;
    };
    // A single address inside the range is enough for silence: eleven registers from 90 end at 100
    // and get no answer, ten end at 99 and do.
    const Case cases[] = {
        {"01 03 00 00 00 01", true},           {"01 03 00 64 00 01", false}, // 100
        {"01 03 00 5A 00 0B", false},                                        // 90-100
        {"01 03 00 5A 00 0A", true},                                         // 90-99
        {"01 03 00 C7 00 02", false},                                        // 199-200
        {"01 03 00 C8 00 01", true},                                         // 200
        {"01 01 00 96 00 01", false},                                        // function 01 at 150
        {"01 06 00 96 00 01", true},                                         // not deaf to 06
        {"01 6C 00 00 00 00 00 00 00", false},                               // everywhere
        {"02 6C 00 00 00 00 00 00 00", false},                               // station 2 too
        {"02 03 00 64 00 01", true},                                         // station 2 hears 03
        {"01 03 00 64 00 00", true}, // a quantity of 0 reaches no address: refused as usual
    };
    for (const Case& c : cases)
        EXPECT_EQ(!bus.Handle(Framed(c.request)).send.empty(), c.answered) << c.request;
    EXPECT_EQ(bus.Handle(Framed("01 03 00 64 00 01")).note, "deaf to it: no answer");
    // A broadcast of a function it does not hear is not carried out either.
    bus.Handle(Framed("00 06 00 05 00 2A"));
    // 0x2A is 42. Station 1 hears function 06 and stores it, while station 2 is deaf to it and
    // keeps 0.
    EXPECT_EQ(bus.Find(1)->holding[5], 42);
    EXPECT_EQ(bus.Find(2)->holding[5], 0);
    // Ten rows of the table address station 1, and the read after the loop makes eleven. The
    // broadcast is not counted as a request.
    EXPECT_EQ(bus.Find(1)->counters.requests, 11u);
    // The five rows for station 1 marked true. The exception for a quantity of 0 counts as an
    // answer.
    EXPECT_EQ(bus.Find(1)->counters.answers, 5u);
    EXPECT_EQ(bus.Find(1)->counters.faulted, 0u) << "a device's nature, not a fault";

    EXPECT_NE(ErrorOf({"--deaf", "1:3:9-3"}).find("--deaf range '9-3' runs backwards"), std::string::npos);
    EXPECT_NE(ErrorOf({"--deaf", "1:0"}).find("--deaf function: 0 is out of range 1-255"), std::string::npos);
    EXPECT_NE(ErrorOf({"--deaf", "1:3:65536"}).find("out of range"), std::string::npos);
    EXPECT_NE(ErrorOf({"--deaf", "4:3"}).find("station 4 is not on the bus"), std::string::npos);
}

TEST(Options, MapAndUnmappedInAnyOrder)
{
    mbsim::Bus bus;
    // --unmapped stands before the --map that covers the same registers and still cuts its holes,
    // so the result does not depend on the order of the options.
    mbsim::BuildBus(
        Parse({"--station", "1-2", "--unmapped", "1-2:hr:5,7-8", "--map", "1:hr:0-9,20-29", "--map", "2:ir:3"}), bus);
    const mbsim::Station& one = *bus.Find(1);
    EXPECT_TRUE(one.Exists(Area::Holding, 0, 5));
    // The last argument is a count, not an end address: this asks for register 5 alone.
    EXPECT_FALSE(one.Exists(Area::Holding, 5, 1));
    EXPECT_TRUE(one.Exists(Area::Holding, 6, 1));
    EXPECT_FALSE(one.Exists(Area::Holding, 7, 2));
    EXPECT_TRUE(one.Exists(Area::Holding, 9, 1));
    EXPECT_FALSE(one.Exists(Area::Holding, 10, 1));
    EXPECT_TRUE(one.Exists(Area::Holding, 20, 10));
    // A map of the holding registers leaves the other areas of the station whole.
    EXPECT_TRUE(one.Exists(Area::Coil, 0, 65535));
    const mbsim::Station& two = *bus.Find(2);
    EXPECT_TRUE(two.Exists(Area::Holding, 1000, 1)) << "no map for station 2's registers";
    EXPECT_FALSE(two.Exists(Area::Holding, 5, 1));
    EXPECT_TRUE(two.Exists(Area::Input, 3, 1));
    // Registers 2 and 3, of which only 3 exists: one missing address fails the whole span.
    EXPECT_FALSE(two.Exists(Area::Input, 2, 2));
    EXPECT_FALSE(two.Exists(Area::Input, 65535, 2)) << "past the end";
    EXPECT_NE(ErrorOf({"--map", "1:hr"}).find("expected ID:AREA:A-B"), std::string::npos);
    EXPECT_NE(ErrorOf({"--map", "1:xx:1"}).find("unknown area"), std::string::npos);
    EXPECT_NE(ErrorOf({"--unmapped", "1:hr:9-3"}).find("runs backwards"), std::string::npos);
    EXPECT_NE(ErrorOf({"--unmapped", "1:hr:65536"}).find("out of range"), std::string::npos);
    EXPECT_NE(ErrorOf({"--map", "2:hr:1"}).find("station 2 is not on the bus"), std::string::npos);
}

TEST(Options, AnimateAllStationsOrSome)
{
    mbsim::Bus bus;
    // A bare value is for all stations, and a prefix narrows it to some. Milliseconds here become
    // microseconds in the station.
    mbsim::BuildBus(Parse({"--station", "1-4", "--animate", "250", "--animate", "2-3:poll", "--animate", "4:1000"}),
                    bus);
    EXPECT_FALSE(bus.Find(1)->animate_poll);
    EXPECT_TRUE(bus.Find(2)->animate_poll);
    EXPECT_TRUE(bus.Find(3)->animate_poll);
    // Stepping on requests and stepping on a timer are independent, so this station does both.
    EXPECT_EQ(bus.Find(3)->animate_every_us, 250000) << "the timer of all stations stays";
    // Its own 1000 ms replace the 250 ms given for all stations.
    EXPECT_EQ(bus.Find(4)->animate_every_us, 1000000);
    mbsim::Bus polled;
    mbsim::BuildBus(Parse({"--station", "1-2", "--animate", "poll"}), polled);
    EXPECT_TRUE(polled.Find(2)->animate_poll);
    EXPECT_EQ(polled.Find(2)->animate_every_us, 0);
    EXPECT_NE(ErrorOf({"--animate", "5:poll"}).find("station 5 is not on the bus"), std::string::npos);
    EXPECT_NE(ErrorOf({"--animate", "1:often"}).find("not a number"), std::string::npos);
}

TEST(Options, AValueThatMayBeLeftOut)
{
    EXPECT_TRUE(Parse({"--echo"}).echo);
    EXPECT_EQ(Parse({"--echo"}).echo_corrupt_every, 0);
    EXPECT_EQ(Parse({"--echo", "--verbose"}).echo_corrupt_every, 0) << "the next option is no value";
    EXPECT_TRUE(Parse({"--echo", "--verbose"}).verbose);
    // The word plain asks for the same as no value at all, an echo without corruption.
    EXPECT_EQ(Parse({"--echo", "plain"}).echo_corrupt_every, 0);
    EXPECT_EQ(Parse({"--echo", "corrupt:5"}).echo_corrupt_every, 5);
    EXPECT_EQ(Parse({"--echo=corrupt:7"}).echo_corrupt_every, 7);
    EXPECT_FALSE(Parse({}).echo);
    mbsim::Options o;
    // In a scenario the same setting is written without dashes, and the end of the line shows that
    // the value was left out.
    mbsim::ApplyScenario("echo\n", "s", o);
    EXPECT_TRUE(o.echo);
    // Applied to the same options a second time, the later line adds the corruption to the echo
    // already on.
    mbsim::ApplyScenario("echo corrupt:2\n", "s", o);
    EXPECT_EQ(o.echo_corrupt_every, 2);
}

TEST(Options, RefuseBadInputWithAClearMessage)
{
    struct Case {
        std::vector<const char*> args;
        const char* message;
    };
    // Each message is only a part of the full text, enough to show which check caught the input.
    // Limits are tried one step outside: bit 16, address 65536, or two values from 65535 on.
    // Parity letters count in upper case only, so "e" is refused although "even" is accepted.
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
        {{"--parity", "mark"}, "use N, E or O (or none, even, odd)"},
        {{"--parity", "e"}, "use N, E or O"},
        {{"--animate", "sometimes"}, "not a number"},
        {{"--echo", "loud"}, "use plain or corrupt:N"},
        {{"--echo", "corrupt:0"}, "out of range"},
        {{"--scenario", "/nonexistent/bus.scenario"}, "cannot read scenario file"},
        {{"--refuse", "1:0"}, "out of range 1-255"},
        {{"--refuse", "2:22"}, "station 2 is not on the bus"},
        {{"--flip", "1:100"}, "expected ID:ADDR.BIT[:N]"},
        {{"--flip", "1:100.16"}, "--flip bit: 16 is out of range 0-15"},
        {{"--flip", "1:65536.0"}, "--flip address"},
        {{"--flip", "1:5.1:0"}, "--flip request: 0 is out of range"},
    };
    // Every row without --station relies on the default station 1, so that its own fault is what
    // gets reported.
    for (const Case& c : cases) {
        const std::string error = ErrorOf(c.args);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.args[0] << ": got '" << error << "'";
    }
}

TEST(Scenario, HoldsTheSameSettingsOnePerLine)
{
    mbsim::Options o;
    // A # starts a comment even behind a setting, and blank lines are skipped.
    mbsim::ApplyScenario("# two stations\n"
                         "station 1-2   # inline comment\n"
                         "\n"
                         "set 2:ir:0=5,6\n"
                         "fault 2:bad-crc@4\n"
                         "udc 1:\n"
                         "animate poll\n"
                         "verbose\n",
                         "bus.scenario", o);
    // No station is named in the line, so the setting is held in the options for all of them.
    EXPECT_TRUE(o.animate_poll);
    EXPECT_TRUE(o.verbose);
    mbsim::Bus bus;
    mbsim::BuildBus(o, bus);
    EXPECT_EQ(bus.Find(2)->input[1], 6);
    EXPECT_EQ(bus.Find(2)->faults.at(0).every, 4u);
    // "udc 1:" with nothing after the colon sets an empty payload, so the payload must be present
    // and have no bytes.
    EXPECT_TRUE(bus.Find(1)->udc_payload && bus.Find(1)->udc_payload->empty());

    struct Case {
        const char* text;
        const char* message;
    };
    // Messages begin with the file name and the line, counted from 1. The blank in "1, 2" splits
    // the value in two, which a line does not allow.
    const Case bad[] = {
        {"station 1\nbogus 3\n", "bus.scenario:2: unknown setting 'bogus'"},
        {"station\n", "bus.scenario:1: station needs a value"},
        {"lenient yes\n", "bus.scenario:1: lenient takes no value"},
        {"set 1:hr:0=1, 2\n", "bus.scenario:1: one value per line"},
        {"baud fast\n", "bus.scenario:1: --baud: 'fast' is not a number"},
        {"scenario other.scenario\n", "do not nest"},
    };
    for (const Case& c : bad) {
        // New options for each row, so that nothing left from a rejected text affects the next.
        mbsim::Options fresh;
        try {
            mbsim::ApplyScenario(c.text, "bus.scenario", fresh);
            // Reached only if no error was thrown; without it an accepted bad line would pass
            // unnoticed.
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const mbsim::ConfigError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(Scenario, TheExampleLoads)
{
    const char* args[] = {"mbsim", "--scenario", MBSIM_EXAMPLE};
    mbsim::Bus bus;
    // The 3 is the number of entries in args. MBSIM_EXAMPLE stands for the path of the scenario
    // file.
    mbsim::BuildBus(mbsim::ParseCommandLine(3, args), bus);
    EXPECT_EQ(bus.Stations().size(), 4u);
    ASSERT_NE(bus.Find(9), nullptr);
    EXPECT_STREQ(bus.Find(9)->faults.at(0).kind->name, "silent");
    // Station, function and the two bytes before the payload are 4, then 5 payload bytes and 2 of
    // CRC.
    EXPECT_EQ(bus.Handle(Framed("02 6C 00 00 00 00 00 00 00")).send.at(0).bytes.size(), 4u + 5 + 2);
}

TEST(Pacing, OneCharacterTimePerByteAfterTheFrameGap)
{
    mbsim::Options o = Parse({"--baud", "9600", "--parity", "even"});
    // Start bit, eight data bits, parity and one stop bit make 11; without parity it is 10.
    EXPECT_EQ(mbsim::BitsPerChar(o), 11);
    EXPECT_EQ(mbsim::BitsPerChar(Parse({})), 10);
    // Both spellings; the default line is mbhost's, 9600 8N1.
    const std::pair<const char*, char> parities[] = {{"N", 'N'},    {"E", 'E'},    {"O", 'O'},
                                                     {"none", 'N'}, {"even", 'E'}, {"odd", 'O'}};
    for (const auto& p : parities)
        EXPECT_EQ(Parse({"--parity", p.first}).parity, p.second) << p.first;
    EXPECT_EQ(Parse({}).baud, 9600);
    EXPECT_EQ(Parse({}).parity, 'N');
    EXPECT_EQ(Parse({}).stop_bits, 1);
    // Four characters of 10 bits at 1200 baud, 33333 us.
    EXPECT_EQ(mbsim::GapMicros(Parse({"--baud", "1200"})), 4L * 10 * 1000000 / 1200);
    // Four characters at 9600 baud would be 4166 us, so here a lower bound of 5 ms takes over.
    EXPECT_EQ(mbsim::GapMicros(Parse({})), 5000);

    mbsim::Timing t{true, 9600, 11};
    // 11 bits at 9600 baud last 1145.8 us, cut to whole microseconds.
    EXPECT_EQ(mbsim::CharMicros(t), 1145);
    // Three and a half times the truncated 1145 is 4007.5, cut again to 4007.
    EXPECT_EQ(mbsim::FrameGapMicros(t), 4007);
    // Above 19200 baud Modbus uses a fixed silence of 1750 us; 3.5 characters would be only about
    // 1000 us here.
    EXPECT_EQ(mbsim::FrameGapMicros(mbsim::Timing{true, 38400, 11}), 1750);

    mbsim::Answer a;
    a.bytes = Hex("01 03 02");
    std::vector<mbsim::TimedWrite> writes;
    // The two times are now and when the line becomes free. The result is when it is free again
    // after this answer, to be passed on to the next call.
    const int64_t free_at = mbsim::Schedule(a, t, 1000000, 0, writes);
    ASSERT_EQ(writes.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(writes[i].due_us, 1000000 + 4007 + i * 1145) << i;
    // Each byte is written at the start of its character, so the line stays busy for one character
    // after the last write.
    EXPECT_EQ(free_at, 1000000 + 4007 + 3 * 1145);

    // Unpaced: one write, after the injected delay, not before the line is free.
    a.delay_ms = 30;
    writes.clear();
    // The delay counts from the later of the two times: 9000, when the line is free, plus 30000.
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
    // Seven bytes split into three and four. Unpaced bytes take no time of their own, so the line
    // is free with the second write.
    EXPECT_EQ(mbsim::Schedule(a, mbsim::Timing{}, 1000, 0, writes), 301000);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].due_us, 1000);
    EXPECT_EQ(ToHex(writes[0].bytes), "01 03 02");
    EXPECT_EQ(writes[1].due_us, 301000);
    EXPECT_EQ(ToHex(writes[1].bytes), "12 34 B5 33");
}

// A repeated answer: unpaced and at once, both frames in one write; later, or
// on a paced line after a frame gap, a frame of its own.
TEST(Pacing, ARepeatedAnswerFollowsItsFrame)
{
    mbsim::Answer a;
    a.bytes = Hex("01 03 02");
    // Zero already asks for a repeat, at once. The answers of the test above leave this field
    // alone and go out a single time.
    a.repeat_ms = 0;
    std::vector<mbsim::TimedWrite> writes;
    EXPECT_EQ(mbsim::Schedule(a, mbsim::Timing{}, 1000, 0, writes), 1000);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(ToHex(writes[0].bytes), "01 03 02 01 03 02");

    a.repeat_ms = 30;
    writes.clear();
    // The repeat comes 30 ms after the first write: 1000 + 30000.
    EXPECT_EQ(mbsim::Schedule(a, mbsim::Timing{}, 1000, 0, writes), 31000);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[1].due_us, 31000);
    EXPECT_EQ(ToHex(writes[1].bytes), "01 03 02");
    EXPECT_FALSE(writes[1].continues) << "a frame of its own";

    // 9600 baud, 11-bit characters: 1145 us each, 4007 us of frame gap.
    const mbsim::Timing t{true, 9600, 11};
    a.repeat_ms = 0;
    writes.clear();
    const int64_t free_at = mbsim::Schedule(a, t, 0, 0, writes);
    ASSERT_EQ(writes.size(), 6u);
    // The first frame ends at 4007 + 3435 = 7442. The repeat needs a frame gap of its own and
    // starts at 11449, or a master would take both for one frame.
    const int64_t first_end = 4007 + 3 * 1145;
    EXPECT_EQ(writes[3].due_us, first_end + 4007);
    EXPECT_EQ(free_at, first_end + 4007 + 3 * 1145);
    // False marks the first byte of each frame, where something else may still go out before it.
    const bool continues[] = {false, true, true, false, true, true};
    for (size_t i = 0; i < writes.size(); ++i)
        EXPECT_EQ(writes[i].continues, continues[i]) << "nothing may come between the bytes of a frame: " << i;
}

TEST(Options, ChatterAndUdcEcho)
{
    // Zero means no chatter, and it is reached only by leaving the option out, since an explicit 0
    // is refused below.
    EXPECT_EQ(Parse({}).chatter_ms, 0);
    const mbsim::Options o = Parse({"--chatter", "40"});
    EXPECT_EQ(o.chatter_ms, 40);
    EXPECT_EQ(o.chatter_byte, 0x00) << "station 0 never answers: no station sends it";
    EXPECT_EQ(Parse({"--chatter", "25:0xFF"}).chatter_byte, 0xFF);
    EXPECT_NE(ErrorOf({"--chatter", "0"}).find("out of range"), std::string::npos);
    EXPECT_NE(ErrorOf({"--chatter", "40:256"}).find("--chatter byte"), std::string::npos);
    EXPECT_NE(ErrorOf({"--chatter"}).find("needs a value"), std::string::npos);

    mbsim::Bus bus;
    // Station 2 has bytes first and echo second; the bus named fixed below has them the other way
    // round, so neither kind wins by itself.
    mbsim::BuildBus(Parse({"--station", "1-2", "--udc", "1:echo", "--udc", "2:AB", "--udc", "2:echo"}), bus);
    EXPECT_TRUE(bus.Find(1)->udc_echo);
    EXPECT_TRUE(bus.Find(2)->udc_echo) << "the last --udc of a station counts";
    mbsim::Bus fixed;
    mbsim::BuildBus(Parse({"--udc", "1:echo", "--udc", "1:AB"}), fixed);
    EXPECT_FALSE(fixed.Find(1)->udc_echo);
    EXPECT_EQ(*fixed.Find(1)->udc_payload, Bytes{0xAB});
}

TEST(Pacing, HalfDuplexLineCountsTheRequestAndTheSilenceBeforeIt)
{
    // Counting the request's time makes sense only on a paced line, so this option switches pacing
    // on as well.
    const mbsim::Options o = Parse({"--half-duplex"});
    EXPECT_TRUE(o.pace);
    EXPECT_TRUE(o.half_duplex);

    mbsim::Timing t{true, 9600, 11, true}; // 1145 us per character, 4007 us gap
    // An 8-byte request read at 1 s on an idle line ends 8 characters later;
    // read right after an answer, it starts a gap after that answer.
    EXPECT_EQ(mbsim::RequestEnd(t, 8, 1000000, 0), 1000000 + 8 * 1145);
    // The request cannot start before 1004007, a gap after the line became free, and its 8
    // characters then end at 1013167.
    EXPECT_EQ(mbsim::RequestEnd(t, 8, 1000000, 1000000), 1000000 + 4007 + 8 * 1145);
    // Without half duplex the time of reading is taken as the end of the request.
    EXPECT_EQ(mbsim::RequestEnd(mbsim::Timing{true, 9600, 11}, 8, 1000000, 1000000), 1000000);

    // The answer starts a gap after the request; each byte is written when its
    // character is complete, and the line is free with the last one.
    mbsim::Answer a;
    a.bytes = Hex("01 03 02");
    std::vector<mbsim::TimedWrite> writes;
    // The end of the 8-byte request above: 1000000 + 8 * 1145. It serves both as now and as the
    // time the line is free.
    const int64_t end = 1009160;
    const int64_t free_at = mbsim::Schedule(a, t, end, end, writes);
    ASSERT_EQ(writes.size(), 3u);
    // The first byte is due at 1009160 + 4007 + 1145 = 1014312, one character later than on a line
    // that is paced but not half duplex.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(writes[i].due_us, end + 4007 + (i + 1) * 1145) << i;
    // The last write already stands at the end of its character, so no further character time is
    // added.
    EXPECT_EQ(free_at, writes[2].due_us);
}

} // namespace
} // namespace mbsim_test
