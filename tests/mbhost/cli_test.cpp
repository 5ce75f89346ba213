/*
 * Pins what the command line turns into: each test feeds words to Parse and looks at the Options
 * it fills, or at the error when it refuses. Options land in two places, the run's own fields and
 * a copy in each command, and much of the checking is about which of the two an option reaches.
 * The later tests leave the parser and check the protocol names, short and full, and the 16-bit
 * values that commands take. Messages are compared by a part of their text, so a reworded error
 * can fail here.
 */
#include "command_line.h"
#include "config/cli.h"
#include "config/protocol.h"

#include <gtest/gtest.h>

namespace mbhost {
namespace {

// One line with a bit of everything: options before the commands, a value that starts with a dash,
// hex numbers and a chain of two commands.
TEST(CommandLine, OptionsMirrorTheRecordAndCommandsJoinWithPlus)
{
    Options o;
    std::string error;
    ASSERT_TRUE(Parse({"--serial",  "/dev/ttyS0", "--protocol",    "Haiwell", "--station", "7",    "--baud",   "19200",
                       "--retries", "0",          "--retry-delay", "0x10",    "--timeout", "50",   "--parity", "E",
                       "--json",    "--trace",    "write",         "4:1",     "-5",        "0x10", "+",        "status",
                       "1",         "2"},
                      o, error))
        << error;
    EXPECT_EQ(*o.link.serial, "/dev/ttyS0");
    EXPECT_EQ(*o.link.protocol, "Haiwell");
    EXPECT_EQ(*o.link.station, 7u);
    EXPECT_EQ(*o.link.baud, 19200u);
    // The link fields are optionals, so a given 0 is a value in its own right and differs from an
    // option that was left out; tcp below holds nothing.
    EXPECT_EQ(*o.link.retries, 0);
    // Option numbers may be hex as well: 0x10 is 16. The same word among a command's arguments
    // stays text, as the args check below shows.
    EXPECT_EQ(*o.link.retryDelayMs, 16u);
    EXPECT_EQ(*o.link.timeoutMs, 50);
    EXPECT_EQ(*o.link.parity, 'E');
    EXPECT_FALSE(o.link.tcp.has_value());
    EXPECT_TRUE(o.json);
    EXPECT_TRUE(o.trace);
    ASSERT_EQ(o.commands.size(), 2u);
    EXPECT_EQ(o.commands[0].name, "write");
    EXPECT_EQ(o.commands[0].args, (std::vector<std::string>{"4:1", "-5", "0x10"})); // -5 a value
    EXPECT_EQ(o.commands[1].name, "status");
    EXPECT_EQ(o.commands[1].args, (std::vector<std::string>{"1", "2"}));
}

// Before the first command an option applies to the run and every command;
// after a command, to that command alone; the run's own options may follow
// only the one command of a line.
TEST(CommandLine, AnOptionAfterACommandIsThatCommandsOnly)
{
    // The same Options goes through every Parse of this test, so the checks also show that what an
    // earlier line set does not linger in a later one.
    Options o;
    std::string error;
    ASSERT_TRUE(Parse({"--station", "2", "read", "4:100", "8", "--json", "--serial", "/dev/x", "--station=5",
                       "--format", "hex", "--columns", "4"},
                      o, error))
        << error;
    // With a single command on the line, --json and --serial reach the run although they stand
    // after it. In a chain the same placement is refused, see the cases of RefusesWhatItCannotUse.
    EXPECT_TRUE(o.json);
    EXPECT_EQ(*o.link.serial, "/dev/x");
    // Station 2 stands before the command and 5 after it; the run's link ends with 5. The second
    // is written with an equals sign, which counts the same as a separate word.
    EXPECT_EQ(*o.link.station, 5u); // the later one wins
    ASSERT_EQ(o.commands.size(), 1u);
    EXPECT_EQ(o.commands[0].args, (std::vector<std::string>{"4:100", "8"}));
    EXPECT_EQ(o.commands[0].options.display.format, ValueFormat::Hex);
    EXPECT_EQ(o.commands[0].options.display.columns, 4);
    // The command's copy carries the run-wide options too, so code that holds only the command
    // still sees json and the serial device.
    EXPECT_TRUE(o.commands[0].options.json);
    EXPECT_EQ(*o.commands[0].options.link.serial, "/dev/x");

    ASSERT_TRUE(Parse({"--format", "hex", "--serial", "/dev/x", "write", "4:50", "777", "+", "read", "4:200",
                       "--format", "float", "+", "watch", "3:1", "--cycles", "2"},
                      o, error))
        << error;
    ASSERT_EQ(o.commands.size(), 3u);
    // The leading --format hex is the default of the whole chain: the write takes it, the read
    // replaces it with float, and the watch is back at hex because the float belonged to the read
    // alone.
    EXPECT_EQ(o.commands[0].options.display.format, ValueFormat::Hex);
    EXPECT_EQ(o.commands[1].options.display.format, ValueFormat::Float);
    // Repeating is kept per command: the plain read of the chain does not repeat, the watch with
    // --cycles 2 does.
    EXPECT_FALSE(o.commands[1].options.repeat);
    EXPECT_EQ(o.commands[2].name, "watch");
    EXPECT_EQ(o.commands[2].args, (std::vector<std::string>{"3:1"}));
    EXPECT_EQ(o.commands[2].options.display.format, ValueFormat::Hex);
    EXPECT_EQ(o.commands[2].options.cycles, 2);
    EXPECT_TRUE(o.commands[2].options.repeat);
    EXPECT_EQ(*o.commands[2].options.link.serial, "/dev/x");

    // After a lone --, words that look like options are arguments, up to the
    // next +: the rest of the chain keeps its options.
    ASSERT_TRUE(Parse({"write", "4:1", "--", "-5", "--json"}, o, error)) << error;
    // The first line of this test had set json, so false here means two things: the word after the
    // lone -- was not taken as an option, and the old setting is gone.
    EXPECT_FALSE(o.json);
    EXPECT_EQ(o.commands[0].args, (std::vector<std::string>{"4:1", "-5", "--json"}));
    ASSERT_TRUE(Parse({"write", "4:1", "--", "--5", "+", "read", "4:1", "--format", "hex"}, o, error)) << error;
    ASSERT_EQ(o.commands.size(), 2u);
    EXPECT_EQ(o.commands[0].args, (std::vector<std::string>{"4:1", "--5"}));
    EXPECT_EQ(o.commands[1].args, (std::vector<std::string>{"4:1"}));
    EXPECT_EQ(o.commands[1].options.display.format, ValueFormat::Hex);
    ASSERT_TRUE(Parse({"read", "4:1", "--help", "+", "status"}, o, error)) << error;
    // --help passes after one command of a chain, where --json, --quiet or --log in that place
    // would be refused.
    EXPECT_TRUE(o.help);
    ASSERT_TRUE(
        Parse({"--quiet", "--log", "run.txt", "--log-format", "jsonl", "--format", "int64", "poll", "p"}, o, error))
        << error;
    EXPECT_TRUE(o.quiet);
    EXPECT_EQ(o.logFile, "run.txt");
    EXPECT_EQ(o.logFormat, "jsonl");
    // The word int64 on the command line selects S64; the enumerator's name is not what the user
    // types.
    EXPECT_EQ(o.commands[0].options.display.format, ValueFormat::S64);
    // Run-wide options after the only command are the run's; a project's
    // tags may take the word order with formats of their own.
    ASSERT_TRUE(Parse({"--word-order", "CDAB", "poll", "p", "--quiet", "--log", "run.csv"}, o, error)) << error;
    // Read from the command's copy, which must have taken up the run-wide options that follow it.
    EXPECT_TRUE(o.commands[0].options.quiet);
    EXPECT_EQ(o.commands[0].options.logFile, "run.csv");
    EXPECT_EQ(o.commands[0].options.display.order, WordOrder::CDAB);
    ASSERT_TRUE(Parse({"read", "4:1", "--format", "string", "--word-order", "BADC"}, o, error)) << error;
}

// The serial line's timing and the poll settings. Later lines reuse the same Options, which shows
// the defaults coming back.
TEST(CommandLine, LineAndPollOptions)
{
    Options o;
    std::string error;
    ASSERT_TRUE(Parse({"--rs485", "--rts-delay", "3,4", "--echo", "--fail-exit", "never", "--word-order", "CDAB",
                       "--format", "float", "status"},
                      o, error))
        << error;
    EXPECT_TRUE(*o.link.rs485);
    EXPECT_EQ(*o.link.rtsBeforeMs, 3);
    EXPECT_EQ(*o.link.rtsAfterMs, 4);
    EXPECT_TRUE(*o.link.echo);
    EXPECT_EQ(o.failExit, FailExit::Never);
    EXPECT_EQ(o.display.order, WordOrder::CDAB);
    EXPECT_EQ(o.display.format, ValueFormat::Float);
    EXPECT_FALSE(o.repeat);
    ASSERT_TRUE(Parse({"--rts-delay", "7", "read", "4:1"}, o, error)) << error;
    // One number sets the delay before sending and leaves the one after at 0; the pair 3,4 of the
    // first line must not leave its 4 behind.
    EXPECT_EQ(*o.link.rtsBeforeMs, 7);
    EXPECT_EQ(*o.link.rtsAfterMs, 0);
    // The first line chose never; a line without --fail-exit has to return to Last instead of
    // keeping it.
    EXPECT_EQ(o.failExit, FailExit::Last); // the default
    // Accepted without any command, as --list-protocols is, while an empty line is refused with
    // "no command".
    ASSERT_TRUE(Parse({"--version"}, o, error)) << error;
    EXPECT_TRUE(o.version);
    // A command's own: the other commands of the chain keep to the limits.
    ASSERT_TRUE(Parse({"read", "4:0", "127", "--send-oversized", "+", "read", "4:0", "126"}, o, error)) << error;
    EXPECT_TRUE(o.commands[0].options.sendOversized);
    EXPECT_FALSE(o.commands[1].options.sendOversized);
}

// Each case is a whole command line that must fail, with a part of the message that tells the user
// why.
TEST(CommandLine, RefusesWhatItCannotUse)
{
    struct Case {
        std::vector<std::string> words;
        const char* why;
    };
    // Many cases sit just past a limit: station 256 where 255 is the last, --rts-delay 1001,
    // --columns 0. Others turn on position: a + at the end or doubled, a run-wide option inside a
    // chain, an option between + and its command. In the last one --cycles must not swallow the +
    // as its value. A word order is refused when the command's format has nothing to reorder, and
    // the message names the command if the option followed it.
    const Case cases[] = {
        {{}, "no command"},
        {{"--station", "256", "read", "4:1"}, "--station must be an integer from 0 to 255"},
        {{"--baud", "fast", "read", "4:1"}, "--baud"},
        {{"--timeout", "0", "read", "4:1"}, "--timeout"},
        {{"--parity", "X", "read", "4:1"}, "--parity must be N, E or O (or none, even, odd)"},
        {{"--parity", "nonee", "read", "4:1"}, "not 'nonee'"},
        {{"--serial", "a", "--tcp", "b:1", "read", "4:1"}, "not both"},
        {{"--frob", "read"}, "unknown option"},
        {{"read", "4:1", "+"}, "'+' must stand between"},
        {{"read", "4:1", "+", "+", "status"}, "'+' must stand between"},
        {{"--serial"}, "needs a value"},
        {{"read", "4:1", "--frob"}, "unknown option"},
        {{"read", "4:1", "--station"}, "needs a value"},
        {{"--format", "quad", "read", "4:1"}, "--format must be"},
        {{"--word-order", "ABDC", "read", "4:1"}, "--word-order must be"},
        {{"--columns", "0", "read", "4:1"}, "--columns must be an integer from 1"},
        {{"--fail-exit", "first", "poll", "p"}, "--fail-exit must be"},
        {{"--rts-delay", "1,2,3", "read", "4:1"}, "--rts-delay must be"},
        {{"--rts-delay", "1001", "read", "4:1"}, "--rts-delay must be"},
        {{"--log-format", "xml", "poll", "p"}, "--log-format must be csv or jsonl, not 'xml'"},
        {{"poll", "p", "--log"}, "needs a value"},
        {{"read", "4:1", "+", "read", "4:2", "--serial", "/dev/x"}, "--serial concerns the whole run"},
        {{"read", "4:1", "--json", "+", "status"}, "--json concerns the whole run"},
        {{"read", "4:1", "+", "status", "--log", "run.csv"}, "--log concerns the whole run"},
        {{"read", "4:1", "--quiet", "+", "status"}, "--quiet concerns the whole run"},
        {{"read", "4:1", "+", "--format", "hex", "read", "4:2"}, "'--format' stands between '+' and a command"},
        {{"--word-order", "CDAB", "read", "4:1"}, "--word-order orders 32- and 64-bit values and strings"},
        {{"read", "4:1", "--format", "u32", "+", "read", "4:2", "--word-order", "CDAB"},
         "--word-order after 'read' orders 32- and 64-bit values and strings"},
        {{"--json=1", "read", "4:1"}, "takes no value"},
        {{"read", "4:1", "--cycles", "+", "status"}, "needs a value"},
    };
    for (const Case& c : cases) {
        // Options and error are new for each case, so a message left by the case before cannot
        // satisfy the search below.
        Options o;
        std::string error;
        EXPECT_FALSE(Parse(c.words, o, error)) << c.why;
        // Only a part has to match, which leaves the rest of the sentence free to change; the
        // parts in the table are fixed.
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
}

TEST(CommandLine, ParityWordsAndTheProtocolListNeedNoCommand)
{
    Options o;
    std::string error;
    // The words odd and NONE end up as the letters O and N, whatever their case, so the rest of
    // the program has one form to deal with.
    ASSERT_TRUE(Parse({"--parity", "odd", "read", "4:1"}, o, error)) << error;
    EXPECT_EQ(*o.link.parity, 'O');
    ASSERT_TRUE(Parse({"--parity", "NONE", "read", "4:1"}, o, error)) << error;
    EXPECT_EQ(*o.link.parity, 'N');
    ASSERT_TRUE(Parse({"--list-protocols"}, o, error)) << error;
    EXPECT_TRUE(o.listProtocols);
}

// Names match regardless of letter case, and some may be followed by a model, as in "HAIWELL T16"
// or the "v2" after the last one. The plain name takes no such suffix; "ModBus RTU Slave2" is
// refused in a later test.
TEST(ProtocolNames, KnownNamesAndVariantsWithAModelPass)
{
    const char* good[] = {"ModBus RTU Slave",
                          "modbus rtu slave",
                          "Haiwell",
                          "HAIWELL T16",
                          "Modicon M340",
                          "MIKOM",
                          "TianHong",
                          "ModBus RTU Slave(ETH)",
                          "ModBus RTU Slave(All Fuction OneBaseAddress)",
                          "Velto ModBus RTU Slave(All Fuction OneBaseAddress) v2"};
    for (const char* name : good) {
        std::string error;
        EXPECT_TRUE(CheckProtocol(name, error)) << name << ": " << error;
    }
    // A protocol added to the list changes this count on purpose: it also needs a short name that
    // leads back to it, which the next test checks for every entry.
    EXPECT_EQ(KnownProtocols().size(), 8u);
    EXPECT_EQ(KnownProtocols().front(), "ModBus RTU Slave");
}

// A site's short names stand for the names the driver knows; the driver is
// always given the full one.
TEST(ProtocolNames, ShortNamesStandForTheDriversNames)
{
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "ModBus RTU Slave"},
        {"onebased", "ModBus RTU Slave(All Fuction OneBaseAddress)"},
        {"OneBased", "ModBus RTU Slave(All Fuction OneBaseAddress)"},
        {"velto", "Velto ModBus RTU Slave(All Fuction OneBaseAddress)"},
        {"eth", "ModBus RTU Slave(ETH)"},
        {"mikom", "MIKOM"},
        {"Modicon M340", "Modicon M340"}, // a name of its own stays
    };
    for (const auto& [given, full] : cases) {
        std::string error;
        // The short name itself passes the check, so it can be used wherever a protocol is asked
        // for, as long as it goes through FullProtocolName before the driver sees it.
        EXPECT_TRUE(CheckProtocol(given, error)) << given << ": " << error;
        EXPECT_EQ(FullProtocolName(given), full);
    }
    // Going from full to short and back must return the same name; two protocols sharing one short
    // name would break this for one of them.
    for (const std::string& name : KnownProtocols()) {
        EXPECT_EQ(FullProtocolName(ShortProtocolName(name)), name) << "every name has its short one";
    }
    // Asked of the full name, after the short one has been resolved.
    EXPECT_TRUE(IsOneBased(FullProtocolName("onebased")));
    std::string error;
    EXPECT_FALSE(CheckProtocol("ethernet", error)) << "a short name is whole, not a prefix";
}

TEST(ProtocolNames, AnUnknownNameIsRefusedWithTheNearest)
{
    // The near misses are a lost letter, a cut name, a space too many and a suffix where none is
    // allowed. Even an empty name gets a suggestion.
    const std::pair<const char*, const char*> cases[] = {
        {"Haiwel", "Haiwell"},
        {"ModBus RTU", "ModBus RTU Slave"},
        {"ModBus RTU Slave (ETH)", "ModBus RTU Slave(ETH)"},
        {"ModBus RTU Slave2", "ModBus RTU Slave"}, // the plain name takes no suffix
        {"Tianhog", "TianHong"},
        {"", "MIKOM"},
    };
    for (const auto& [name, nearest] : cases) {
        std::string error;
        EXPECT_FALSE(CheckProtocol(name, error)) << name;
        // The closing quote and question mark are part of the search, so "ModBus RTU Slave" is not
        // satisfied by a suggestion of "ModBus RTU Slave(ETH)".
        EXPECT_NE(error.find(std::string("did you mean '") + nearest + "'?"), std::string::npos)
            << name << ": " << error;
    }
}

// A register's 16 bits may be given signed or unsigned, so the range runs from -32768 to 65535: -1
// becomes 0xFFFF and -32768 becomes 0x8000, while -32769 and 65536 are refused.
TEST(CommandLine, ValuesAreDecimalOrHexAndFitSixteenBits)
{
    struct Case {
        const char* text;
        bool ok;
        uint16_t value;
    };
    // A leading zero does not mean octal: 010 is ten, not eight. A bare 0x or a lone dash has no
    // digits and is refused, and so is 1e3.
    const Case cases[] = {{"0", true, 0},     {"65535", true, 65535}, {"-1", true, 0xFFFF}, {"-32768", true, 0x8000},
                          {"0x1F", true, 31}, {"010", true, 10},      {"65536", false, 0},  {"-32769", false, 0},
                          {"1e3", false, 0},  {"", false, 0},         {"0x", false, 0},     {"-", false, 0}};
    for (const Case& c : cases) {
        uint16_t v = 0;
        EXPECT_EQ(ParseValue(c.text, v), c.ok) << c.text;
        // For a refused text the value in the table is only a filler, and what v holds then is
        // left open.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

} // namespace
} // namespace mbhost
