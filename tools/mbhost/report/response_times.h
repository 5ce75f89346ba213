// Response times over a run of any length in fixed memory: the count, the
// exact minimum and maximum, and a histogram of fixed bins for the median.
// The bins grow by 2 % from 0.01 ms to 10 minutes (905 of them; a time
// beyond either end falls into the end bin); the median is the middle of the
// bin that holds the middle answer (geometric), clamped to the minimum and
// maximum: within 1 % of the true median.
#pragma once

#include <array>
#include <cstdint>

namespace mbhost {

class ResponseTimes {
public:
    void Add(double ms);

    uint64_t Count() const { return count_; }
    double Min() const { return min_; }
    double Max() const { return max_; }
    double Median() const;

private:
    static constexpr std::size_t kBins = 905;
    std::array<uint64_t, kBins> bins_{};
    uint64_t count_ = 0;
    double min_ = 0;
    double max_ = 0;
};

} // namespace mbhost
