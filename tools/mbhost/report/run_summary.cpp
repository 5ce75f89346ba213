/*
 * Counts the readings of a run per link and station and renders the figures as a text table or as
 * a JSON line. Add sorts a reading by OutcomeOf into answered, failed, skipped or not sent, and
 * the same outcome picks the wording of its reason. AddLinkCounts brings in the driver's own
 * counts and needs the stations to exist already, so it comes after the readings. Text and Json
 * read the same figures and round them with the same function.
 */
#include "report/run_summary.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace mbhost {
namespace {

using JsonObject = nlohmann::ordered_json;

// Halves go away from zero: 0.25 becomes 0.3, where printf alone may give 0.2.
double Tenth(double v)
{
    return std::round(v * 10) / 10;
}

// One decimal, rounded as the JSON line's number is, so that both say the same.
std::string Decimal(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", Tenth(v));
    return text;
}

// A text that fills its column still gets one space, so it does not run into the next one.
std::string Pad(const std::string& text, std::size_t width)
{
    return text.size() >= width ? text + " " : text + std::string(width - text.size(), ' ');
}

// "skipped: back-off 2, station off 1": the prefix once, before the first.
std::string Counts(const std::map<std::string, uint64_t>& counts, ReadOutcome outcome)
{
    std::string text;
    for (const auto& [what, n] : counts) {
        text += (text.empty() ? ReasonLabel(outcome, what) : ", " + what) + " " + std::to_string(n);
    }
    return text;
}

} // namespace

// The order of the tests decides: a reading that is ok counts as answered whatever else it holds,
// and a skip is recognised before the failure is looked at. What remains is split by whether the
// failure happened on the wire.
ReadOutcome OutcomeOf(const Reading& r)
{
    if (r.ok) {
        return ReadOutcome::Answered;
    }
    if (!r.skipped.empty()) {
        return ReadOutcome::Skipped;
    }
    return r.failure.wire ? ReadOutcome::Failed : ReadOutcome::NotSent;
}

std::string ReasonOf(const Reading& r)
{
    switch (OutcomeOf(r)) {
    case ReadOutcome::Answered:
        return {};
    case ReadOutcome::Skipped:
        return r.skipped;
    default:
        // A failure without a kind is counted under "unknown", so the maps of reasons get no empty
        // key from it.
        return r.failure.kind.empty() ? "unknown" : r.failure.kind;
    }
}

std::string ReasonLabel(ReadOutcome outcome, const std::string& reason)
{
    switch (outcome) {
    case ReadOutcome::Skipped:
        return "skipped: " + reason;
    case ReadOutcome::NotSent:
        return "not sent: " + reason;
    // Failures on the wire carry no prefix; the other two kinds do, so that they are not taken for
    // lost requests.
    default:
        return reason;
    }
}

double StationFigures::LostPercent() const
{
    // 3 failures in 120 requests give 2.5; without requests the result is 0 rather than a division
    // by zero.
    return requests == 0 ? 0 : 100.0 * static_cast<double>(failures) / static_cast<double>(requests);
}

std::string LostText(const StationFigures& s)
{
    return s.HasLoss() ? Decimal(s.LostPercent()) + " %" : "-";
}

std::string MsText(double ms)
{
    return Decimal(ms);
}

std::string ReasonsText(const StationFigures& s)
{
    std::string reasons;
    for (const std::string& more : {Counts(s.failed, ReadOutcome::Failed), Counts(s.skipped, ReadOutcome::Skipped),
                                    Counts(s.notSent, ReadOutcome::NotSent)}) {
        // A kind without counts is an empty text and adds no comma, so failures followed by unsent
        // requests are joined by a single one.
        reasons += (reasons.empty() || more.empty() ? "" : ", ") + more;
    }
    return reasons;
}

void RunSummary::Add(const Reading& r)
{
    // Stations are told apart by link and number together, and they stay in the order in which
    // they were first read, which is the order of the rows in both outputs.
    auto found = std::find_if(stations_.begin(), stations_.end(),
                              [&](const StationFigures& s) { return s.link == r.link && s.station == r.station; });
    if (found == stations_.end()) {
        stations_.emplace_back();
        stations_.back().link = r.link;
        stations_.back().station = r.station;
        // Set anew, because emplace_back may move the vector's elements and leave the old iterator
        // invalid.
        found = stations_.end() - 1;
    }
    StationFigures& s = *found;
    switch (OutcomeOf(r)) {
    case ReadOutcome::Answered:
        ++s.answered;
        ++s.requests;
        s.times.Add(r.responseMs);
        break;
    case ReadOutcome::Skipped:
        // Skipped and unsent readings do not raise `requests`, which is the sum of answered and
        // failed. Hence 8 answers, 2 failures and 10 skips are a loss of 20 %, not 10 %.
        ++s.skips;
        ++s.skipped[ReasonOf(r)];
        break;
    case ReadOutcome::NotSent:
        ++s.unsent;
        ++s.notSent[ReasonOf(r)];
        break;
    case ReadOutcome::Failed:
        ++s.failures;
        ++s.requests;
        ++s.failed[ReasonOf(r)];
        break;
    }
}

std::vector<uint8_t> RunSummary::StationsOf(const std::string& link) const
{
    std::vector<uint8_t> out;
    for (const StationFigures& s : stations_) {
        if (s.link == link) {
            out.push_back(s.station);
        }
    }
    return out;
}

void RunSummary::AddLinkCounts(const std::string& link, const StationStats& driver, uint32_t framesSent)
{
    for (StationFigures& s : stations_) {
        // Counts for a station without a reading find no entry and are dropped. `counted` lets a
        // true 0 frames be told from a count that was not taken, which shows as "-".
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
    // The width of the heading LINK, which the column keeps when the names are shorter.
    std::size_t wLink = 4;
    for (const StationFigures& s : stations_) {
        wLink = std::max(wLink, s.link.size());
    }
    // Each heading with its blanks is as wide as the Pad of its column below: "STATION  " is 9
    // characters, "MEDIAN ms  " is 11. A changed width has to be changed in both places.
    out += Pad("LINK", wLink + 2) + "STATION  REQUESTS  ANSWERED  FAILED  LOST     SKIPPED  NOT SENT  SENT    MIN ms  "
                                    "MEDIAN ms  P95 ms  MAX ms  REASONS\n";
    for (const StationFigures& s : stations_) {
        bool timed = s.times.Count() != 0;
        auto ms = [&](double v) { return timed ? MsText(v) : "-"; };
        std::string line = Pad(s.link, wLink + 2) + Pad(std::to_string(s.station), 9) +
                           Pad(std::to_string(s.requests), 10) + Pad(std::to_string(s.answered), 10) +
                           Pad(std::to_string(s.failures), 8) + Pad(LostText(s), 9) + Pad(std::to_string(s.skips), 9) +
                           Pad(std::to_string(s.unsent), 10) + Pad(s.counted ? std::to_string(s.framesSent) : "-", 8) +
                           Pad(ms(s.times.Min()), 8) + Pad(ms(s.times.Median()), 11) +
                           Pad(ms(s.times.Percentile(95)), 8) + Pad(ms(s.times.Max()), 8) + ReasonsText(s);
        // Without reasons the line would end in the padding of the last figure.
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
    // Must stay the first member: RunLog::Put recognises a line by its beginning with the type
    // when it adds the schema. The ordered JSON type keeps members in the order they are set here.
    j["type"] = "summary";
    j["time"] = IsoTime(end);
    j["started"] = IsoTime(started_);
    j["cycles"] = cycles_;
    j["stations"] = JsonObject::array();
    for (const StationFigures& s : stations_) {
        JsonObject row;
        row["link"] = s.link;
        row["station"] = s.station;
        row["requests"] = s.requests;
        row["answered"] = s.answered;
        // Reason to count; a station without failures gets an empty object, not null.
        row["failed"] = JsonObject(s.failed);
        row["skipped"] = JsonObject(s.skipped);
        row["not_sent"] = JsonObject(s.notSent);
        // Null stands for a figure that is not known, here and below, where the text table shows
        // "-". Both branches are wrapped because the conditional needs one type.
        row["sent"] = s.counted ? JsonObject(s.framesSent) : JsonObject(nullptr);
        row["lost_percent"] = s.HasLoss() ? JsonObject(Tenth(s.LostPercent())) : JsonObject(nullptr);
        row["response_ms"] = s.times.Count() == 0 ? JsonObject(nullptr)
                                                  : JsonObject{{"min", Tenth(s.times.Min())},
                                                               {"median", Tenth(s.times.Median())},
                                                               {"p95", Tenth(s.times.Percentile(95))},
                                                               {"max", Tenth(s.times.Max())}};
        row["driver"] =
            s.driver.ok ? JsonObject{{"StTx", s.driver.tx}, {"StFail", s.driver.fail}, {"StLastMs", s.driver.lastMs}}
                        : JsonObject(nullptr);
        j["stations"].push_back(row);
    }
    // One line with its line break, as the log and other JSON lines need; names that are not valid
    // UTF-8 are repaired by replacement instead of throwing.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

} // namespace mbhost
