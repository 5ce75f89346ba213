/*
 * Builds readings, counters and status reports by hand and compares the text and JSON made from
 * them with literal strings. Sample gives a plain good or failed reading; Skipped and Failed turn
 * its failed form into calls that carry a reason, and the tests then change single fields. No
 * driver or device takes part, so each expected figure follows from a field set here. Times differ
 * from run to run, so WithoutTime cuts them out before a whole JSON line is compared, and the last
 * test checks the form of the time by itself.
 */
#include "report/output.h"

#include <gtest/gtest.h>

#include <regex>

namespace mbhost {
namespace {

// Each line's local time aside: the lines checked whole without it.
std::string WithoutTime(const std::string& line)
{
    // The pattern takes the comma after the value too, so that
    // {"type":"error","time":"...","message": closes up to {"type":"error","message": with no gap.
    // Each match is removed, not just the first.
    return std::regex_replace(line, std::regex("\"time\":\"[^\"]*\","), "");
}

Reading Sample(bool ok)
{
    Reading r;
    r.link = "bus";
    // The quotes inside the label make the expected JSON lines test escaping as well.
    r.label = "level \"A\"";
    r.tag = "1@4:100";
    r.station = 1;
    r.ok = ok;
    if (ok) {
        r.values = {12, 65535};
    }
    // The status counts as read even when the reading itself failed, so the failed sample still
    // has a lamp and a fault to print, both 1.
    r.status.ok = true;
    r.status.station = 1;
    r.status.lamp = ok ? 0 : 1;
    r.status.fault = ok ? 0 : 1;
    // The failed sample's 300.04 is there for the rounding: one decimal is printed, so it must
    // come out as 300.0.
    r.responseMs = ok ? 4.2 : 300.04;
    return r;
}

TEST(Output, JsonReadingHasItsFieldsOnOneLine)
{
    EXPECT_EQ(WithoutTime(ReadingJson(Sample(true))),
              "{\"type\":\"read\",\"link\":\"bus\",\"name\":\"level \\\"A\\\"\",\"tag\":\"1@4:100\",\"station\":1,"
              "\"ok\":true,\"values\":[12,65535],\"response_ms\":4.2,\"lamp\":0,\"fault\":0}\n");
    // A failed reading prints null for its values, not an empty array, so a consumer can't take it
    // for an answer without registers. The time it took is still given.
    EXPECT_EQ(WithoutTime(ReadingJson(Sample(false))),
              "{\"type\":\"read\",\"link\":\"bus\",\"name\":\"level \\\"A\\\"\",\"tag\":\"1@4:100\",\"station\":1,"
              "\"ok\":false,\"values\":null,\"response_ms\":300.0,\"lamp\":1,\"fault\":1}\n");
    // Hex and binary values are numbers, with their text beside them.
    Reading hex = Sample(true);
    hex.format.format = ValueFormat::Hex;
    EXPECT_NE(ReadingJson(hex).find("\"format\":\"hex\",\"values\":[12,65535],\"text\":[\"0x000C\",\"0xFFFF\"]"),
              std::string::npos)
        << ReadingJson(hex);
}

TEST(Output, JsonPollCycleIsOneLineListingEveryTag)
{
    // Eight different counter values, so two counters swapped in the output would show. The flag
    // before them says that they could be read.
    LinkCounters counters{"bus", true, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(WithoutTime(PollJson(3, {Sample(true)}, {counters})),
              "{\"type\":\"cycle\",\"cycle\":3,\"tags\":[{\"type\":\"read\",\"link\":\"bus\",\"name\":\"level "
              "\\\"A\\\"\",\"tag\":\"1@4:100\",\"station\":1,\"ok\":true,\"values\":[12,65535],\"response_ms\":4.2,"
              "\"lamp\":0,\"fault\":0}],\"counters\":{\"bus\":{\"TxCount\":1,\"WriteFail\":2,\"NoEcho\":3,"
              "\"NoAnswer\":4,\"ShortAnswer\":5,\"BadAnswer\":6,\"LastAnswerMs\":7,"
              "\"EchoReadFail\":8}}}\n");
    // With the flag false the link keeps its key, but its counters are null rather than eight
    // zeros.
    std::string two = PollJson(4, {Sample(true), Sample(false)}, {LinkCounters{"bus", false, {}}});
    EXPECT_NE(two.find("\"counters\":{\"bus\":null}"), std::string::npos) << two;
    EXPECT_NE(two.find("\"fault\":0},{\"type\":\"read\""), std::string::npos) << two;
    // The first line end found is also the last character, which proves that two tags still make
    // one line.
    EXPECT_EQ(two.find('\n'), two.size() - 1);
}

TEST(Output, JsonStatusNamesTheCounters)
{
    StatusReport report;
    report.link = "bus";
    StationStatus s;
    s.station = 7;
    s.ok = true;
    s.lamp = 1;
    s.fault = 1;
    report.stations.push_back(s);
    report.countersOk = true;
    report.counters = {9, 0, 1, 2, 3, 4, 25, 0};
    EXPECT_EQ(WithoutTime(StatusJson(report)),
              "{\"type\":\"status\",\"link\":\"bus\",\"stations\":[{\"station\":7,\"ok\":true,\"lamp\":1,\"fault\":1}],"
              "\"counters\":{\"TxCount\":9,\"WriteFail\":0,\"NoEcho\":1,\"NoAnswer\":2,"
              "\"ShortAnswer\":3,\"BadAnswer\":4,\"LastAnswerMs\":25,\"EchoReadFail\":0}}\n");
    // The figures set above are still in the report: the flag alone turns them into null.
    report.countersOk = false;
    EXPECT_NE(StatusJson(report).find("\"counters\":null}"), std::string::npos);
}

// The stations' own counters beside their lamps: a table in text, four more
// keys of each station in JSON, null where they could not be read.
TEST(Output, StatusShowsEachStationsCounters)
{
    StatusReport report;
    report.link = "bus";
    for (uint8_t station : {3, 7}) {
        StationStatus s;
        s.station = station;
        s.ok = true;
        report.stations.push_back(s);
    }
    StationStats three;
    three.station = 3;
    three.ok = true;
    three.tx = 12;
    three.fail = 2;
    three.lastMs = 40;
    three.bitWrite = BITWR_FELL_BACK;
    // Just the station number is set here. Its ok flag keeps its default, which must print as
    // "read failed" in the table and as four nulls in JSON.
    StationStats seven;
    seven.station = 7;
    report.stationStats = {three, seven};
    report.countersOk = true;
    // The link's own counters follow the station tables, so the text is cut where their first
    // name, TxCount, appears. A lamp of 0 shows as a dash here but stays 0 in the JSON below.
    EXPECT_EQ(StatusText(report).substr(0, StatusText(report).find("TxCount")),
              "STATION  LAMP  FAULT\n"
              "3        -     0\n"
              "7        -     0\n"
              "STATION  StTx   StFail StLastMs BitWr\n"
              "3        12     2      40       3 (fell back)\n"
              "7        read failed\n");
    const std::string json = StatusJson(report);
    EXPECT_NE(json.find("{\"station\":3,\"ok\":true,\"lamp\":0,\"fault\":0,\"StTx\":12,\"StFail\":2,"
                        "\"StLastMs\":40,\"BitWr\":3}"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("\"fault\":0,\"StTx\":null,\"StFail\":null,\"StLastMs\":null,\"BitWr\":null}"),
              std::string::npos)
        << json;
}

TEST(Output, JsonWriteAndUserCommand)
{
    // The write line is shorter than the read line for the same sample: it has no name, response
    // time, lamp or fault.
    Reading w = Sample(true);
    EXPECT_EQ(WithoutTime(WriteJson(w)), "{\"type\":\"write\",\"link\":\"bus\",\"tag\":\"1@4:100\",\"station\":1,"
                                         "\"ok\":true,\"values\":[12,65535]}\n");
    EXPECT_EQ(WithoutTime(UserCommandJson(9, true, {0xAA, 0x01})),
              "{\"type\":\"udc\",\"station\":9,\"ok\":true,\"answer\":[170,1]}\n");
    EXPECT_EQ(WithoutTime(UserCommandJson(9, false, {})),
              "{\"type\":\"udc\",\"station\":9,\"ok\":false,\"answer\":null}\n");
    // The third field is the hint. It is empty, so no hint key may appear, while the kind and the
    // reason each get one.
    Diagnosis why{"no_answer", "no answer within 300 ms", ""};
    EXPECT_EQ(WithoutTime(UserCommandJson(9, false, {}, why)),
              "{\"type\":\"udc\",\"station\":9,\"ok\":false,\"answer\":null,\"failure\":\"no_answer\",\"reason\":"
              "\"no answer within 300 ms\"}\n");
    EXPECT_EQ(UserCommandText(9, false, {}, why), "udc station 9: failed: no answer within 300 ms\n");
}

// A write echoes every register it sends: a string's too, and a broadcast
// says that no station answers it.
TEST(Output, AWriteEchoesEveryRegisterItSends)
{
    Reading text = Sample(true);
    text.tag = "4:60";
    text.format.format = ValueFormat::String;
    text.values = {0x4845, 0x4C4C, 0x4F00}; // "HELLO", its last low byte the NUL that pads it
    // Two characters to a register, the high byte first: 0x48 0x45 is "HE". The padding NUL is
    // left out of the quoted string but stays in the echoed register 0x4F00, which is 20224 in the
    // JSON.
    EXPECT_EQ(WriteText(text), "4:60 <- \"HELLO\" (3 registers: 0x4845 0x4C4C 0x4F00): ok\n");
    EXPECT_NE(WriteJson(text).find("\"format\":\"string\",\"values\":[\"HELLO\"],\"registers\":[18501,19532,20224]"),
              std::string::npos)
        << WriteJson(text);
    Reading real = Sample(true);
    real.format.format = ValueFormat::Float;
    // The first register is the high word: 0x41AC0000 is 1.34375 times 16, or 21.5. One value
    // takes two registers, so the JSON lists both beside it.
    real.values = {0x41AC, 0x0000};
    EXPECT_NE(WriteJson(real).find("\"values\":[21.5],\"registers\":[16812,0]"), std::string::npos) << WriteJson(real);
    Reading broadcast = Sample(true);
    broadcast.tag = "4:0";
    broadcast.station = 0;
    broadcast.values = {77};
    broadcast.broadcast = true;
    EXPECT_EQ(WriteText(broadcast), "4:0 <- 77: sent to station 0, the broadcast; no station answers one\n");
    // A plain unsigned value is its own register, so no registers key is added. Here ok is true
    // although no station confirms a broadcast.
    EXPECT_EQ(WithoutTime(WriteJson(broadcast)), "{\"type\":\"write\",\"link\":\"bus\",\"tag\":\"4:0\",\"station\":0,"
                                                 "\"ok\":true,\"values\":[77],\"broadcast\":true}\n");
}

// JSON numbers are doubles to most readers: a 64-bit value's digits are in its text.
TEST(Output, SixtyFourBitValuesCarryTheirText)
{
    Reading r = Sample(true);
    r.format.format = ValueFormat::U64;
    // All 64 bits set is 18446744073709551615, which a double would round up to ...616; the text
    // keeps the last digit.
    r.values = {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    EXPECT_NE(ReadingJson(r).find("\"values\":[18446744073709551615],\"text\":[\"18446744073709551615\"]"),
              std::string::npos)
        << ReadingJson(r);
    r.format.format = ValueFormat::S64;
    // The first register is the most significant: 0x8000000000000001 is the lowest signed value
    // plus one. Read in the reverse word order it would be a positive number, so this also pins
    // the order.
    r.values = {0x8000, 0, 0, 1};
    EXPECT_NE(ReadingJson(r).find("\"text\":[\"-9223372036854775807\"]"), std::string::npos) << ReadingJson(r);
}

TEST(Output, JsonEscapesControlsAndReplacesBytesThatAreNotUtf8)
{
    Reading r = Sample(true);
    r.label = "a\"b\\c\n\x01";
    r.tag = "\xFF@4:0"; // a stray byte must not stop the output
    std::string line = ReadingJson(r);
    EXPECT_NE(line.find("\"name\":\"a\\\"b\\\\c\\n\\u0001\""), std::string::npos) << line;
    // 0xFF can't occur in UTF-8, so it is replaced by U+FFFD, whose three bytes are EF BF BD. The
    // rest of the tag is kept.
    EXPECT_NE(line.find("\"tag\":\"\xEF\xBF\xBD@4:0\""), std::string::npos) << line;
    EXPECT_EQ(WithoutTime(DriverOutputJson("eth", "[155] [TCP_OneConnect_NoBlock] \"x\"")),
              "{\"type\":\"event\",\"link\":\"eth\",\"event\":\"driver output\",\"text\":\"[155] "
              "[TCP_OneConnect_NoBlock] \\\"x\\\"\"}\n");
}

// A call that is not a reading: skipped by the driver, or failed with a reason.
Reading Skipped(bool stale)
{
    Reading r = Sample(false);
    // With the label equal to the tag, the text names the tag once instead of printing a label
    // with the tag in brackets after it.
    r.label = r.tag;
    r.skipped = "back-off";
    r.stale = stale;
    // Old values and their age are filled in even when stale is false, so the tests show that the
    // flag decides whether they are printed.
    r.staleValues = {7, 8};
    r.staleMs = 1500;
    // A negative time means that none was measured: it prints as null in JSON and as a dash in the
    // table.
    r.responseMs = -1;
    return r;
}

Reading Failed()
{
    Reading r = Sample(false);
    r.label = r.tag;
    r.failure = Diagnosis{"exception", "exception 03 (illegal data value)", "set ReadLen to 125"};
    r.moved = {CounterStep{"ShortAnswer", 1}};
    return r;
}

TEST(Output, ASkippedReadShowsNoValueAndWhy)
{
    EXPECT_EQ(ReadingText(Skipped(false)), "1@4:100 (skipped: back-off)\n");
    EXPECT_EQ(WithoutTime(ReadingJson(Skipped(false))),
              "{\"type\":\"read\",\"link\":\"bus\",\"name\":\"1@4:100\",\"tag\":\"1@4:100\",\"station\":1,"
              "\"ok\":false,\"values\":null,\"response_ms\":null,\"skipped\":\"back-off\",\"lamp\":1,\"fault\":1}\n");
    Reading w = Skipped(false);
    // A skipped write still shows the value it would have sent, with ok false and the note that
    // nothing went out.
    w.values = {5};
    EXPECT_EQ(WriteText(w), "1@4:100 <- 5 (skipped: back-off, nothing sent)\n");
    EXPECT_NE(WriteJson(w).find("\"ok\":false,\"values\":[5],\"skipped\":\"back-off\"}"), std::string::npos);
    // In a poll the last good values stay, marked stale with their age.
    std::string table = PollTable(3, {Skipped(true), Skipped(false)}, {});
    // The age of 1500 ms is shown as 1.5 s in the table, while the JSON below keeps the
    // milliseconds.
    EXPECT_NE(table.find("7 8 (stale 1.5 s, skipped: back-off)\n"), std::string::npos) << table;
    EXPECT_NE(table.find("1      (skipped: back-off)\n"), std::string::npos) << table;
    std::string json = PollJson(3, {Skipped(true)}, {});
    EXPECT_NE(json.find("\"skipped\":\"back-off\",\"stale\":{\"values\":[7,8],\"age_ms\":1500}"), std::string::npos)
        << json;
}

TEST(Output, AFailureSaysWhyWithTheCounterAndAHint)
{
    EXPECT_EQ(ReadingText(Failed()), "1@4:100: read failed: exception 03 (illegal data value) "
                                     "(ShortAnswer +1)\n  hint: set ReadLen to 125\n");
    EXPECT_NE(ReadingJson(Failed()).find(
                  "\"values\":null,\"response_ms\":300.0,\"failure\":\"exception\",\"reason\":\"exception 03 (illegal "
                  "data value)\",\"hint\":\"set ReadLen to 125\",\"counters_moved\":{\"ShortAnswer\":1}"),
              std::string::npos)
        << ReadingJson(Failed());
    // In the table the bracket closes right after the reason: the counter step is not put inside
    // it as it is in the single reading's text.
    EXPECT_NE(PollTable(1, {Failed()}, {}).find("(failed: exception 03 (illegal data value))"), std::string::npos);
}

TEST(Output, TextReadingAndTable)
{
    EXPECT_EQ(ReadingText(Sample(true)), "level \"A\" (1@4:100) = 12 65535\n");
    Reading plain = Sample(false);
    plain.label = plain.tag;
    plain.failure = Diagnosis{"no_answer", "no answer within 300 ms", ""};
    EXPECT_EQ(ReadingText(plain), "1@4:100: read failed: no answer within 300 ms\n");
    // Just the first counter is given, 9; the others are zero-initialised, hence "WriteFail 0"
    // after it.
    std::string table = PollTable(2, {Sample(true), Sample(false)}, {LinkCounters{"bus", true, {9}}});
    EXPECT_NE(table.find("TxCount 9  WriteFail 0"), std::string::npos) << table;
    EXPECT_NE(table.find("LAMP"), std::string::npos);
    EXPECT_NE(table.find("LIT"), std::string::npos);
    EXPECT_NE(table.find("(failed: "), std::string::npos);
    EXPECT_NE(table.find("12 65535"), std::string::npos);
    // Each tag's row begins with the local time of its read and how long it took.
    EXPECT_NE(table.find("\nTIME          MS      LINK  NAME"), std::string::npos) << table;
    // The samples never set their time, so a default Reading gives the same clock text as each of
    // their rows.
    std::string time = ClockText(Reading{}.at);
    EXPECT_NE(table.find("\n" + time + "  4.2     bus   level \"A\""), std::string::npos) << table;
    EXPECT_NE(table.find("\n" + time + "  300.0   bus"), std::string::npos) << table;
    EXPECT_NE(PollTable(1, {Skipped(false)}, {}).find("\n" + time + "  -       bus"), std::string::npos);
}

TEST(Output, ErrorsAndTheDriversDebuggerLinesAsJson)
{
    // The number passed beside the message is printed as the exit key, so a consumer of the JSON
    // sees the code without waiting for the process.
    EXPECT_EQ(WithoutTime(ErrorJson("bad tag '4100'", 2)),
              "{\"type\":\"error\",\"message\":\"bad tag '4100'\",\"exit\":2}\n");
    EXPECT_EQ(WithoutTime(DriverDebugJson("bus", "ReadRegs error")),
              "{\"type\":\"event\",\"link\":\"bus\",\"event\":\"driver debug\",\"text\":\"ReadRegs error\"}\n");
    // ISO 8601 local time with milliseconds and the zone's offset.
    EXPECT_TRUE(std::regex_search(
        ErrorJson("x", 2), std::regex("^\\{\"type\":\"error\",\"time\":\"[0-9]{4}-[0-9]{2}-"
                                      "[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}[+-][0-9]{2}:[0-9]{2}\",")));
}

} // namespace
} // namespace mbhost
