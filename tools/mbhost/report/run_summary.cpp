#include "report/run_summary.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mbhost {
namespace {

using JsonObject = nlohmann::ordered_json;

std::string Decimal(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    return text;
}

double Tenth(double v)
{
    return std::round(v * 10) / 10;
}

std::string Pad(const std::string& text, std::size_t width)
{
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// "skipped: back-off 2, station off 1": the prefix once, before the first.
std::string Counts(const std::map<std::string, uint64_t>& counts, const std::string& prefix)
{
    std::string text;
    for (const auto& [what, n] : counts) {
        text += (text.empty() ? prefix : ", ") + what + " " + std::to_string(n);
    }
    return text;
}

} // namespace

void RunSummary::Add(const Reading& r)
{
    auto found = std::find_if(stations_.begin(), stations_.end(),
                              [&](const Station& s) { return s.link == r.link && s.station == r.station; });
    if (found == stations_.end()) {
        stations_.emplace_back();
        stations_.back().link = r.link;
        stations_.back().station = r.station;
        found = stations_.end() - 1;
    }
    Station& s = *found;
    if (r.ok) {
        ++s.answered;
        s.times.Add(r.responseMs);
    } else if (!r.skipped.empty()) {
        ++s.skips;
        ++s.skipped[r.skipped];
    } else if (!r.failure.wire) {
        ++s.unsent;
        ++s.notSent[r.failure.kind.empty() ? "unknown" : r.failure.kind];
    } else {
        ++s.failures;
        ++s.failed[r.failure.kind.empty() ? "unknown" : r.failure.kind];
    }
}

std::vector<uint8_t> RunSummary::StationsOf(const std::string& link) const
{
    std::vector<uint8_t> out;
    for (const Station& s : stations_) {
        if (s.link == link) {
            out.push_back(s.station);
        }
    }
    return out;
}

void RunSummary::AddLinkCounts(const std::string& link, const StationStats& driver, uint32_t framesSent)
{
    for (Station& s : stations_) {
        if (s.link == link && s.station == driver.station) {
            s.driver = driver;
            s.counted = true;
            s.framesSent = framesSent;
        }
    }
}

std::string RunSummary::Text(WallTime end) const
{
    std::string out = "summary: " + std::to_string(cycles_) + (cycles_ == 1 ? " cycle, " : " cycles, ") +
                      DateTimeText(started_) + " to " + DateTimeText(end) + "\n";
    std::size_t wLink = 4;
    for (const Station& s : stations_) {
        wLink = std::max(wLink, s.link.size());
    }
    out += Pad("LINK", wLink + 2) + "STATION  REQUESTS  ANSWERED  FAILED  LOST     SKIPPED  NOT SENT  SENT    MIN ms  "
                                    "MEDIAN ms  MAX ms  REASONS\n";
    for (const Station& s : stations_) {
        uint64_t requests = s.answered + s.failures;
        bool timed = s.times.Count() != 0;
        std::string reasons = Counts(s.failed, "");
        for (const std::string& more : {Counts(s.skipped, "skipped: "), Counts(s.notSent, "not sent: ")}) {
            reasons += (reasons.empty() || more.empty() ? "" : ", ") + more;
        }
        std::string line =
            Pad(s.link, wLink + 2) + Pad(std::to_string(s.station), 9) + Pad(std::to_string(requests), 10) +
            Pad(std::to_string(s.answered), 10) + Pad(std::to_string(s.failures), 8) +
            Pad(requests == 0 ? "-"
                              : Decimal(100.0 * static_cast<double>(s.failures) / static_cast<double>(requests)) + " %",
                9) +
            Pad(std::to_string(s.skips), 9) + Pad(std::to_string(s.unsent), 10) +
            Pad(s.counted ? std::to_string(s.framesSent) : "-", 8) + Pad(timed ? Decimal(s.times.Min()) : "-", 8) +
            Pad(timed ? Decimal(s.times.Median()) : "-", 11) + Pad(timed ? Decimal(s.times.Max()) : "-", 8) + reasons;
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        out += line + "\n";
    }
    return out;
}

std::string RunSummary::Json(WallTime end) const
{
    JsonObject j;
    j["type"] = "summary";
    j["time"] = IsoTime(end);
    j["started"] = IsoTime(started_);
    j["cycles"] = cycles_;
    j["stations"] = JsonObject::array();
    for (const Station& s : stations_) {
        uint64_t requests = s.answered + s.failures;
        JsonObject row;
        row["link"] = s.link;
        row["station"] = s.station;
        row["requests"] = requests;
        row["answered"] = s.answered;
        row["failed"] = JsonObject(s.failed);
        row["skipped"] = JsonObject(s.skipped);
        row["not_sent"] = JsonObject(s.notSent);
        row["sent"] = s.counted ? JsonObject(s.framesSent) : JsonObject(nullptr);
        row["lost_percent"] =
            requests == 0 ? JsonObject(nullptr)
                          : JsonObject(Tenth(100.0 * static_cast<double>(s.failures) / static_cast<double>(requests)));
        row["response_ms"] = s.times.Count() == 0 ? JsonObject(nullptr)
                                                  : JsonObject{{"min", Tenth(s.times.Min())},
                                                               {"median", Tenth(s.times.Median())},
                                                               {"max", Tenth(s.times.Max())}};
        row["driver"] =
            s.driver.ok ? JsonObject{{"StTx", s.driver.tx}, {"StFail", s.driver.fail}, {"StLastMs", s.driver.lastMs}}
                        : JsonObject(nullptr);
        j["stations"].push_back(row);
    }
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

} // namespace mbhost
