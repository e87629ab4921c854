/*
 * Checks Timer_Control against a fake millisecond clock, so ticks can be set exactly, including
 * around the 32-bit wrap. Each table row optionally starts and resets a timer, moves the clock and
 * performs one operation, then compares the result and the start tick left behind. A separate test
 * polls one timer several times, because a poll after a wrap changes what later polls measure
 * from.
 */
#include <gtest/gtest.h>

#include <string>

#include "scripted_boot_loader.h"
#include "transfer/transfer_timer.h"

namespace {

struct TimerCase {
    const char* name;
    bool started;            // eTimerStart at startTick with duration
    bool resetAfterStart;
    std::uint32_t startTick;
    std::uint32_t duration;
    std::uint32_t now;
    std::uint8_t op;
    std::int32_t result;
    // Differs from startTick after a reset (0) or when an expiry query restarts the wait.
    std::uint32_t startTickAfter;
};

class TimerControl : public ::testing::TestWithParam<TimerCase> {
protected:
    ScriptedBootLoader clock;  // for its fake tick
};

TEST_P(TimerControl, Operation)
{
    const TimerCase& c = GetParam();
    TimerRec timer;
    if (c.started) {
        clock.now = c.startTick;
        ASSERT_EQ(Timer_Control(&timer, eTimerStart, c.duration), 0);
        EXPECT_EQ(timer.StartTick, c.startTick);
        EXPECT_EQ(timer.Duration, c.duration);
        EXPECT_EQ(timer.Active, 1);
    }
    if (c.resetAfterStart) {
        // The 1234 must be ignored: a reset leaves the duration at 0.
        ASSERT_EQ(Timer_Control(&timer, eTimerReset, 1234), 0);
        EXPECT_EQ(timer.StartTick, 0u);
        EXPECT_EQ(timer.Duration, 0u);
        EXPECT_EQ(timer.Active, 0);
    }
    clock.now = c.now;
    EXPECT_EQ(Timer_Control(&timer, c.op, 0), c.result);
    EXPECT_EQ(timer.StartTick, c.startTickAfter);
}

constexpr std::uint32_t T = 0x10000000;

// TickWrapped has 4112 ms between start and now in unsigned arithmetic, yet must report 0 and move
// the start to 0x10. StartedJustBeforeWrap ends at 0xAB8 after wrapping, so comparing now with
// that sum alone would report expiry after only 16 ms.
INSTANTIATE_TEST_SUITE_P(
    Timer, TimerControl,
    ::testing::Values(
        TimerCase{"NeverStarted", false, false, 0, 0, T, eTimerExpired, -1, 0},
        TimerCase{"Reset", true, true, T, 3000, T + 5000, eTimerExpired, -1, 0},
        TimerCase{"Running", true, false, T, 3000, T + 2999, eTimerExpired, 0, T},
        TimerCase{"ExpiresAtDuration", true, false, T, 3000, T + 3000, eTimerExpired, 1, T},
        TimerCase{"Expired", true, false, T, 3000, T + 90000, eTimerExpired, 1, T},
        // The tick wrapped below the start: the wait starts over from now.
        TimerCase{"TickWrapped", true, false, 0xFFFFF000, 3000, 0x00000010, eTimerExpired, 0, 0x10},
        // Started just before the tick wraps: its end lies beyond the wrap, not before it.
        TimerCase{"StartedJustBeforeWrap", true, false, 0xFFFFFF00, 3000, 0xFFFFFF10, eTimerExpired, 0,
                  0xFFFFFF00},
        TimerCase{"Elapsed", true, false, T, 3000, T + 1234, eTimerElapsed, 1234, T},
        TimerCase{"ElapsedBeforeStart", true, false, T, 3000, T - 1, eTimerElapsed, -1, T},
        TimerCase{"ElapsedIgnoresActive", false, false, 0, 0, 777, eTimerElapsed, 777, 0},
        TimerCase{"UnknownOperation", true, false, T, 3000, T + 5000, 4, -1, T},
        TimerCase{"UnknownOperation255", true, false, T, 3000, T + 5000, 255, -1, T}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Timer, WaitAfterWrapRunsAFullDurationFromTheWrap)
{
    ScriptedBootLoader clock;
    TimerRec timer;
    clock.now = 0xFFFFFFF0;
    Timer_Control(&timer, eTimerStart, 3000);
    // This poll, 21 ms after the start, moves the start to 5, so expiry comes at 3005 and not at
    // 2984.
    clock.now = 5;
    EXPECT_EQ(Timer_Control(&timer, eTimerExpired, 0), 0);
    clock.now = 5 + 2999;
    EXPECT_EQ(Timer_Control(&timer, eTimerExpired, 0), 0);
    clock.now = 5 + 3000;
    EXPECT_EQ(Timer_Control(&timer, eTimerExpired, 0), 1);
}

}  // namespace
