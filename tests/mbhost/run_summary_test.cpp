/*
 * Checks what is kept of a run: answer times, the counts per link and station, and the log file.
 * The tests build finished readings by hand and pass them to ResponseTimes, RunSummary and RunLog,
 * so no line or station is needed. One helper makes the readings for both the summary and the log
 * tests. Expected rows and JSON are written out literally, so a changed column width, key order or
 * rounding fails here. Tests that read a log back first let it go out of scope.
 */
#include "report/response_times.h"
#include "report/run_log.h"
#include "report/run_summary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace mbhost {
namespace {

// Minimum and maximum are compared exactly but the median within 1 %, because the times are
// counted in bins. A change to the bins must keep that precision.
TEST(ResponseTimes, MinAndMaxExactMedianWithinItsBin)
{
    ResponseTimes times;
    EXPECT_EQ(times.Count(), 0u);
    times.Add(12.0);
    EXPECT_DOUBLE_EQ(times.Median(), 12.0); // one answer: clamped to itself
    for (double ms : {3.0, 5.0, 7.0, 1000.0}) {
        times.Add(ms);
    }
    EXPECT_EQ(times.Count(), 5u);
    EXPECT_DOUBLE_EQ(times.Min(), 3.0);
    EXPECT_DOUBLE_EQ(times.Max(), 1000.0);
    EXPECT_NEAR(times.Median(), 7.0, 7.0 * 0.01); // the middle of 3 5 7 12 1000
    // A million answers in the same fixed memory; beyond either end they
    // fall into the end bins, min and max stay exact.
    ResponseTimes many;
    // Half a million answers at each extreme, then one of 50: of the 1000001 the middle one, rank
    // 500001, is the 50. A median off by a single rank would land in an end bin, far from 50.
    for (int i = 0; i < 1000000; ++i) {
        many.Add(i % 2 == 0 ? 0.001 : 2e6);
    }
    many.Add(50.0);
    EXPECT_DOUBLE_EQ(many.Min(), 0.001);
    EXPECT_DOUBLE_EQ(many.Max(), 2e6);
    EXPECT_NEAR(many.Median(), 50.0, 0.5);
}

// The 95th percentile is the answer that has 95 % of them at or below it: of
// 1 to 100 ms the 95th, of twenty answers the 19th.
TEST(ResponseTimes, PercentilesByRank)
{
    struct Row {
        const char* what;
        int answers;
        int percent;
        double expected;
    };
    const Row rows[] = {
        {"a hundred, the 95th", 100, 95, 95.0},
        {"a hundred, the median", 100, 50, 50.0},
        {"twenty, the 19th", 20, 95, 19.0},
        {"twenty-one, the 20th", 21, 95, 20.0},
        {"one, itself", 1, 95, 1.0},
        {"a hundred, the last", 100, 100, 100.0},
    };
    for (const Row& row : rows) {
        ResponseTimes times;
        // Added from the slowest down, so a percentile that went by order of arrival would be
        // wrong. The rank is rounded up: 95 % of 21 answers is 19.95, so the 20th counts, while 95
        // % of 20 is exactly 19 and must not become 20.
        for (int ms = row.answers; ms >= 1; --ms) {
            times.Add(ms);
        }
        EXPECT_NEAR(times.Percentile(row.percent), row.expected, row.expected * 0.01) << row.what;
    }
}

// The histogram's bars cover the minimum to the maximum, every answer in one of them.
TEST(ResponseTimes, BarsFromMinimumToMaximumHoldEveryAnswer)
{
    ResponseTimes none;
    EXPECT_TRUE(none.Bars(30).empty());
    ResponseTimes times;
    for (double ms : {0.2, 0.3, 0.3, 5.0, 120.0, 120.0, 121.0}) {
        times.Add(ms);
    }
    std::vector<TimeBar> bars = times.Bars(30);
    ASSERT_FALSE(bars.empty());
    EXPECT_LE(bars.size(), 30u);
    EXPECT_DOUBLE_EQ(bars.front().fromMs, 0.2);
    EXPECT_DOUBLE_EQ(bars.back().toMs, 121.0);
    uint64_t total = 0;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        total += bars[i].count;
        if (i > 0) {
            EXPECT_DOUBLE_EQ(bars[i].fromMs, bars[i - 1].toMs) << "bar " << i;
        }
    }
    EXPECT_EQ(total, 7u);
    EXPECT_EQ(bars.back().count, 3u); // 120, 120 and 121 share the last
    // One time alone: one bar.
    ResponseTimes one;
    one.Add(4.0);
    ASSERT_EQ(one.Bars(30).size(), 1u);
    EXPECT_EQ(one.Bars(30)[0].count, 1u);
}

// Makes a Reading in one of four shapes: answered with the value 42, skipped for back-off, not
// sent (not_connected), or failed with kind as the reason. With ok true, kind is ignored. The last
// member of the Diagnosis is false just for not_connected, which the summary lists under NOT SENT.
// The time stamp keeps its default; the log tests rely on that when they take the expected time
// from a fresh Reading.
Reading Polled(const std::string& link, uint8_t station, bool ok, const std::string& kind, double ms)
{
    Reading r;
    r.link = link;
    r.label = "t";
    r.tag = std::to_string(station) + "@4:0";
    r.station = station;
    r.ok = ok;
    if (ok) {
        r.values = {42};
    } else if (kind == "back-off") {
        r.skipped = kind;
    } else if (kind == "not_connected") {
        r.failure = Diagnosis{kind, "not connected, nothing sent", "", false};
    } else {
        r.failure = Diagnosis{kind, "no answer within 50 ms", "", true};
    }
    r.responseMs = ms;
    return r;
}

// Rows go by link and station together: station 1 on bus and station 1 on other are counted apart.
// A request is an answer or a failure after sending; skipped and unsent polls stay out of REQUESTS
// and so cannot raise the loss.
TEST(RunSummary, PerLinkAndStationRequestsFailuresLossAndTimes)
{
    RunSummary summary;
    for (double ms : {4.0, 6.0, 5.0}) {
        summary.Add(Polled("bus", 1, true, "", ms));
    }
    // The 150 ms of a failure is not a response time: station 9 shows no times at all, and the 20
    // ms of the crc_error below leaves the other link's maximum at 8.0.
    summary.Add(Polled("bus", 9, false, "no_answer", 150.0));
    summary.Add(Polled("bus", 9, false, "back-off", -1));
    summary.Add(Polled("bus", 9, false, "back-off", -1));
    // The line down: nothing went to the wire, so no request was lost.
    summary.Add(Polled("bus", 9, false, "not_connected", 0.1));
    summary.Add(Polled("bus", 9, false, "not_connected", 0.1));
    summary.Add(Polled("other", 1, false, "crc_error", 20.0));
    summary.Add(Polled("other", 1, true, "", 8.0));
    summary.EndCycle();
    summary.EndCycle();
    // The driver's own count of what it tried for station 9: its request, and
    // two while the line was down; the port put one frame and a resend on the wire.
    StationStats nine;
    nine.station = 9;
    nine.ok = true;
    nine.tx = 3;
    nine.fail = 3;
    nine.lastMs = 120;
    // These counts join the row of the same link and station. Rows without them show - under SENT,
    // and null for sent and driver in the JSON.
    summary.AddLinkCounts("bus", nine, 2);
    EXPECT_EQ(summary.StationsOf("bus"), (std::vector<uint8_t>{1, 9}));
    std::string text = summary.Text();
    EXPECT_EQ(text.rfind("summary: 2 cycles, ", 0), 0u) << text;
    EXPECT_NE(
        text.find("\nLINK   STATION  REQUESTS  ANSWERED  FAILED  LOST     SKIPPED  NOT SENT  SENT    MIN ms  "
                  "MEDIAN ms  P95 ms  MAX ms  REASONS\n"
                  "bus    1        3         3         0       0.0 %    0        0         -       4.0     5.0        "
                  "6.0     6.0\n"
                  "bus    9        1         0         1       100.0 %  2        2         2       -       -          "
                  "-       -       no_answer 1, skipped: back-off 2, not sent: not_connected 2\n"
                  "other  1        2         1         1       50.0 %   0        0         -       8.0     8.0        "
                  "8.0     8.0     crc_error 1\n"),
        std::string::npos)
        << text;
    std::string json = summary.Json();
    EXPECT_NE(
        json.find(
            "\"cycles\":2,\"stations\":[{\"link\":\"bus\",\"station\":1,\"requests\":3,\"answered\":3,"
            "\"failed\":{},\"skipped\":{},\"not_sent\":{},\"sent\":null,\"lost_percent\":0.0,\"response_ms\":"
            "{\"min\":4.0,\"median\":5.0,\"p95\":6.0,\"max\":6.0},\"driver\":null},{\"link\":\"bus\",\"station\":9,"
            "\"requests\":1,\"answered\":0,\"failed\":{\"no_answer\":1},\"skipped\":{\"back-off\":2},"
            "\"not_sent\":{\"not_connected\":2},\"sent\":2,\"lost_percent\":100.0,\"response_ms\":null,"
            "\"driver\":{\"StTx\":3,\"StFail\":3,\"StLastMs\":120}}"),
        std::string::npos)
        << json;
    EXPECT_EQ(json.rfind("{\"type\":\"summary\",\"time\":\"", 0), 0u) << json;
}

std::string Slurp(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class LogFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        char dir[] = "/tmp/mbhost-log-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
    }
    void TearDown() override
    {
        // rmdir removes just an empty directory, so a test that writes another file name has to
        // add it here. For a name the test did not create, remove fails and the result is ignored.
        for (const char* name : {"/run.csv", "/run.jsonl", "/run.txt"}) {
            std::remove((dir_ + name).c_str());
        }
        rmdir(dir_.c_str());
    }
    std::string dir_;
};

// Rows of what was read; a failed or skipped read has no value, only why.
TEST_F(LogFile, CsvRowsPerTagPerCycleAppendedWithOneHeader)
{
    // 4.25 lies exactly between 4.2 and 4.3; the expected rows hold the even one, 4.2.
    Reading ok = Polled("bus", 1, true, "", 4.25);
    ok.label = "level, \"A\"";
    Reading failed = Polled("bus", 9, false, "no_answer", 150.0);
    Reading skipped = Polled("bus", 9, false, "back-off", -1);
    skipped.stale = true;
    skipped.staleValues = {7};
    std::string error;
    {
        RunLog log;
        ASSERT_TRUE(log.Open(dir_ + "/run.csv", "", error)) << error;
        log.Cycle(1, {ok, failed});
        log.Cycle(2, {skipped});
    }
    {
        RunLog again; // a second run appends, without a second header
        ASSERT_TRUE(again.Open(dir_ + "/run.csv", "", error)) << error;
        // Cycle 0 leaves the cycle column empty, as the last expected row shows.
        again.Cycle(0, {ok});
    }
    std::string time = IsoTime(Reading{}.at);
    EXPECT_EQ(Slurp(dir_ + "/run.csv"), "time,cycle,link,name,tag,station,value,ok,reason,response_ms\n" + time +
                                            ",1,bus,\"level, \"\"A\"\"\",1@4:0,1,42,true,,4.2\n" + time +
                                            ",1,bus,t,9@4:0,9,,false,no answer within 50 ms,150.0\n" + time +
                                            ",2,bus,t,9@4:0,9,,false,skipped: back-off,\n" + time +
                                            ",,bus,\"level, \"\"A\"\"\",1@4:0,1,42,true,,4.2\n");
}

// The value column holds values: a string's characters under CSV's quoting
// (no C escapes), a register that is not BCD as its hex, said in the reason.
TEST_F(LogFile, CsvValuesAreCharactersAndNumbersNotTheirDisplay)
{
    Reading text = Polled("bus", 1, true, "", 1.0);
    text.format.format = ValueFormat::String;
    // Two characters per register, high byte first. The zero byte after 0xE9 does not reach the
    // file, and 0xE9 becomes the two UTF-8 bytes C3 A9. The quote is doubled for CSV; backslash
    // and line feed go out as they are.
    text.values = {0x4122, 0x5C0A, 0xE900}; // A " \ LF e-acute
    Reading bcd = Polled("bus", 1, true, "", 1.0);
    bcd.format.format = ValueFormat::Bcd;
    // 0x1234 reads as the decimal digits 1234; 0x12AB has digits above 9, so it goes out as hex
    // with a reason. The read itself succeeded, hence ok stays true. A space parts the two values
    // in their one column.
    bcd.values = {0x1234, 0x12AB};
    std::string error;
    {
        RunLog log;
        ASSERT_TRUE(log.Open(dir_ + "/run.csv", "", error)) << error;
        log.Cycle(1, {text, bcd});
    }
    std::string time = IsoTime(Reading{}.at);
    EXPECT_EQ(Slurp(dir_ + "/run.csv"), "time,cycle,link,name,tag,station,value,ok,reason,response_ms\n" + time +
                                            ",1,bus,t,1@4:0,1,\"A\"\"\\\n\xC3\xA9\",true,,1.0\n" + time +
                                            ",1,bus,t,1@4:0,1,1234 0x12AB,true,0x12AB not BCD,1.0\n");
}

// A log that cannot be written ends the run: said once, Failed() then.
TEST_F(LogFile, ALogThatCannotBeWrittenFails)
{
    std::string error;
    RunLog full;
    // /dev/full can be opened, but a write to it fails for lack of space. Open succeeds for JSON
    // lines, and the failure first shows when a cycle is written.
    ASSERT_TRUE(full.Open("/dev/full", "jsonl", error)) << error;
    EXPECT_FALSE(full.Failed());
    full.Cycle(1, {Polled("bus", 1, true, "", 1.0)});
    EXPECT_TRUE(full.Failed());
    RunLog header;
    EXPECT_FALSE(header.Open("/dev/full", "csv", error)); // its header goes first
    EXPECT_NE(error.find("cannot write log file '/dev/full': No space left on device"), std::string::npos) << error;
}

TEST_F(LogFile, JsonLinesOfReadsThenTheSummaryAndTheFormatByName)
{
    std::string error;
    RunSummary summary;
    {
        RunLog log;
        ASSERT_TRUE(log.Open(dir_ + "/run.txt", "jsonl", error)) << error;
        log.Cycle(3, {Polled("bus", 9, false, "no_answer", 150.0)});
        log.Summary(summary);
    }
    std::string text = Slurp(dir_ + "/run.txt");
    EXPECT_EQ(text.rfind("{\"type\":\"read\",\"schema\":1,\"time\":", 0), 0u) << text;
    EXPECT_NE(text.find("\"ok\":false,\"values\":null,\"response_ms\":150.0,\"failure\":\"no_answer\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(",\"cycle\":3}\n{\"type\":\"summary\",\"time\":"), std::string::npos) << text;
    RunLog unnamed;
    EXPECT_FALSE(unnamed.Open(dir_ + "/run.txt", "", error));
    EXPECT_NE(error.find("name it .csv or .jsonl, or give --log-format"), std::string::npos) << error;
    // The .csv ending settles the format here, so Open gets as far as the missing directory, and
    // error holds the new reason in place of the one about the name.
    EXPECT_FALSE(unnamed.Open(dir_ + "/no/such/dir.csv", "", error));
    EXPECT_NE(error.find("cannot open log file '" + dir_ + "/no/such/dir.csv'"), std::string::npos) << error;
}

} // namespace
} // namespace mbhost
