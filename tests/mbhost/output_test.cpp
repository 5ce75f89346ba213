#include "output.h"

#include <gtest/gtest.h>

namespace mbhost {
namespace {

Reading Sample(bool ok)
{
    Reading r;
    r.link = "bus";
    r.label = "level \"A\"";
    r.tag = "1@4:100";
    r.station = 1;
    r.ok = ok;
    if (ok) {
        r.values = {12, 65535};
    }
    r.status.ok = true;
    r.status.station = 1;
    r.status.lamp = ok ? 0 : 1;
    r.status.fault = ok ? 0 : 1;
    return r;
}

TEST(Output, JsonReadingHasItsFieldsOnOneLine)
{
    EXPECT_EQ(ReadingJson(Sample(true)),
              "{\"link\":\"bus\",\"name\":\"level \\\"A\\\"\",\"tag\":\"1@4:100\",\"station\":1,"
              "\"ok\":true,\"values\":[12,65535],\"lamp\":0,\"fault\":0}\n");
    EXPECT_EQ(ReadingJson(Sample(false)),
              "{\"link\":\"bus\",\"name\":\"level \\\"A\\\"\",\"tag\":\"1@4:100\",\"station\":1,"
              "\"ok\":false,\"values\":null,\"lamp\":1,\"fault\":1}\n");
}

TEST(Output, JsonPollCycleIsOneLineListingEveryTag)
{
    LinkCounters counters{"bus", true, {1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(PollJson(3, {Sample(true)}, {counters}),
              "{\"cycle\":3,\"tags\":[{\"link\":\"bus\",\"name\":\"level \\\"A\\\"\",\"tag\":"
              "\"1@4:100\",\"station\":1,\"ok\":true,\"values\":[12,65535],\"lamp\":0,"
              "\"fault\":0}],\"counters\":{\"bus\":{\"TxCount\":1,\"WriteFail\":2,\"NoEcho\":3,"
              "\"NoAnswer\":4,\"ShortAnswer\":5,\"BadAnswer\":6,\"LastAnswerMs\":7,"
              "\"EchoReadFail\":8}}}\n");
    std::string two = PollJson(4, {Sample(true), Sample(false)}, {LinkCounters{"bus", false, {}}});
    EXPECT_NE(two.find("\"counters\":{\"bus\":null}"), std::string::npos) << two;
    EXPECT_NE(two.find("\"fault\":0},{\"link\":\"bus\""), std::string::npos) << two;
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
    EXPECT_EQ(StatusJson(report),
              "{\"link\":\"bus\",\"stations\":[{\"station\":7,\"ok\":true,\"lamp\":1,\"fault\":1}],"
              "\"counters\":{\"TxCount\":9,\"WriteFail\":0,\"NoEcho\":1,\"NoAnswer\":2,"
              "\"ShortAnswer\":3,\"BadAnswer\":4,\"LastAnswerMs\":25,\"EchoReadFail\":0}}\n");
    report.countersOk = false;
    EXPECT_NE(StatusJson(report).find("\"counters\":null}"), std::string::npos);
}

TEST(Output, JsonWriteAndUserCommand)
{
    Reading w = Sample(true);
    EXPECT_EQ(WriteJson(w), "{\"link\":\"bus\",\"tag\":\"1@4:100\",\"station\":1,\"ok\":true,"
                            "\"values\":[12,65535]}\n");
    EXPECT_EQ(UserCommandJson(9, true, {0xAA, 0x01}), "{\"station\":9,\"ok\":true,\"answer\":[170,1]}\n");
    EXPECT_EQ(UserCommandJson(9, false, {}), "{\"station\":9,\"ok\":false,\"answer\":null}\n");
}

TEST(Output, JsonStringsEscapeQuotesBackslashesAndControls)
{
    EXPECT_EQ(JsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\u000a\\u0001\"");
}

TEST(Output, TextReadingAndTable)
{
    EXPECT_EQ(ReadingText(Sample(true)), "level \"A\" (1@4:100) = 12 65535\n");
    Reading plain = Sample(false);
    plain.label = plain.tag;
    EXPECT_EQ(ReadingText(plain), "1@4:100: read failed\n");
    std::string table = PollTable(2, {Sample(true), Sample(false)}, {LinkCounters{"bus", true, {9}}});
    EXPECT_NE(table.find("TxCount 9  WriteFail 0"), std::string::npos) << table;
    EXPECT_NE(table.find("LAMP"), std::string::npos);
    EXPECT_NE(table.find("LIT"), std::string::npos);
    EXPECT_NE(table.find("(failed)"), std::string::npos);
    EXPECT_NE(table.find("12 65535"), std::string::npos);
}

} // namespace
} // namespace mbhost
