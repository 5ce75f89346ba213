/*
 * Tests the HTML report from its parts up to the written file: escaping, time buckets that widen
 * as a run grows, cells that keep minimum, maximum and last value, the record of a poll, and the
 * page made from it. Read and Failed build the readings, placed at chosen moments so that their
 * buckets can be worked out by hand. RunReport must be opened before BeginPoll gives a record to
 * fill; readings then go to the record and to a RunSummary, End joins the two, and Write puts the
 * page on disk.
 */
#include "report/html_text.h"
#include "report/poll_record.h"
#include "report/report_page.h"
#include "report/run_report.h"
#include "report/time_buckets.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace mbhost {
namespace {

TEST(ReportText, WireTextCannotEndTheElementOrTheScript)
{
    struct Row {
        const char* what;
        std::string in;
        std::string html;
        std::string script;
    };
    const Row rows[] = {
        {"a string tag", "<script>", "&lt;script&gt;", "\\u003cscript\\u003e"},
        {"the end of a script", "</script><!--", "&lt;/script&gt;&lt;!--", "\\u003c/script\\u003e\\u003c!--"},
        {"a banner with quotes", "Device open \"failure\" & 'more'",
         "Device open &quot;failure&quot; &amp; &#39;more&#39;", "Device open \"failure\" \\u0026 'more'"},
        {"the line separators",
         "a\xE2\x80\xA8"
         "b\xE2\x80\xA9",
         "a\xE2\x80\xA8"
         "b\xE2\x80\xA9",
         "a\\u2028b\\u2029"},
        {"other UTF-8 stays",
         "21.5 \xC2\xB0"
         "C",
         "21.5 \xC2\xB0"
         "C",
         "21.5 \xC2\xB0"
         "C"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(HtmlText(row.in), row.html) << row.what;
        EXPECT_EQ(ScriptJson(row.in), row.script) << row.what;
    }
}

// The least that TimeBuckets is given to work with here: a default that counts nothing, Merge to
// take in the following bucket, and Empty.
struct Counted {
    uint64_t n = 0;
    void Merge(const Counted& later) { n += later.n; }
    bool Empty() const { return n == 0; }
};

// A week at one cycle a second in the same 256 buckets: they are joined in
// pairs as the run grows, and nothing counted is lost.
TEST(TimeBuckets, AWeekAtOneCycleASecondFitsTheSameBuckets)
{
    TimeBuckets<Counted> buckets;
    EXPECT_EQ(buckets.Used(), 0u);
    buckets.At(0).n++;
    buckets.At(99).n++;
    buckets.At(100).n++;
    EXPECT_EQ(buckets.WidthMs(), 100);
    // Buckets start 100 ms wide, so 0 and 99 share the first and 100 opens the second.
    EXPECT_EQ(buckets.Used(), 2u);
    EXPECT_EQ(buckets[0].n, 2u);
    constexpr int64_t kWeekMs = 7LL * 24 * 3600 * 1000;
    // Runs from 1 s to 604799 s, one count each, which with the three above makes the total
    // checked below.
    for (int64_t ms = 1000; ms < kWeekMs; ms += 1000) {
        buckets.At(ms).n++;
    }
    EXPECT_EQ(buckets.WidthMs(), 3276800); // 0.1 s doubled 15 times
    // The last moment, 604799000 ms, divided by 3276800 falls in bucket 184, so 185 are used. At
    // half that width it would fall in bucket 369, beyond the 256 there are, so the fifteenth
    // doubling is needed.
    EXPECT_EQ(buckets.Used(), 185u);
    EXPECT_LE(buckets.Used(), TimeBuckets<Counted>::kCount);
    uint64_t total = 0;
    for (std::size_t i = 0; i < buckets.Used(); ++i) {
        total += buckets[i].n;
    }
    EXPECT_EQ(total, 3u + 604799u);
    EXPECT_EQ(buckets[0].n, 3u + 3276u); // 0, 99 and 100 ms, then 1 s to 3276 s
    // A moment before the start counts in the first bucket.
    buckets.At(-5).n++;
    EXPECT_EQ(buckets[0].n, 3u + 3277u);
}

TEST(ValueCell, JoinedBucketsKeepMinimumMaximumAndTheLaterLast)
{
    ValueCell a;
    a.Add(5);
    a.Add(-2);
    ValueCell b;
    b.Add(9);
    b.Add(3);
    // An empty cell is tried on both sides. Merged into a, it must not disturb the last value -2;
    // taking in b, it must adopt b's minimum 3 and not keep a 0 of its own. The argument of Merge
    // is the later cell, so its last value wins.
    ValueCell none;
    a.Merge(none);
    EXPECT_EQ(a.last, -2);
    a.Merge(b);
    EXPECT_EQ(a.count, 4u);
    EXPECT_EQ(a.min, -2);
    EXPECT_EQ(a.max, 9);
    EXPECT_EQ(a.last, 3);
    none.Merge(b);
    EXPECT_EQ(none.min, 3);
    EXPECT_EQ(none.last, 3);
}

// Builds a good reading on link "plc"; the station goes into both the tag and the field by which
// the poll record groups its outcomes.
Reading Read(const std::string& label, uint8_t station, std::vector<uint16_t> values, ValueFormat format, WallTime at)
{
    Reading r;
    r.link = "plc";
    r.label = label;
    r.tag = std::to_string(station) + "@4:0";
    r.station = station;
    r.ok = true;
    r.values = std::move(values);
    r.format.format = format;
    r.at = at;
    r.responseMs = 1.5;
    return r;
}

// The wire flag tells a request that was sent and failed from one that never went out. The reason
// holds angle brackets on purpose, as text that a page must escape.
Reading Failed(uint8_t station, const char* kind, bool wire, WallTime at)
{
    Reading r = Read("dead", station, {}, ValueFormat::Unsigned, at);
    r.ok = false;
    r.values.clear();
    r.failure = Diagnosis{kind, std::string(kind) + " <text from the wire>", "", wire};
    return r;
}

TEST(NumericValues, NumbersOfTheFormatAndNoneForTheRest)
{
    WallTime t{};
    struct Row {
        const char* what;
        std::vector<uint16_t> values;
        ValueFormat format;
        std::vector<std::optional<double>> expected;
    };
    // A value that is no number keeps its place as nullopt, so later ones stay in line: 0x12AB has
    // digits above 9, yet the 42 after it is still second. A string gives an empty list instead,
    // since it has no numbers at all.
    const Row rows[] = {
        {"registers", {1200, 8}, ValueFormat::Unsigned, {1200.0, 8.0}},
        {"signed", {0xFFFE}, ValueFormat::Signed, {-2.0}},
        {"a float", {0x41AC, 0x0000}, ValueFormat::Float, {21.5}},
        {"not a number", {0x7FC0, 0x0000}, ValueFormat::Float, {std::nullopt}},
        {"a register that holds no BCD", {0x12AB, 0x0042}, ValueFormat::Bcd, {std::nullopt, 42.0}},
        {"a string", {0x3C73, 0x6372}, ValueFormat::String, {}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(NumericValues(Read("t", 1, row.values, row.format, t), 8), row.expected) << row.what;
    }
    // The last argument caps how many values are taken: two of the three here.
    EXPECT_EQ(NumericValues(Read("t", 1, {1, 2, 3}, ValueFormat::Unsigned, t), 2).size(), 2u);
}

TEST(PollRecord, TagsValuesAndReasonsPerBucket)
{
    WallTime start{};
    PollRecord poll("poll p.toml", start);
    for (int cycle = 0; cycle < 3; ++cycle) {
        WallTime at = start + std::chrono::milliseconds(250 * cycle);
        poll.Add(0, Read("level", 1, {static_cast<uint16_t>(10 + cycle)}, ValueFormat::Unsigned, at));
        poll.Add(1, Read("name", 1, {0x3C73, 0x6372}, ValueFormat::String, at)); // "<scr"
        // Cycles 0 and 1 fail on the wire with no_answer; cycle 2 is never sent, which must come
        // out as a reason of its own.
        poll.Add(2, Failed(9, cycle == 2 ? "not_connected" : "no_answer", cycle != 2, at));
    }
    ASSERT_EQ(poll.Tags().size(), 3u);
    const TagRecord& level = poll.Tags()[0];
    EXPECT_EQ(level.answered, 3u);
    EXPECT_EQ(level.lastValue, "12");
    ASSERT_EQ(level.series.size(), 1u);
    EXPECT_EQ(level.series[0]->Used(), 6u); // 0, 250 and 500 ms in buckets of 100
    // Cycle 2 is at 500 ms, so its value 12 lies in bucket 5. Buckets 1, 3 and 4 stay empty but
    // still count as used.
    EXPECT_EQ((*level.series[0])[5].last, 12);
    EXPECT_EQ(poll.Tags()[1].lastValue, "\"<scr\"");
    EXPECT_TRUE(poll.Tags()[1].series.empty());
    EXPECT_EQ(poll.Tags()[2].lastReason, "not_connected <text from the wire>");
    // Reasons get their slots in the order they first appear, and the outcomes below are indexed
    // by those slots: slot 0 at 0 ms, slot 1 at 500 ms.
    EXPECT_EQ(poll.Reasons(), (std::vector<std::string>{"no_answer", "not sent: not_connected"}));
    const StationRecord* nine = poll.StationOf("plc", 9);
    ASSERT_NE(nine, nullptr);
    EXPECT_EQ(nine->outcomes[0].reasons[0], 1u);
    EXPECT_EQ(nine->outcomes[5].reasons[1], 1u);
    // Station 1 has two tags, so the bucket of the 250 ms cycle holds two answers.
    EXPECT_EQ(poll.StationOf("plc", 1)->outcomes[2].answered, 2u);
}

// More reasons than slots: the rest share the last one.
TEST(PollRecord, ReasonsBeyondTheSlotsCountAsOther)
{
    WallTime start{};
    PollRecord poll("watch", start);
    for (std::size_t i = 0; i < kReasonSlots + 3; ++i) {
        poll.Add(0, Failed(2, ("kind" + std::to_string(i)).c_str(), true, start));
    }
    ASSERT_EQ(poll.Reasons().size(), kReasonSlots);
    EXPECT_EQ(poll.Reasons().back(), "other");
    // All slots but the last go to the first kinds, kReasonSlots - 1 of them. Of kReasonSlots + 3
    // failures that leaves 4 for "other".
    EXPECT_EQ(poll.StationOf("plc", 2)->outcomes[0].reasons[kReasonSlots - 1], 4u);
}

// Returns the number as text, which is why the tests compare it with "3" and not 3.
std::string Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return std::to_string(n);
}

// The page: the summary's figures in its table, wire text as text, and
// nothing in the inline data that could end its script.
TEST(ReportPage, TablesFromTheSummaryAndNoMarkupFromTheWire)
{
    // mkdtemp writes the final name over the X's, so this must be a writable array, not a pointer
    // to a literal.
    char dir[] = "/tmp/mbhost-report-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/r.html";
    RunReport report;
    std::string error;
    ASSERT_TRUE(report.Open(path, error)) << error;
    RunInfo info;
    info.command = "poll <p>.toml";
    report.SetRun(info);
    WallTime start{};
    PollRecord* poll = report.BeginPoll("poll <p>.toml", start);
    RunSummary summary(start);
    Reading name = Read("</script><b>x</b>", 1, {0x3C73, 0x6372}, ValueFormat::String, start);
    Reading dead = Failed(9, "no_answer", true, start);
    // Both takers must see the same readings: the table's figures come from the summary, the tags
    // and their last values from the poll record.
    for (const Reading& r : {name, dead}) {
        summary.Add(r);
    }
    poll->Add(0, name);
    poll->Add(1, dead);
    summary.EndCycle();
    LinkRecord link;
    link.config.name = "plc";
    link.config.serial = "/dev/<tty>";
    poll->End(summary, {link}, start + std::chrono::seconds(1));
    std::string page = ReportPage(report, start + std::chrono::seconds(1));
    // Three script elements are the page's own. The tag label carries a closing script tag and a
    // bold element, so a label let through unescaped would change one of these counts.
    EXPECT_EQ(Count(page, "<script"), "3");
    EXPECT_EQ(Count(page, "</script>"), "3");
    EXPECT_EQ(Count(page, "<b>"), "0");
    EXPECT_NE(page.find("<td data-key=\"name\">&lt;/script&gt;&lt;b&gt;x&lt;/b&gt;</td>"), std::string::npos);
    EXPECT_NE(page.find("<td data-key=\"last\">&quot;&lt;scr&quot;</td>"), std::string::npos);
    EXPECT_NE(page.find("<td data-key=\"serial\">/dev/&lt;tty&gt;</td>"), std::string::npos);
    // One request without an answer: 1 sent, 0 answered, 1 failed, so 100.0 % lost.
    EXPECT_NE(page.find("<tr data-link=\"plc\" data-station=\"9\"><td data-key=\"link\">plc</td><td "
                        "data-key=\"station\">9</td><td data-key=\"requests\">1</td><td data-key=\"answered\">0</td>"
                        "<td data-key=\"failed\">1</td><td data-key=\"lost_percent\">100.0 %</td>"),
              std::string::npos)
        << page.substr(0, 4000);
    EXPECT_NE(page.find("<td data-key=\"reasons\">no_answer 1</td>"), std::string::npos);
    EXPECT_TRUE(report.Write());
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    // Just the length is compared. Write takes no time argument, while the page above was made for
    // a given moment, so the two may differ in their digits.
    EXPECT_EQ(std::ftell(f), static_cast<long>(page.size()));
    std::fclose(f);
    std::remove(path.c_str());
    rmdir(dir);
}

TEST(RunReport, AFileThatCannotBeWrittenIsTold)
{
    RunReport none;
    EXPECT_EQ(none.BeginPoll("watch"), nullptr); // no report asked for: nothing recorded
    EXPECT_TRUE(none.Write());
    RunReport missing;
    std::string error;
    EXPECT_FALSE(missing.Open("/nonexistent/dir/r.html", error));
    EXPECT_EQ(error, "cannot open report file '/nonexistent/dir/r.html': No such file or directory");
    RunReport full;
    // /dev/full opens like a normal file and refuses data with ENOSPC, so the failure comes at
    // Write and not at Open.
    ASSERT_TRUE(full.Open("/dev/full", error)) << error;
    ASSERT_NE(full.BeginPoll("watch"), nullptr);
    // Write prints the message itself, so the capture has to begin before it is called.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(full.Write());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "mbhost: cannot write report file '/dev/full': No space left on device\n");
    EXPECT_TRUE(full.Failed());
}

} // namespace
} // namespace mbhost
