/*
 * Walks the reconnect backoff through made-up times, so nothing sleeps: each attempt returns the
 * wait before the next, and a reset makes one due at once.
 */
#include "host/backoff.h"

#include <gtest/gtest.h>

namespace mbhost {
namespace {

using std::chrono::milliseconds;

TEST(ReconnectBackoff, FirstAtOnceThenDoublingWaitsUpToTheLongest)
{
    ReconnectBackoff b;
    auto t = ReconnectBackoff::Clock::time_point{} + std::chrono::hours(1);
    const milliseconds waits[] = {milliseconds(1000),  milliseconds(2000),  milliseconds(4000), milliseconds(8000),
                                  milliseconds(16000), milliseconds(30000), milliseconds(30000)};
    for (milliseconds wait : waits) {
        ASSERT_TRUE(b.Due(t));
        EXPECT_EQ(b.Attempted(t), wait);
        // After the first attempt, 999 ms is too early and 1000 ms is due.
        EXPECT_FALSE(b.Due(t + wait - milliseconds(1)));
        t += wait;
    }
    b.Reset(); // a good read
    EXPECT_TRUE(b.Due(t));
    EXPECT_EQ(b.Attempted(t), milliseconds(1000));
}

} // namespace
} // namespace mbhost
