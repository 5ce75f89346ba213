// The commands mbsim takes while it runs, and the line settings --strict-line
// compares.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "control_commands.h"
#include "line_settings.h"
#include "options.h"
#include "wire.h"

namespace mbsim_test {
namespace {

// Goes straight to the bus, with no line and no clock: a delay in the outcome is not waited for.
// An empty text means that nothing is sent; with several frames the last one is returned.
std::string Answer(mbsim::Bus& bus, const Bytes& request)
{
    const mbsim::Outcome out = bus.Handle(request);
    return out.send.empty() ? "" : ToHex(out.send.back().bytes);
}

TEST(Control, ChangesTheBusBetweenFrames)
{
    mbsim::Bus bus;
    const char* args[] = {"mbsim", "--station", "1-2"};
    mbsim::BuildBus(mbsim::ParseCommandLine(3, args), bus);
    const Bytes read = Framed("01 03 00 00 00 02");
    EXPECT_EQ(mbsim::RunControl(bus, "set 1:hr:0=float:21.5", 1), "ok\n");
    // 21.5 as a 32-bit float is 41 AC 00 00, stored high word first: register 0 holds 0x41AC =
    // 16812 and register 1 holds 0, as "get" shows next.
    EXPECT_EQ(Answer(bus, read), ToHex(Framed("01 03 04 41 AC 00 00")));
    EXPECT_EQ(mbsim::RunControl(bus, "get 1:hr:0:2", 1), "1:hr:0 = 16812 0\nok\n");
    EXPECT_EQ(mbsim::RunControl(bus, "get 1-2:hr:1", 1), "1:hr:1 = 0\n2:hr:1 = 0\nok\n");

    EXPECT_EQ(mbsim::RunControl(bus, "fault 1:exception:2", 1), "ok\n");
    EXPECT_EQ(mbsim::RunControl(bus, "fault 1:delay:20", 1), "ok\n");
    // With both faults set the refusal is what the master sees. Clearing by kind then removes that
    // rule alone, and the values set before are still there.
    EXPECT_EQ(Answer(bus, read), ToHex(Framed("01 83 02")));
    EXPECT_EQ(mbsim::RunControl(bus, "clear 1:exception", 1), "ok\n");
    EXPECT_EQ(bus.Find(1)->faults.size(), 1u) << "the delay stays";
    EXPECT_EQ(Answer(bus, read), ToHex(Framed("01 03 04 41 AC 00 00")));
    EXPECT_EQ(mbsim::RunControl(bus, "clear 1", 1), "ok\n");
    EXPECT_TRUE(bus.Find(1)->faults.empty());

    EXPECT_EQ(mbsim::RunControl(bus, "off 1", 1), "ok\n");
    EXPECT_EQ(Answer(bus, read), "") << "off: no answer";
    EXPECT_EQ(mbsim::RunControl(bus, "on 1", 1), "ok\n");
    EXPECT_EQ(Answer(bus, read), ToHex(Framed("01 03 04 41 AC 00 00")));

    EXPECT_EQ(mbsim::RunControl(bus, "ramp 2:hr:0:10@poll", 1), "ok\n");
    // The ramp moves with the poll itself, so the first read after the command already gives 10.
    EXPECT_EQ(Answer(bus, Framed("02 03 00 00 00 01")), ToHex(Framed("02 03 02 00 0A")));
    EXPECT_EQ(mbsim::RunControl(bus, "fault 2:bad-crc@3", 1), "ok\n");
    const std::string state = mbsim::RunControl(bus, "dump", 1);
    // The values come before the faults and ramps. The ramp's register is listed with the 10 its
    // poll left, and station 1 has no fault line since its faults were cleared.
    EXPECT_NE(
        state.find("\nstation 1-2\nset 1:hr:0=16812,0\nset 2:hr:0=10\nfault 2:bad-crc@3\nramp 2:hr:0:10@poll\nok\n"),
        std::string::npos)
        << state;
    EXPECT_EQ(mbsim::RunControl(bus, "still 2", 1), "ok\n");
    EXPECT_TRUE(bus.Live().empty());
    const std::string stats = mbsim::RunControl(bus, "stats", 1);
    // Station 1 saw five reads and answered four, one of them with an exception. Three count as
    // faulted: the exception, the delayed answer and the read while it was off.
    EXPECT_NE(stats.find("\n      1         5         4          1        3          0          0  queue        0\n"),
              std::string::npos)
        << stats;
    EXPECT_NE(mbsim::RunControl(bus, "help", 1).find("\noff ID "), std::string::npos);
}

// A fault switched on while the bus runs names its request by what it is,
// counted from the moment it was added; the station model is switched too.
TEST(Control, PickedFaultsAndTheStationModel)
{
    mbsim::Bus bus;
    bus.Add(1);
    const Bytes at200 = Framed("01 03 00 C8 00 01"), at0 = Framed("01 03 00 00 00 01");
    // These three would match the rule below and must not count for it, as it does not exist yet.
    for (int n = 0; n < 3; ++n)
        bus.Handle(at200);
    EXPECT_EQ(mbsim::RunControl(bus, "fault 1:delay:650:fn=3:addr=200:only=2", 1), "ok\n");
    // "only=2" counts matching requests: the first read of 200 is number 1, the read of 0 is not
    // counted, and the next read of 200 is number 2 and gets the 650 ms. The fourth is past it.
    const int expected[] = {0, 0, 650, 0};
    const Bytes* sent[] = {&at200, &at0, &at200, &at200};
    for (int n = 0; n < 4; ++n)
        EXPECT_EQ(bus.Handle(*sent[n]).send.at(0).delay_ms, expected[n]) << "request " << n + 1 << " after the command";
    EXPECT_EQ(mbsim::RunControl(bus, "busy 1:drop", 1), "ok\n");
    EXPECT_EQ(bus.Find(1)->busy, mbsim::Busy::Drop);
    EXPECT_NE(mbsim::RunControl(bus, "stats", 1).find("  drop "), std::string::npos);
    EXPECT_EQ(mbsim::RunControl(bus, "busy 1:queue", 1), "ok\n");
    EXPECT_EQ(bus.Find(1)->busy, mbsim::Busy::Queue);
    EXPECT_EQ(mbsim::RunControl(bus, "busy 1:later", 1),
              "error: unknown station model 'later' while busy (use queue or drop)\n");
    // The rule is still listed in full after its one request has gone by.
    EXPECT_NE(mbsim::RunControl(bus, "dump", 1).find("\nfault 1:delay:650:fn=3:addr=200:only=2\n"), std::string::npos);
}

TEST(Control, RefusesWhatItCannotDoWithAReason)
{
    mbsim::Bus bus;
    bus.Add(1);
    struct Case {
        const char* line;
        const char* answer;
    };
    // The expected text is looked for inside the answer, so it can be a part of it. Asking for 2
    // registers from 65535 is refused with the range 1-1, since the last address leaves room for
    // one.
    const Case cases[] = {
        {"", "error: an empty line"},
        {"frob 1", "error: unknown command 'frob' (try help)"},
        {"set", "error: set needs ID:AREA:ADDR=[TYPE:]V[,V...]"},
        {"dump now", "error: dump takes no argument"},
        {"get 1:hr:0 1:hr:1", "error: get takes one argument, ID:AREA:ADDR[:COUNT]"},
        {"set 3:hr:0=1", "error: set '3:hr:0=1': station 3 is not on the bus"},
        {"set 1:hr:0=float:x", "error: set float value: 'x' is not a number"},
        {"get 1:hr:65535:2", "error: get count: 2 is out of range 1-1"},
        {"fault 1:sometimes", "error: unknown fault kind 'sometimes'"},
        {"clear 1:sometimes", "error: clear '1:sometimes': unknown fault kind 'sometimes'"},
        {"off 4", "error: off 4: station 4 is not on the bus\n"},
        {"ramp 1:hr:5-2", "error: ramp '1:hr:5-2': the range runs backwards"},
    };
    for (const Case& c : cases) {
        const std::string answer = mbsim::RunControl(bus, c.line, 1);
        EXPECT_EQ(answer.rfind("error: ", 0), 0u) << c.line << ": " << answer;
        EXPECT_NE(answer.find(c.answer), std::string::npos) << c.line << ": " << answer;
        // The first newline is also the last character, so the answer has exactly one line. A
        // client that reads up to the end of an "error: " line relies on this.
        EXPECT_EQ(answer.find('\n'), answer.size() - 1) << "one line: " << answer;
        EXPECT_EQ(answer.find("--"), std::string::npos) << "a command, not an option, is named: " << answer;
    }
    EXPECT_TRUE(bus.Find(1)->faults.empty()) << "nothing changed";
}

TEST(LineSettings, BytesDecodeOnlyAtTheBussSettings)
{
    using mbsim::LineSettings;
    const LineSettings bus{19200, 'O', 1};
    struct Case {
        LineSettings sent;
        bool decodes;
    };
    // 19584 is 19200 * 1.02, just inside the tolerance; 19600 is about 2.08 % off and outside.
    // Unknown parity, '-', does not pass for odd.
    const Case cases[] = {
        {{19200, 'O', 1}, true},  {{19584, 'O', 1}, true}, // 2 % off, as a UART samples
        {{19600, 'O', 1}, false}, {{9600, 'O', 1}, false}, {{19200, '-', 1}, false}, {{19200, 'O', 2}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mbsim::Decodes(c.sent, bus), c.decodes) << mbsim::LineText(c.sent);
    // A pty tells neither even parity nor none: both decode at N and at E.
    EXPECT_TRUE(mbsim::Decodes({9600, '-', 1}, {9600, 'N', 1}));
    EXPECT_TRUE(mbsim::Decodes({9600, '-', 1}, {9600, 'E', 1}));
    EXPECT_EQ(mbsim::LineText(bus), "19200 8O1");
    // Where the parity is unknown, the text names both possible settings.
    EXPECT_EQ(mbsim::LineText({9600, '-', 2}), "9600 8N2/8E2");
}

TEST(LineSettings, AsTheMasterSetThemOnAPty)
{
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // A second descriptor on the same side of the pty: what is set through it has to be seen
    // through the first, as when the master is another process. O_NOCTTY keeps the pty from
    // becoming the test's controlling terminal.
    const int far = open(ttyname(slave), O_RDWR | O_NOCTTY); // the master's own descriptor
    ASSERT_GE(far, 0);
    termios t{};
    tcgetattr(far, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, B19200);
    cfsetospeed(&t, B19200);
    t.c_cflag |= PARENB | PARODD | CSTOPB;
    ASSERT_EQ(tcsetattr(far, TCSANOW, &t), 0);
    mbsim::LineSettings seen;
    ASSERT_TRUE(mbsim::ReadPtySettings(slave, seen));
    EXPECT_EQ(seen.baud, 19200);
    EXPECT_EQ(seen.parity, 'O');
    EXPECT_EQ(seen.stop_bits, 2);
    // PARENB stays set in the structure, yet the reading below gives "N or E": on a pty just the
    // odd flag tells parity.
    t.c_cflag &= ~static_cast<tcflag_t>(PARODD | CSTOPB);
    cfsetospeed(&t, B9600);
    ASSERT_EQ(tcsetattr(far, TCSANOW, &t), 0);
    ASSERT_TRUE(mbsim::ReadPtySettings(slave, seen));
    EXPECT_EQ(mbsim::LineText(seen), "9600 8N1/8E1") << "the kernel keeps no parity switch on a pty";
    // Opens well but is not a terminal, so there are no settings to read and the call must report
    // failure.
    const int not_a_tty = open("/dev/null", O_RDONLY);
    EXPECT_FALSE(mbsim::ReadPtySettings(not_a_tty, seen));
    close(not_a_tty);
    close(far);
    close(slave);
    close(master);
}

} // namespace
} // namespace mbsim_test
