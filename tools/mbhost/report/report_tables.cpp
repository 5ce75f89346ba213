// The report's tables: the summary's figures (from RunSummary, in its own
// words), the tags' last values, the driver's counters, the scan's settings.
#include "report/html_text.h"
#include "report/report_parts.h"
#include "report/run_summary.h"

namespace mbhost {
namespace {

// `attributes` goes straight after the tag's name, so it must be empty or begin with a space, with
// its values already escaped. `cells` is finished HTML.
std::string Row(const std::string& attributes, const std::string& cells)
{
    return "<tr" + attributes + ">" + cells + "</tr>\n";
}

// Nothing is escaped here: `cls` and `id` are plain names made by the program, while `head` and
// `rows` are HTML from HeadRow and Row.
std::string Table(const std::string& cls, const std::string& id, const std::string& head, const std::string& rows)
{
    return "<table class=\"" + cls + "\" data-section=\"" + id + "\">\n<thead>" + head + "</thead>\n<tbody>\n" + rows +
           "</tbody></table>\n";
}

// Begins with the space that Row needs. The link's name is escaped because it ends up inside a
// quoted attribute; the station is promoted to int by to_string and so comes out as digits.
std::string StationAttributes(const std::string& link, uint8_t station)
{
    return " data-link=\"" + HtmlText(link) + "\" data-station=\"" + std::to_string(station) + "\"";
}

// In the usual short form: 19200 baud, 8 data bits, parity E and 1 stop bit give "19200 8E1".
std::string LineText(const LinkConfig& c)
{
    return std::to_string(c.baud) + " " + std::to_string(c.dataBits) + c.parity + std::to_string(c.stopBits);
}

// Takes the widest unsigned type, so that 8-bit stations and 16-bit counters widen on the way in
// and print as numbers, not as characters.
std::string Number(uint64_t n)
{
    return std::to_string(n);
}

std::string StationsTable(const PollRecord& poll, const std::string& id)
{
    std::string rows;
    for (const StationFigures& s : poll.Figures()) {
        // Without an answer the minimum, maximum and percentiles are all 0, which would read as a
        // very fast station; "-" is shown instead.
        bool timed = s.times.Count() != 0;
        auto ms = [&](double v) { return timed ? MsText(v) : std::string("-"); };
        // The cells must stay in the order of the names given to HeadRow below, since nothing but
        // position ties a column to its heading. The cell keys are separate from the headings:
        // lost_percent stands under "lost".
        rows += Row(StationAttributes(s.link, s.station),
                    Cell("link", s.link) + Cell("station", Number(s.station)) + Cell("requests", Number(s.requests)) +
                        Cell("answered", Number(s.answered)) + Cell("failed", Number(s.failures)) +
                        Cell("lost_percent", LostText(s)) + Cell("skipped", Number(s.skips)) +
                        Cell("not_sent", Number(s.unsent)) + Cell("sent", s.counted ? Number(s.framesSent) : "-") +
                        Cell("min", ms(s.times.Min())) + Cell("median", ms(s.times.Median())) +
                        Cell("p95", ms(s.times.Percentile(95))) + Cell("max", ms(s.times.Max())) +
                        Cell("reasons", ReasonsText(s)));
    }
    return Table("stations", id,
                 HeadRow({"link", "station", "requests", "answered", "failed", "lost", "skipped", "not sent", "sent",
                          "min ms", "median ms", "p95 ms", "max ms", "reasons"}),
                 rows);
}

std::string TagsTable(const PollRecord& poll, const std::string& id)
{
    std::string rows;
    for (const TagRecord& t : poll.Tags()) {
        // The tag is also an attribute of the row, beside link and station, so a row can be found
        // without reading its cells.
        rows +=
            Row(StationAttributes(t.link, t.station) + " data-tag=\"" + HtmlText(t.tag) + "\"",
                Cell("link", t.link) + Cell("name", t.label) + Cell("tag", t.tag) + Cell("station", Number(t.station)) +
                    Cell("format", t.format) + Cell("readings", Number(t.readings)) +
                    Cell("answered", Number(t.answered)) + Cell("last", t.lastValue) + Cell("why", t.lastReason));
    }
    return Table("tags", id,
                 HeadRow({"link", "name", "tag", "station", "format", "readings", "answered", "last value",
                          "why the last read has none"}),
                 rows);
}

// One row of counters per link (`names` beside them), "-" where they could not be read.
template <std::size_t N>
std::string CountersTable(const char* cls, const std::vector<LinkRecord>& links, const std::string& id,
                          const std::vector<std::string>& names, const std::array<const char*, N>& counterNames,
                          bool (*ok)(const LinkRecord&), uint16_t (*value)(const LinkRecord&, std::size_t))
{
    std::vector<const char*> head{"link"};
    head.insert(head.end(), counterNames.begin(), counterNames.end());
    std::string rows;
    // Row i pairs links[i] with names[i], so both lists must be in the same order. The loop ends
    // with the shorter one: three names and two links give two rows.
    for (std::size_t i = 0; i < links.size() && i < names.size(); ++i) {
        std::string cells = Cell("link", names[i]);
        for (std::size_t c = 0; c < N; ++c) {
            // `ok` is asked before `value`, so counters that were not read are not shown as
            // numbers.
            cells += Cell(counterNames[c], ok(links[i]) ? Number(value(links[i], c)) : "-");
        }
        // In a scan `names` holds the names of the settings, so data-link then carries a setting's
        // name and not that of a link.
        rows += Row(" data-link=\"" + HtmlText(names[i]) + "\"", cells);
    }
    return Table(cls, id, HeadRow(head), rows);
}

// "ErrCnt" and "LinkCnt" of each link.
std::string CountersTables(const std::vector<LinkRecord>& links, const std::string& id,
                           const std::vector<std::string>& names)
{
    // The two groups have a flag of their own: one table can show figures while the other shows
    // "-" for the same link.
    return CountersTable(
               "counters", links, id, names, kCounterNames, [](const LinkRecord& l) { return l.countersOk; },
               [](const LinkRecord& l, std::size_t c) { return l.counters[c]; }) +
           CountersTable(
               "link-counters", links, id, names, kLinkCounterNames,
               [](const LinkRecord& l) { return l.linkCountersOk; },
               [](const LinkRecord& l, std::size_t c) { return l.linkCounters[c]; });
}

std::string DriverStationsTable(const PollRecord& poll, const std::string& id)
{
    std::string rows;
    for (const StationFigures& s : poll.Figures()) {
        // Depends on the driver's figures alone: a station with answers in the table above still
        // shows "-" here when driver.ok is false.
        auto value = [&](uint16_t v) { return s.driver.ok ? Number(v) : std::string("-"); };
        rows += Row(StationAttributes(s.link, s.station),
                    Cell("link", s.link) + Cell("station", Number(s.station)) + Cell("StTx", value(s.driver.tx)) +
                        Cell("StFail", value(s.driver.fail)) + Cell("StLastMs", value(s.driver.lastMs)));
    }
    return Table("driver-stations", id, HeadRow({"link", "station", "StTx", "StFail", "StLastMs"}), rows);
}

// Stations 1, 2 and 17 become "1 2 17"; an empty list gives an empty cell.
std::string Listed(const std::vector<uint8_t>& stations)
{
    std::string text;
    for (uint8_t s : stations) {
        text += (text.empty() ? "" : " ") + Number(s);
    }
    return text;
}

} // namespace

// Escapes both arguments, so callers hand over raw text; text escaped beforehand would show its
// entities on the page.
std::string Cell(const std::string& key, const std::string& text)
{
    return "<td data-key=\"" + HtmlText(key) + "\">" + HtmlText(text) + "</td>";
}

std::string HeadRow(const std::vector<const char*>& names)
{
    std::string cells;
    for (const char* name : names) {
        cells += "<th>" + HtmlText(name) + "</th>";
    }
    return "<tr>" + cells + "</tr>";
}

std::string LinesTable(const std::vector<LinkRecord>& links)
{
    std::string rows;
    for (const LinkRecord& l : links) {
        const LinkConfig& c = l.config;
        // A peer address decides the kind of link: with one, the serial device and the line's
        // settings are not shown, and the third cell's key changes from serial to tcp under the
        // same heading.
        bool tcp = !c.tcp.empty();
        rows += Row(" data-link=\"" + HtmlText(c.name) + "\"",
                    Cell("link", c.name) + Cell("protocol", c.protocol) +
                        Cell(tcp ? "tcp" : "serial", tcp ? "TCP " + c.tcp : c.serial) +
                        Cell("line", tcp ? "set by the device server" : LineText(c)) +
                        Cell("timeout", Number(static_cast<uint64_t>(c.timeoutMs)) + " ms") +
                        Cell("retries", Number(static_cast<uint64_t>(c.retries))) + Cell("station", Number(c.station)));
    }
    // This table belongs to the page's header, so it carries "run" where the others carry a
    // section's id.
    return Table("lines", "run",
                 HeadRow({"link", "protocol", "device or peer", "baud, data bits, parity, stop bits", "timeout",
                          "retries", "default station"}),
                 rows);
}

std::string PollTables(const PollRecord& poll, const std::string& id)
{
    // Taken from the same list that goes to CountersTables, which keeps names and links in step.
    std::vector<std::string> names;
    for (const LinkRecord& l : poll.Links()) {
        names.push_back(l.config.name);
    }
    return "<h3>Stations</h3>\n" + StationsTable(poll, id) + "<h3>Tags</h3>\n" + TagsTable(poll, id) +
           "<h3>The driver's counters at the end (ErrCnt, LinkCnt, and per station)</h3>\n" +
           CountersTables(poll.Links(), id, names) + DriverStationsTable(poll, id);
}

std::string ScanTables(const ScanRecord& scan, const std::string& id)
{
    std::string rows;
    std::vector<std::string> names;
    for (const ScanSetting& s : scan.settings) {
        std::string name = SettingName(scan.target, s);
        // One name per setting, in order: the counters below pair them by index with scan.links,
        // so the link at i has to be the one opened for setting i. With fewer links than settings,
        // the last settings get no counter row.
        names.push_back(name);
        rows += Row(" data-setting=\"" + HtmlText(name) + "\"",
                    Cell("setting", name) + Cell("timeout_ms", Number(static_cast<uint64_t>(s.timeoutMs))) +
                        Cell("tried", Number(s.tried)) + Cell("found", Listed(s.found)) +
                        Cell("undecoded", Listed(s.undecoded)) + Cell("late", Listed(s.late)) +
                        Cell("ms", Number(static_cast<uint64_t>(s.ms))));
    }
    return "<h3>Settings</h3>\n" +
           Table("settings", id,
                 HeadRow({"setting", "try ms", "tried", "found", "bytes that do not decode", "late", "ms"}), rows) +
           "<h3>The driver's counters at the end of each setting</h3>\n" + CountersTables(scan.links, id, names);
}

} // namespace mbhost
