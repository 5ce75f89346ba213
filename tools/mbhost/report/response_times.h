// Response times over a run of any length in fixed memory: the count, the
// exact minimum and maximum, and a histogram of fixed bins for the median,
// the 95th percentile and the report's histogram. The bins grow by 2 % from
// 0.01 ms to 10 minutes (905 of them; a time beyond either end falls into the
// end bin); a percentile is the middle of the bin that holds its answer
// (geometric), clamped to the minimum and maximum: within 1 % of the true one.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace mbhost {

// Answers whose times fell from `fromMs` up to `toMs`.
struct TimeBar {
    double fromMs = 0;
    double toMs = 0;
    uint64_t count = 0;
};

class ResponseTimes {
public:
    void Add(double ms);

    uint64_t Count() const { return count_; }
    double Min() const { return min_; }
    double Max() const { return max_; }
    // The time at or below which `percent` % of the answers came (50: the median).
    double Percentile(int percent) const;
    double Median() const { return Percentile(50); }
    // The bins from the minimum's to the maximum's, joined into at most
    // `most` bars of equal width on a log scale; none without an answer.
    std::vector<TimeBar> Bars(std::size_t most) const;

private:
    static constexpr std::size_t kBins = 905;
    std::array<uint64_t, kBins> bins_{};
    uint64_t count_ = 0;
    double min_ = 0;
    double max_ = 0;
};

} // namespace mbhost
