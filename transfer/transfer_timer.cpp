#include "transfer_timer.h"

#include "platform_clock.h"

std::int32_t Timer_Control(TimerRec* timer, std::uint8_t op, std::uint32_t value)
{
    const std::uint32_t now = platform::GetTickCount();
    switch (op) {
    case eTimerStart:
        timer->StartTick = now;
        timer->Duration = value;
        timer->Active = 1;
        return 0;
    case eTimerExpired:
        if (timer->Active != 1)
            return -1;
        if (now < timer->StartTick) {
            // The 32-bit tick wrapped since the start: the wait starts over from here.
            timer->StartTick = now;
            return 0;
        }
        // Compared as the time since the start: an end computed as StartTick + Duration
        // would wrap for a timer started in the last seconds before the tick wraps, and
        // such a timer would expire at once.
        return now - timer->StartTick >= timer->Duration ? 1 : 0;
    case eTimerElapsed:
        if (now < timer->StartTick)
            return -1;
        return static_cast<std::int32_t>(now - timer->StartTick);
    case eTimerReset:
        timer->StartTick = 0;
        timer->Duration = 0;
        timer->Active = 0;
        return 0;
    default:
        return -1;
    }
}
