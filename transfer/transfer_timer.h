#pragma once
// The answer timer of the update run: one entry point for four operations.

#include <cstdint>

struct TimerRec {
    std::uint32_t StartTick = 0;  // GetTickCount() at the start
    std::uint32_t Duration = 0;   // time-out in milliseconds
    std::int8_t Active = 0;       // 1 once started, 0 before the first start and after a reset
};

enum TimerOp : std::uint8_t {
    eTimerStart = 0,    // start with `value` ms; returns 0
    eTimerExpired = 1,  // 1 expired, 0 not yet, -1 not running
    eTimerElapsed = 2,  // ms since the start, -1 if the tick is below the start
    eTimerReset = 3,    // stop; returns 0
};

std::int32_t Timer_Control(TimerRec* timer, std::uint8_t op, std::uint32_t value);
