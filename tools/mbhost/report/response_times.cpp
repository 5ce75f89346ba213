/*
 * Keeps response times as counts in logarithmic bins. Add updates the exact extremes and one bin;
 * Percentile and Bars read the bins back and use the extremes to correct their outer ends. BinOf
 * and EdgeMs are inverse to each other and must change together.
 */
#include "report/response_times.h"

#include <algorithm>
#include <cmath>

namespace mbhost {
namespace {

constexpr double kFirstMs = 0.01;
constexpr double kGrowth = 1.02;

std::size_t BinOf(double ms, std::size_t bins)
{
    // 1 ms gives log(100) / log(1.02) = 232.5, so bin 232. Times up to kFirstMs skip the
    // logarithm, which would be negative or, for 0, infinite.
    double index = ms <= kFirstMs ? 0 : std::floor(std::log(ms / kFirstMs) / std::log(kGrowth));
    // Limited while still a double, since converting a value too large for size_t is undefined.
    return static_cast<std::size_t>(std::min(index, static_cast<double>(bins - 1)));
}

double EdgeMs(std::size_t bin)
{
    return kFirstMs * std::pow(kGrowth, static_cast<double>(bin));
}

} // namespace

void ResponseTimes::Add(double ms)
{
    // The first time replaces the initial 0, which would otherwise stay the minimum.
    min_ = count_ == 0 ? ms : std::min(min_, ms);
    max_ = count_ == 0 ? ms : std::max(max_, ms);
    ++count_;
    ++bins_[BinOf(ms, kBins)];
}

double ResponseTimes::Percentile(int percent) const
{
    if (count_ == 0) {
        return 0;
    }
    // The answer that has `percent` % of them at or below it: for 50 the
    // middle one, (count + 1) / 2.
    uint64_t rank = std::max<uint64_t>(1, (count_ * static_cast<uint64_t>(percent) + 99) / 100);
    uint64_t seen = 0;
    std::size_t bin = 0;
    for (; bin < kBins; ++bin) {
        seen += bins_[bin];
        if (seen >= rank) {
            break;
        }
    }
    // Half a growth step above the bin's lower edge. A lone answer of 1 ms gives about 0.999,
    // which the clamp brings back to 1.
    double centre = kFirstMs * std::pow(kGrowth, static_cast<double>(bin) + 0.5);
    return std::clamp(centre, min_, max_);
}

std::vector<TimeBar> ResponseTimes::Bars(std::size_t most) const
{
    std::vector<TimeBar> bars;
    if (count_ == 0 || most == 0) {
        return bars;
    }
    std::size_t first = BinOf(min_, kBins);
    std::size_t last = BinOf(max_, kBins);
    // Rounded up: 10 bins in at most 4 bars give (9 + 4) / 4 = 3, so bars of 3, 3, 3 and 1 bins.
    std::size_t width = (last - first + most) / most; // bins per bar
    for (std::size_t from = first; from <= last; from += width) {
        TimeBar bar;
        std::size_t to = std::min(from + width, last + 1);
        // The outer edges are the exact minimum and maximum.
        bar.fromMs = from == first ? min_ : EdgeMs(from);
        bar.toMs = to == last + 1 ? max_ : EdgeMs(to);
        for (std::size_t bin = from; bin < to; ++bin) {
            bar.count += bins_[bin];
        }
        bars.push_back(bar);
    }
    return bars;
}

} // namespace mbhost
