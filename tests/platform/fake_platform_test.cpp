// The fake backend the unit tests rely on: sleeps advance the virtual clock.
#include "support/fake_platform/fake_platform.h"

#include <gtest/gtest.h>

// The fake's state is shared by the whole process, so each test begins with Reset. Starting 16
// ticks before the wrap, a sleep of 20 ends at tick 4, so code measuring time has to use unsigned
// differences.
TEST(FakePlatform, SleepAdvancesTheVirtualClockAndIsRecorded)
{
    platform::fake::Reset();
    platform::fake::Get().tick = 0xFFFFFFF0u;
    platform::Sleep(20);
    EXPECT_EQ(platform::GetTickCount(), 4u) << "the tick wraps";
    ASSERT_EQ(platform::fake::Get().sleeps.size(), 1u);
    EXPECT_EQ(platform::fake::Get().sleeps[0], 20u);
}

TEST(FakePlatform, RecordsPurgesAndDebugLines)
{
    platform::fake::Reset();
    platform::PurgeComm(5, platform::PURGE_RXCLEAR);
    platform::OutputDebugStringW(u"abc");
    ASSERT_EQ(platform::fake::Get().purges.size(), 1u);
    EXPECT_EQ(platform::fake::Get().purges[0].handle, 5);
    EXPECT_EQ(platform::fake::Get().purges[0].flags, platform::PURGE_RXCLEAR);
    ASSERT_EQ(platform::fake::Get().debugLines.size(), 1u);
    EXPECT_EQ(platform::fake::Get().debugLines[0], u"abc");
}

TEST(FakePlatform, RecordsInputDiscardsWithTheirTickAndTellsTheTest)
{
    platform::fake::Reset();
    platform::fake::Get().tick = 42;
    int told = 0;
    // No callback is installed yet, so the result is 0, but the call is still recorded. That is
    // why the scripted discard below is found at index 1.
    EXPECT_EQ(platform::DiscardInput(9), 0) << "nothing dropped on a line nobody scripted";
    platform::fake::Get().onDiscard = [&told](int32_t handle) {
        told = handle;
        return 5;
    };
    EXPECT_EQ(platform::DiscardInput(9), 5) << "what the test's line held";
    ASSERT_EQ(platform::fake::Get().discards.size(), 2u);
    EXPECT_EQ(platform::fake::Get().discards[1].handle, 9);
    EXPECT_EQ(platform::fake::Get().discards[1].tick, 42u);
    EXPECT_EQ(told, 9);
    EXPECT_TRUE(platform::fake::Get().purges.empty()) << "a discard is not a purge";
    // Removes the callback, which holds a reference to the local told and must not outlive this
    // test.
    platform::fake::Reset();
}
