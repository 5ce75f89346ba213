// The plots' data, inline in the page as JSON: per station the histogram's
// bars and the outcomes per time bucket, per tag value its course, per scan
// the matrix of settings and stations. Only buckets that hold something go
// in, each with its index; a bucket's time is its index times its width.
#include "report/report_parts.h"

#include <algorithm>
#include <chrono>

namespace mbhost {
namespace {

constexpr std::size_t kHistogramBars = 30;

ReportJson Outcomes(const TimeBuckets<OutcomeCell>& buckets)
{
    ReportJson out = ReportJson::array();
    for (std::size_t i = 0; i < buckets.Used(); ++i) {
        const OutcomeCell& c = buckets[i];
        if (!c.Empty()) {
            // Trailing slots that count nothing stay out.
            std::size_t n = kReasonSlots;
            while (n > 0 && c.reasons[n - 1] == 0) {
                --n;
            }
            out.push_back(
                ReportJson::array({i, c.answered, std::vector<uint32_t>(c.reasons.begin(), c.reasons.begin() + n)}));
        }
    }
    return out;
}

ReportJson Course(const TimeBuckets<ValueCell>& buckets)
{
    ReportJson out = ReportJson::array();
    for (std::size_t i = 0; i < buckets.Used(); ++i) {
        const ValueCell& c = buckets[i];
        if (!c.Empty()) {
            out.push_back(ReportJson::array({i, c.min, c.max, c.last}));
        }
    }
    return out;
}

// The state of a station at a setting: what the matrix shows.
std::string CellState(const ScanSetting& s, uint8_t station)
{
    auto in = [station](const std::vector<uint8_t>& list) {
        return std::find(list.begin(), list.end(), station) != list.end();
    };
    if (s.exceptions.count(station) != 0) {
        return "exception";
    }
    if (in(s.found)) {
        return "data";
    }
    if (in(s.late)) {
        return "late";
    }
    return in(s.undecoded) ? "undecoded" : "none";
}

} // namespace

ReportJson PollPlots(const PollRecord& poll, const std::string& id)
{
    ReportJson j;
    j["id"] = id;
    j["run_ms"] = std::chrono::duration_cast<std::chrono::milliseconds>(poll.Ended() - poll.Started()).count();
    j["reasons"] = poll.Reasons();
    j["stations"] = ReportJson::array();
    std::size_t n = 0;
    for (const StationFigures& s : poll.Figures()) {
        ReportJson station;
        station["id"] = id + "-s" + std::to_string(n++);
        station["link"] = s.link;
        station["station"] = s.station;
        station["bars"] = ReportJson::array();
        for (const TimeBar& bar : s.times.Bars(kHistogramBars)) {
            station["bars"].push_back(ReportJson::array({bar.fromMs, bar.toMs, bar.count}));
        }
        const StationRecord* record = poll.StationOf(s.link, s.station);
        station["width_ms"] = record != nullptr ? record->outcomes.WidthMs() : 0;
        station["outcomes"] = record != nullptr ? Outcomes(record->outcomes) : ReportJson::array();
        j["stations"].push_back(station);
    }
    j["tags"] = ReportJson::array();
    n = 0;
    for (const TagRecord& t : poll.Tags()) {
        ReportJson tag;
        tag["id"] = id + "-t" + std::to_string(n++);
        tag["link"] = t.link;
        tag["name"] = t.label;
        tag["tag"] = t.tag;
        tag["series"] = ReportJson::array();
        for (std::size_t v = 0; v < t.series.size(); ++v) {
            ReportJson course = Course(*t.series[v]);
            if (!course.empty()) {
                tag["series"].push_back(
                    ReportJson{{"value", v}, {"width_ms", t.series[v]->WidthMs()}, {"points", course}});
            }
        }
        if (!tag["series"].empty()) {
            j["tags"].push_back(tag);
        }
    }
    return j;
}

ReportJson ScanPlots(const ScanRecord& scan, const std::string& id)
{
    // Columns for every station that did anything at any setting; the
    // silent rest are counted apart.
    std::vector<uint8_t> shown;
    for (uint8_t station : scan.target.stations) {
        bool any = std::any_of(scan.settings.begin(), scan.settings.end(),
                               [&](const ScanSetting& s) { return CellState(s, station) != "none"; });
        if (any) {
            shown.push_back(station);
        }
    }
    ReportJson j;
    j["id"] = id;
    j["stations"] = shown;
    j["silent"] = scan.target.stations.size() - shown.size();
    j["settings"] = ReportJson::array();
    for (const ScanSetting& s : scan.settings) {
        ReportJson row;
        row["name"] = SettingName(scan.target, s);
        row["cells"] = ReportJson::array();
        for (uint8_t station : shown) {
            std::string state = CellState(s, station);
            auto code = s.exceptions.find(station);
            row["cells"].push_back(
                ReportJson::array({state, code != s.exceptions.end() ? static_cast<int>(code->second) : 0}));
        }
        j["settings"].push_back(row);
    }
    return j;
}

} // namespace mbhost
