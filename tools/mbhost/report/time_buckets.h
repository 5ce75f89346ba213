// A quantity over a run of any length in fixed memory: kCount buckets of one
// width, the first from the run's start. When a moment falls past the last
// bucket, neighbouring buckets are joined in pairs and the width doubles, so
// that the whole run always fits. From 0.1 s wide, 256 buckets hold 25.6 s;
// a week ends 3276.8 s (about 55 min) wide, with 185 buckets used.
// A Cell is default-constructible and has Merge(const Cell& later) and Empty().
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace mbhost {

template <typename Cell> class TimeBuckets {
public:
    static constexpr std::size_t kCount = 256;
    static constexpr int64_t kFirstWidthMs = 100;

    // The bucket of the moment `ms` after the run's start (before it: the first).
    Cell& At(int64_t ms)
    {
        ms = std::max<int64_t>(ms, 0);
        while (ms / widthMs_ >= static_cast<int64_t>(kCount)) {
            Join();
        }
        auto index = static_cast<std::size_t>(ms / widthMs_);
        used_ = std::max(used_, index + 1);
        return cells_[index];
    }

    int64_t WidthMs() const { return widthMs_; }
    // Buckets up to the last one that was given a moment.
    std::size_t Used() const { return used_; }
    const Cell& operator[](std::size_t i) const { return cells_[i]; }

private:
    void Join()
    {
        for (std::size_t i = 0; i < kCount / 2; ++i) {
            Cell joined = cells_[2 * i];
            joined.Merge(cells_[2 * i + 1]);
            cells_[i] = joined;
        }
        std::fill(cells_.begin() + kCount / 2, cells_.end(), Cell{});
        widthMs_ *= 2;
        used_ = (used_ + 1) / 2;
    }

    std::array<Cell, kCount> cells_{};
    int64_t widthMs_ = kFirstWidthMs;
    std::size_t used_ = 0;
};

} // namespace mbhost
