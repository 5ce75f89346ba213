/*
 * Folds a poll loop's readings into per-station outcome counts and per-tag value courses, bucketed
 * by milliseconds since the start. Add files each reading under its station and tag, and only an
 * answered one goes on to NumericValues and the value series. Figures, cycles and links stay empty
 * until End copies them in.
 */
#include "report/poll_record.h"

#include "config/format.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace mbhost {

void ValueCell::Add(double v)
{
    min = count == 0 ? v : std::min(min, v);
    max = count == 0 ? v : std::max(max, v);
    last = v;
    ++count;
}

// The argument must be the later cell in time, since its last value wins. Merging min 1, max 5,
// last 3 with min 4, max 9, last 8 gives 1, 9 and 8.
void ValueCell::Merge(const ValueCell& later)
{
    // An empty cell's zeros are no measurements; without these two checks they would drag min or
    // max to 0.
    if (later.count == 0) {
        return;
    }
    if (count == 0) {
        *this = later;
        return;
    }
    min = std::min(min, later.min);
    max = std::max(max, later.max);
    last = later.last;
    count += later.count;
}

// Adding slot by slot works because a reason keeps its index for the whole record: labels are only
// ever appended.
void OutcomeCell::Merge(const OutcomeCell& later)
{
    answered += later.answered;
    for (std::size_t i = 0; i < kReasonSlots; ++i) {
        reasons[i] += later.reasons[i];
    }
}

bool OutcomeCell::Empty() const
{
    return answered == 0 && std::all_of(reasons.begin(), reasons.end(), [](uint32_t n) { return n == 0; });
}

// A value that is no finite number keeps its place as nullopt, so an index in the result is still
// the value's index in the tag.
std::vector<std::optional<double>> NumericValues(const Reading& r, std::size_t most)
{
    std::vector<std::optional<double>> out;
    if (!r.ok || r.format.format == ValueFormat::String) {
        return out;
    }
    for (const ShownValue& v : ShowValues(r.values, r.format.format, r.format.order)) {
        if (out.size() == most) {
            break;
        }
        // A number's JSON is the number; anything else is a JSON string.
        char* end = nullptr;
        double number = std::strtod(v.json.c_str(), &end);
        // Empty text needs its own check: strtod stops at once on the terminating NUL, which would
        // look like a complete number.
        bool whole = !v.json.empty() && v.json[0] != '"' && end != nullptr && *end == '\0';
        out.push_back(whole && std::isfinite(number) ? std::optional<double>(number) : std::nullopt);
    }
    return out;
}

PollRecord::PollRecord(std::string what, WallTime started) : what_(std::move(what)), started_(started), ended_(started)
{
}

int64_t PollRecord::SinceStart(WallTime at) const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(at - started_).count();
}

std::size_t PollRecord::ReasonSlot(const std::string& label)
{
    auto found = std::find(reasons_.begin(), reasons_.end(), label);
    if (found != reasons_.end()) {
        return static_cast<std::size_t>(found - reasons_.begin());
    }
    // With 16 slots, the first 15 labels take indexes 0 to 14; the next new one appends "other" at
    // 15, which later new labels share.
    if (reasons_.size() + 1 < kReasonSlots) {
        reasons_.push_back(label);
        return reasons_.size() - 1;
    }
    if (reasons_.size() + 1 == kReasonSlots) {
        reasons_.push_back("other");
    }
    return kReasonSlots - 1;
}

// Records are held by pointer, so a returned reference stays valid when the vector grows.
StationRecord& PollRecord::Station(const std::string& link, uint8_t station)
{
    for (auto& s : stations_) {
        if (s->link == link && s->station == station) {
            return *s;
        }
    }
    stations_.push_back(std::make_unique<StationRecord>());
    stations_.back()->link = link;
    stations_.back()->station = station;
    return *stations_.back();
}

const StationRecord* PollRecord::StationOf(const std::string& link, uint8_t station) const
{
    for (const auto& s : stations_) {
        if (s->link == link && s->station == station) {
            return s.get();
        }
    }
    return nullptr;
}

void PollRecord::Add(std::size_t index, const Reading& r)
{
    if (index >= tags_.size()) {
        tags_.resize(index + 1);
    }
    TagRecord& t = tags_[index];
    if (t.readings == 0) {
        t.link = r.link;
        t.label = r.label;
        t.tag = r.tag;
        t.station = r.station;
        t.format = FormatName(r.format.format);
    }
    ++t.readings;
    int64_t ms = SinceStart(r.at);
    OutcomeCell& cell = Station(r.link, r.station).outcomes.At(ms);
    ReadOutcome outcome = OutcomeOf(r);
    if (outcome != ReadOutcome::Answered) {
        ++cell.reasons[ReasonSlot(ReasonLabel(outcome, ReasonOf(r)))];
        // lastValue is left alone here, so a tag keeps its last good value beside the reason.
        t.lastReason = ReasonText(r);
        return;
    }
    ++cell.answered;
    ++t.answered;
    t.lastValue = ValueText(r);
    t.lastReason.clear();
    std::vector<std::optional<double>> numbers = NumericValues(r, TagRecord::kMaxSeries);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        if (!numbers[i]) {
            continue;
        }
        // Skipped positions get empty series: if values 0 and 2 are numbers, series 1 exists
        // without points.
        while (t.series.size() <= i) {
            t.series.push_back(std::make_unique<TimeBuckets<ValueCell>>());
        }
        t.series[i]->At(ms).Add(*numbers[i]);
    }
}

void PollRecord::End(const RunSummary& summary, std::vector<LinkRecord> links, WallTime ended)
{
    figures_ = summary.Figures();
    cycles_ = summary.Cycles();
    links_ = std::move(links);
    ended_ = ended;
}

} // namespace mbhost
