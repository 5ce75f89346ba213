/*
 * Follows the scan command from its words to its output without a serial line. Parse turns option
 * lists into Options, DefaultTryMs works out how long a try may take, and RunCommand refuses
 * combinations that make no sense for a scan. The output functions get targets, settings and
 * findings filled in by hand, so their text and JSON can be compared whole. Values wrong in
 * themselves fail in Parse; words that are valid singly but do not fit together pass Parse and
 * fail in RunCommand.
 */
#include "command_line.h"
#include "commands/commands.h"
#include "config/cli.h"
#include "config/scan_options.h"
#include "report/scan_output.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace mbhost {
namespace {

TEST(ScanOptions, ListsOfStationsAndLineSettings)
{
    Options o;
    std::string error;
    // Stations are a set, so 9,1-3,2 comes out sorted with the second 2 dropped. Baud rates,
    // parities and stop bits keep the order given, and the first of each also becomes the link's
    // single setting: 2,1 makes the link's stop bits 2. A parity may be a word, and is stored as
    // its capital letter.
    ASSERT_TRUE(Parse({"scan", "--serial", "/dev/ttyUSB0", "--stations", "9,1-3,2", "--baud", "9600,19200", "--parity",
                       "N,even,O", "--stop-bits", "2,1"},
                      o, error))
        << error;
    EXPECT_EQ(o.stations, (std::vector<uint8_t>{1, 2, 3, 9})) << "in rising order, each once";
    EXPECT_EQ(o.bauds, (std::vector<uint32_t>{9600, 19200}));
    EXPECT_EQ(o.parities, (std::vector<char>{'N', 'E', 'O'}));
    EXPECT_EQ(o.stopBits, (std::vector<int32_t>{2, 1}));
    EXPECT_EQ(*o.link.stopBits, 2);
    EXPECT_EQ(*o.link.baud, 9600u) << "one setting for the other commands: the first";
    // Parsing again into the same Options replaces the list instead of adding to it; otherwise
    // 9600 would still be first.
    ASSERT_TRUE(Parse({"--baud", "19200", "read", "4:0"}, o, error)) << error;
    EXPECT_EQ(o.bauds, (std::vector<uint32_t>{19200}));
    EXPECT_EQ(*o.link.baud, 19200u);

    const std::pair<const char*, const char*> bad[] = {
        {"--stations", "0-3"}, {"--stations", "5-3"},  {"--stations", "1,,2"}, {"--stations", "256"},
        {"--baud", "9600,"},   {"--baud", "0"},        {"--parity", "N,X"},    {"--stations", "a"},
        {"--stations", "255"}, {"--stop-bits", "1,3"}, {"--stop-bits", "0"},   {"--stop-bits", "1,"},
    };
    // No line is given in these words, yet the message is about the option: a bad value is refused
    // while parsing, before the check that a scan has a line. Empty list items, as in 1,,2 or
    // 9600, with its trailing comma, are refused and not skipped.
    for (const auto& [option, value] : bad) {
        EXPECT_FALSE(Parse({"scan", option, value}, o, error)) << option << " " << value;
        EXPECT_NE(error.find(std::string(option) + " must"), std::string::npos) << error;
    }
    std::vector<uint8_t> stations;
    ASSERT_TRUE(ParseStationList("1-247", stations));
    EXPECT_EQ(stations.size(), 247u);
    EXPECT_EQ(StationListText(stations), "1-247");
    // Two neighbours are already written as a range, 7-8. The formatter takes 255 although the
    // --stations option refuses it.
    EXPECT_EQ(StationListText({1, 2, 3, 5, 7, 8, 255}), "1-3,5,7-8,255");
}

TEST(ScanOptions, ATryWaitsATurnaroundAndTheLineTimeOfItsFrames)
{
    // 100 ms, and 20 characters of 10 bits (8N1) or 11 (8E1, 8N2), rounded up.
    EXPECT_EQ(DefaultTryMs(9600, 8, 'N', 1), 100 + 21);  // 200 bits: 20.8 ms
    EXPECT_EQ(DefaultTryMs(19200, 8, 'E', 1), 100 + 12); // 220 bits: 11.5 ms
    EXPECT_EQ(DefaultTryMs(1200, 8, 'N', 2), 100 + 184); // 220 bits: 183.3 ms
    // 200 bits take 1.7 ms at this rate, rounded up to 2.
    EXPECT_EQ(DefaultTryMs(115200, 8, 'N', 1), 100 + 2);
}

// A command that a scan does not make, or a list given to another command,
// is refused before anything is opened or sent.
TEST(ScanOptions, RefusedBeforeAnythingIsSent)
{
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{"scan"}, "scan needs the line: --serial DEV"},
        {{"scan", "4:0", "--serial", "/dev/x"}, "scan takes options only, not '4:0'"},
        {{"--station", "3", "scan", "--serial", "/dev/x"}, "not --station"},
        {{"scan", "--serial", "/dev/x", "--protocol", "Haiwell"}, "leave --protocol out"},
        {{"scan", "--serial", "/dev/x", "--cycles", "2"}, "scan runs once"},
        {{"scan", "--tcp", "h:1", "--baud", "9600,19200"}, "over --tcp the device server sets the line"},
        {{"--serial", "/dev/x", "scan", "+", "status"}, "scan runs alone"},
        {{"read", "4:0", "--serial", "/dev/x", "--baud", "9600,19200"},
         "a list of --baud or --parity values is for scan; read takes one line setting"},
        {{"status", "--serial", "/dev/x", "--parity", "N,E"}, "is for scan"},
        {{"read", "4:0", "--serial", "/dev/x", "--stations", "1-3"}, "--stations is for scan"},
        {{"read", "4:0", "--serial", "/dev/x", "--stop-bits", "1,2"}, "a list of --stop-bits values is for scan"},
        {{"scan", "--tcp", "h:1", "--stop-bits", "1,2"}, "not lists of --baud, --parity or --stop-bits"},
    };
    // Parse has to accept each row, since the refusal under test is RunCommand's. It must give the
    // bad input exit code and the reason; a try to load the library first would fail on the path
    // below with another message.
    for (const auto& [words, why] : cases) {
        Options o;
        std::string error;
        ASSERT_TRUE(Parse(words, o, error)) << error;
        o.library = "/nonexistent/libmbrtu.so"; // a refusal comes before the library loads
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        EXPECT_EQ(RunCommand(o, out, err), kExitBadInput) << why;
        // The stream was just written, so it has to be repositioned before it may be read. Reading
        // one byte less than the zeroed buffer holds keeps the text terminated.
        std::rewind(err);
        char text[512] = {};
        std::fread(text, 1, sizeof text - 1, err);
        EXPECT_NE(std::string(text).find(why), std::string::npos) << text;
        std::fclose(out);
        std::fclose(err);
    }
}

TEST(ScanOutput, TextAndJsonLines)
{
    ScanTarget serial{"/dev/ttyUSB0", false, {1, 2, 3, 4, 5, 7}};
    // The fields go by position: baud, data bits, parity, stop bits, time per try in ms, stations
    // tried, then the lists found, undecoded and late, then the ms spent. The three lists have the
    // same type, so a swapped pair would compile; the settings below each fill a different one.
    // 112 ms is what DefaultTryMs gives for 19200 8E1.
    ScanSetting at{19200, 8, 'E', 1, 112, 6, {3, 7}, {}, {}, 1500, {}};
    ScanSetting wrong{9600, 8, 'N', 1, 121, 6, {}, {3, 7}, {}, 900, {}};
    ScanSetting slow{9600, 8, 'E', 1, 100, 6, {3}, {}, {5, 7}, 700, {}};
    // 3 tried of the target's 6 stations: the shortfall is what brings Ctrl-C into the text.
    ScanSetting cut{9600, 8, 'O', 1, 121, 3, {}, {}, {}, 300, {}};
    ScanFinding data{"2024-05-01T14:03:07.250+02:00", 3, ScanAnswer::Data, 0, "", 0};
    ScanFinding exception{"2024-05-01T14:03:07.400+02:00",       7, ScanAnswer::Exception, 2,
                          "exception 02 (illegal data address)", 0};
    EXPECT_EQ(ScanHeaderText(serial, {wrong, at}), "scan /dev/ttyUSB0: stations 1-5,7 at 9600 8N1, 19200 8E1\n");
    EXPECT_EQ(ScanFindingText(serial, at, data), "19200 8E1: station 3 answers\n");
    // An exception is an answer too: the station is there and refused the request. The text spells
    // the exception out, while the JSON carries its code as a number.
    EXPECT_EQ(ScanFindingText(serial, at, exception),
              "19200 8E1: station 7 answers with exception 02 (illegal data address)\n");
    EXPECT_EQ(ScanFindingJson(serial, at, data),
              "{\"type\":\"scan\",\"time\":\"2024-05-01T14:03:07.250+02:00\",\"serial\":\"/dev/ttyUSB0\",\"baud\":"
              "19200,\"parity\":\"E\",\"stop_bits\":1,\"station\":3,\"answer\":\"data\"}\n");
    EXPECT_EQ(ScanFindingJson(serial, at, exception),
              "{\"type\":\"scan\",\"time\":\"2024-05-01T14:03:07.400+02:00\",\"serial\":\"/dev/ttyUSB0\",\"baud\":"
              "19200,\"parity\":\"E\",\"stop_bits\":1,\"station\":7,\"answer\":\"exception\",\"exception\":2}\n");
    EXPECT_EQ(ScanSettingText(serial, at), "19200 8E1: 2 of 6 stations answered: 3 and 7\n");
    EXPECT_EQ(ScanSettingText(serial, wrong),
              "9600 8N1: no station answered (of 6); bytes that do not decode came "
              "back to 3 and 7: there may be stations at another baud rate or parity\n");
    EXPECT_EQ(ScanSettingText(serial, slow), "9600 8E1: 1 of 6 stations answered: 3; stations 5 and 7 answered after "
                                             "their tries' 100 ms: give --timeout more\n");
    EXPECT_EQ(ScanSettingText(serial, cut), "9600 8O1: no station answered (of 3 tried before Ctrl-C)\n");
    // Settings that found nothing are left out of this text, though the JSON summary below lists
    // them with an empty found list.
    EXPECT_EQ(ScanSummaryText(serial, {wrong, at}), "found 3 and 7 at 19200 8E1\n");
    EXPECT_EQ(ScanSummaryText(serial, {wrong}), "found no station\n");
    EXPECT_EQ(
        ScanSummaryJson(serial, {wrong, at}, "2024-05-01T14:03:09.000+02:00"),
        "{\"type\":\"summary\",\"time\":\"2024-05-01T14:03:09.000+02:00\",\"command\":\"scan\",\"serial\":"
        "\"/dev/ttyUSB0\",\"stations\":6,\"settings\":[{\"baud\":9600,\"data_bits\":8,\"parity\":\"N\","
        "\"stop_bits\":1,\"timeout_ms\":121,\"tried\":6,\"found\":[],\"undecoded\":[3,7],\"late\":[],\"ms\":900},{"
        "\"baud\":19200,"
        "\"data_bits\":8,\"parity\":\"E\",\"stop_bits\":1,\"timeout_ms\":112,\"tried\":6,\"found\":[3,7],\"undecoded\":"
        "[],"
        "\"late\":[],\"ms\":1500}],\"found\":[{\"station\":3,\"baud\":19200,\"parity\":\"E\",\"stop_bits\":1},{"
        "\"station\":7,\"baud\":"
        "19200,\"parity\":\"E\",\"stop_bits\":1}],\"interrupted\":false}\n");
    // Two stop bits, as a line without parity is often set.
    ScanSetting twoStop{9600, 8, 'N', 2, 123, 6, {5}, {}, {}, 800, {}};
    EXPECT_EQ(ScanHeaderText(serial, {wrong, twoStop}), "scan /dev/ttyUSB0: stations 1-5,7 at 9600 8N1, 9600 8N2\n");
    EXPECT_EQ(ScanSummaryText(serial, {wrong, twoStop}), "found 5 at 9600 8N2\n");

    // With true for TCP the line settings are not the scan's to choose, so the 9600 8N1 in the
    // setting must not show. The address takes their place in the texts, and the JSON has the key
    // tcp instead of serial, without baud, parity and stop_bits.
    ScanTarget tcp{"10.0.0.5:4001", true, {1, 2}};
    ScanSetting server{9600, 8, 'N', 1, 121, 2, {2}, {}, {}, 200, {}};
    EXPECT_EQ(ScanHeaderText(tcp, {server}), "scan 10.0.0.5:4001: stations 1-2 (the device server sets the line)\n");
    EXPECT_EQ(ScanFindingText(tcp, server, ScanFinding{"t", 2, ScanAnswer::Data, 0, "", 0}),
              "10.0.0.5:4001: station 2 answers\n");
    EXPECT_EQ(ScanFindingJson(tcp, server, ScanFinding{"t", 2, ScanAnswer::Data, 0, "", 0}),
              "{\"type\":\"scan\",\"time\":\"t\",\"tcp\":\"10.0.0.5:4001\",\"station\":2,\"answer\":\"data\"}\n");
    EXPECT_EQ(ScanSummaryText(tcp, {server}), "found 2 at 10.0.0.5:4001\n");
}

} // namespace
} // namespace mbhost
