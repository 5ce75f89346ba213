// The POSIX tick: CLOCK_MONOTONIC in milliseconds, low 32 bits.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

uint64_t MonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

TEST(PosixTick, IsTheMonotonicClockInMillisecondsTruncatedTo32Bits)
{
    for (int i = 0; i < 1000; ++i) {
        const uint64_t before = MonotonicMs();
        const uint32_t tick = platform::GetTickCount();
        const uint64_t after = MonotonicMs();
        // Wrap-aware: the tick lies between the two readings.
        ASSERT_LE(static_cast<uint32_t>(tick - static_cast<uint32_t>(before)), static_cast<uint32_t>(after - before))
            << "tick " << tick << " outside " << before << ".." << after;
    }
}

} // namespace
