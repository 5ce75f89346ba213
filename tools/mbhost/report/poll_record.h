// What the report keeps of one poll loop (poll, watch, a repeated read),
// in memory that does not grow with the run: per station the outcome of its
// reads by reason over time, per tag its last value and per numeric value
// (up to kMaxSeries a tag) the minimum, maximum and last per time bucket.
// The counts and response times are the run summary's own, taken at the end.
#pragma once

#include "report/link_record.h"
#include "report/output.h"
#include "report/run_summary.h"
#include "report/time_buckets.h"
#include "report/timestamp.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mbhost {

// One bucket of a tag value's course.
struct ValueCell {
    uint32_t count = 0;
    double min = 0;
    double max = 0;
    double last = 0;

    void Add(double v);
    void Merge(const ValueCell& later);
    bool Empty() const { return count == 0; }
};

// Reasons a station's reads went unanswered, by their index in the record's
// list of reasons: the first kReasonSlots - 1 seen, the rest in the last slot.
constexpr std::size_t kReasonSlots = 16;

// One bucket of a station's reads.
struct OutcomeCell {
    uint32_t answered = 0;
    std::array<uint32_t, kReasonSlots> reasons{};

    void Merge(const OutcomeCell& later);
    bool Empty() const;
};

// A tag as the report shows it, and what it read.
struct TagRecord {
    static constexpr std::size_t kMaxSeries = 8;

    std::string link;
    std::string label;
    std::string tag;
    uint8_t station = 0;
    std::string format;
    uint64_t readings = 0;
    uint64_t answered = 0;
    std::string lastValue;  // as the table shows it; empty: none read yet
    std::string lastReason; // why the last read had no value; empty when it had one
    // One per value of the tag that read as a number, up to kMaxSeries.
    std::vector<std::unique_ptr<TimeBuckets<ValueCell>>> series;
};

struct StationRecord {
    std::string link;
    uint8_t station = 0;
    TimeBuckets<OutcomeCell> outcomes;
};

class PollRecord {
public:
    // `what` names the loop ("poll examples/typed.toml", "watch 4:0 2").
    PollRecord(std::string what, WallTime started);

    // The reading of the `index`th tag of a cycle (tags come in the same order every cycle).
    void Add(std::size_t index, const Reading& r);
    // At the end: the run's summary (counts, times, the driver's per-station
    // counters) and each link's ErrCnt and LinkCnt.
    void End(const RunSummary& summary, std::vector<LinkRecord> links, WallTime ended);

    const std::string& What() const { return what_; }
    WallTime Started() const { return started_; }
    WallTime Ended() const { return ended_; }
    int64_t Cycles() const { return cycles_; }
    const std::vector<LinkRecord>& Links() const { return links_; }
    const std::vector<StationFigures>& Figures() const { return figures_; }
    const std::vector<TagRecord>& Tags() const { return tags_; }
    const std::vector<std::unique_ptr<StationRecord>>& Stations() const { return stations_; }
    // Index to label ("no_answer", "skipped: back-off"), kReasonSlots at most.
    const std::vector<std::string>& Reasons() const { return reasons_; }
    const StationRecord* StationOf(const std::string& link, uint8_t station) const;

private:
    StationRecord& Station(const std::string& link, uint8_t station);
    std::size_t ReasonSlot(const std::string& label);
    int64_t SinceStart(WallTime at) const;

    std::string what_;
    std::vector<LinkRecord> links_;
    WallTime started_;
    WallTime ended_;
    int64_t cycles_ = 0;
    std::vector<StationFigures> figures_;
    std::vector<TagRecord> tags_;
    std::vector<std::unique_ptr<StationRecord>> stations_;
    std::vector<std::string> reasons_;
};

// The first `most` of a reading's values in its format, as numbers: none
// for a string, a float that is not finite or a register that holds no BCD.
std::vector<std::optional<double>> NumericValues(const Reading& r, std::size_t most);

} // namespace mbhost
