/*
 * Builds the report's single HTML string from a finished RunReport. ReportPage walks the sections
 * in order; Section returns a section's HTML and, as a side effect, appends its plot data to one
 * shared JSON object. That object is written into the page after the last section has been
 * visited, so the sections must be built before the page is put together. An id such as poll-1
 * stands both on a section's empty plot places and in its data, which is what ties the two
 * together. Header adds the run's own rows and a table of its links.
 */
#include "report/report_page.h"

#include "report/html_text.h"
#include "report/page_assets.h"
#include "report/report_parts.h"

namespace mbhost {
namespace {

// Compact JSON on one line, with UTF-8 kept as it is. The replace handler puts U+FFFD in place of
// bytes that are not valid UTF-8; the default handler would throw and the report would be lost.
std::string Dumped(const ReportJson& j)
{
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// `what` is the heading people read, `key` the cell's data-key; both are escaped, so callers pass
// plain text.
std::string RunRow(const std::string& key, const std::string& what, const std::string& text)
{
    return "<tr><th>" + HtmlText(what) + "</th>" + Cell(key, text) + "</tr>\n";
}

// Every link of the run, once, in the order the sections first name them.
std::vector<LinkRecord> RunLinks(const RunReport& report)
{
    // A link polled by two loops appears once, with the record of the first loop, since a later
    // record of the same name is dropped. Scan sections add no links here.
    std::vector<LinkRecord> links;
    auto add = [&links](const LinkRecord& l) {
        for (const LinkRecord& seen : links) {
            if (seen.config.name == l.config.name) {
                return;
            }
        }
        links.push_back(l);
    };
    for (const ReportSection& s : report.Sections()) {
        if (s.poll) {
            for (const LinkRecord& l : s.poll->Links()) {
                add(l);
            }
        }
    }
    return links;
}

std::string Header(const RunReport& report, WallTime ended)
{
    const RunInfo& info = report.Info();
    std::string rows =
        RunRow("started", "run started", DateTimeText(info.started)) +
        RunRow("ended", "run ended", DateTimeText(ended)) + RunRow("command", "command", info.command) +
        RunRow("mbhost", "mbhost", info.mbhostBuild) +
        RunRow("driver", "driver", info.driverPath + (info.driverBuild.empty() ? "" : " (" + info.driverBuild + ")"));
    if (!info.project.empty()) {
        rows += RunRow("project", "project file", info.project);
    }
    std::vector<LinkRecord> links = RunLinks(report);
    // Without a poll there are no links, and the heading goes together with the table.
    return "<header>\n<h1>mbhost report</h1>\n<table class=\"run\">\n<tbody>\n" + rows + "</tbody></table>\n" +
           (links.empty() ? "" : "<h2>Links</h2>\n" + LinesTable(links)) + "</header>\n";
}

std::string ScanWhere(const ScanRecord& scan)
{
    return scan.target.tcp ? "TCP " + scan.target.device + " (the device server sets the line)" : scan.target.device;
}

// A section's heading, its tables, and the places its plots are drawn into.
std::string Section(const ReportSection& s, const std::string& id, ReportJson& data)
{
    // A section holds either a poll or a scan: when poll is null, scan is dereferenced without a
    // test.
    if (s.poll) {
        const PollRecord& p = *s.poll;
        data["polls"].push_back(PollPlots(p, id));
        std::string cycles = std::to_string(p.Cycles()) + (p.Cycles() == 1 ? " cycle, " : " cycles, ");
        return "<section class=\"poll\" id=\"" + id + "\">\n<h2>" + HtmlText(p.What()) + "</h2>\n<p>" +
               HtmlText(cycles + DateTimeText(p.Started()) + " to " + DateTimeText(p.Ended())) + "</p>\n" +
               PollTables(p, id) + "<h3>Response times and failures per station</h3>\n" +
               "<div class=\"plots\" data-plots=\"stations\" data-section=\"" + id + "\"></div>\n" +
               "<h3>Values over the run</h3>\n<div class=\"plots\" data-plots=\"values\" data-section=\"" + id +
               "\"></div>\n</section>\n";
    }
    const ScanRecord& scan = *s.scan;
    data["scans"].push_back(ScanPlots(scan, id));
    return "<section class=\"scan\" id=\"" + id + "\">\n<h2>" + HtmlText("scan " + ScanWhere(scan)) + "</h2>\n<p>" +
           HtmlText(DateTimeText(scan.started) + " to " + DateTimeText(scan.ended) +
                    (scan.interrupted ? ", stopped before its end" : "")) +
           "</p>\n<h3>Who answers where</h3>\n<div class=\"plots\" data-plots=\"matrix\" data-section=\"" + id +
           "\"></div>\n" + ScanTables(scan, id) + "</section>\n";
}

} // namespace

std::string ReportPage(const RunReport& report, WallTime ended)
{
    ReportJson data;
    // Both arrays are made up front, so a run without scans still carries an empty list rather
    // than no key.
    data["polls"] = ReportJson::array();
    data["scans"] = ReportJson::array();
    std::string sections;
    std::size_t polls = 0;
    std::size_t scans = 0;
    for (const ReportSection& s : report.Sections()) {
        // The two kinds count separately: a poll, a scan and a poll become poll-1, scan-1 and
        // poll-2.
        std::string id = s.poll ? "poll-" + std::to_string(++polls) : "scan-" + std::to_string(++scans);
        sections += Section(s, id, data);
    }
    // The scripts run in order at the end of the body: the page's script
    // first catches every error into #errors, then the data, the chart
    // library, and the drawing once the document is whole.
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>" +
           HtmlText("mbhost report: " + report.Info().command) + "</title>\n<style>\n" + std::string(PageStyle()) +
           "</style>\n</head>\n<body data-state=\"loading\">\n<pre id=\"errors\"></pre>\n" + Header(report, ended) +
           sections + "<footer>Plots drawn with <span id=\"chart-library\">d3</span>, inline.</footer>\n" +
           "<script>\n" + std::string(PageScript()) + "</script>\n" +
           "<script type=\"application/json\" id=\"report-data\">" + ScriptJson(Dumped(data)) + "</script>\n" +
           "<script>\n/*\n" + std::string(ChartLibraryNotice()) + "*/\n" + std::string(ChartLibrary()) +
           "\n</script>\n</body>\n</html>\n";
}

} // namespace mbhost
