#include "report/response_times.h"

#include <algorithm>
#include <cmath>

namespace mbhost {
namespace {

constexpr double kFirstMs = 0.01;
constexpr double kGrowth = 1.02;

} // namespace

void ResponseTimes::Add(double ms)
{
    min_ = count_ == 0 ? ms : std::min(min_, ms);
    max_ = count_ == 0 ? ms : std::max(max_, ms);
    ++count_;
    double index = ms <= kFirstMs ? 0 : std::floor(std::log(ms / kFirstMs) / std::log(kGrowth));
    ++bins_[static_cast<std::size_t>(std::min(index, static_cast<double>(kBins - 1)))];
}

double ResponseTimes::Median() const
{
    if (count_ == 0) {
        return 0;
    }
    uint64_t middle = (count_ + 1) / 2; // the answer that has as many at or below it as above
    uint64_t seen = 0;
    std::size_t bin = 0;
    for (; bin < kBins; ++bin) {
        seen += bins_[bin];
        if (seen >= middle) {
            break;
        }
    }
    double centre = kFirstMs * std::pow(kGrowth, static_cast<double>(bin) + 0.5);
    return std::clamp(centre, min_, max_);
}

} // namespace mbhost
