// When a poll tries a broken link again: at once the first time, then after
// a delay that doubles with every attempt that brings no good read (1 s, 2 s,
// 4 s ... up to 30 s), so that a peer that is gone for long costs little.
// A good read starts it over.
#pragma once

#include <chrono>

namespace mbhost {

class ReconnectBackoff {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kFirst{1000};
    static constexpr std::chrono::milliseconds kLongest{30000};

    bool Due(Clock::time_point now) const { return !waiting_ || now >= next_; }
    // Counts an attempt at `now`; the wait before the next one.
    std::chrono::milliseconds Attempted(Clock::time_point now)
    {
        std::chrono::milliseconds wait = delay_;
        next_ = now + wait;
        waiting_ = true;
        delay_ = delay_ * 2 > kLongest ? kLongest : delay_ * 2;
        return wait;
    }
    void Reset()
    {
        waiting_ = false;
        delay_ = kFirst;
    }

private:
    bool waiting_ = false;
    Clock::time_point next_{};
    std::chrono::milliseconds delay_ = kFirst;
};

} // namespace mbhost
