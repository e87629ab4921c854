#include "platform_clock.h"

#include <chrono>
#include <thread>

namespace {

std::uint32_t steadyTick()
{
    using namespace std::chrono;
    // Unsigned 32-bit differences survive the wrap: 5 - 0xFFFFFFFB is 10.
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // Truncation to 32 bits is the point: the tick wraps like the original's.
    return static_cast<std::uint32_t>(ms);
}

void threadSleep(std::uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

const PlatformClock systemClock{steadyTick, threadSleep};
const PlatformClock* current = &systemClock;

}  // namespace

const PlatformClock& System_Clock()
{
    return systemClock;
}

void Set_PlatformClock(const PlatformClock* clock)
{
    // Only the pointer is kept, so the clock must outlive its use; null restores the system clock.
    current = clock ? clock : &systemClock;
}

std::uint32_t platform::GetTickCount()
{
    return current->tick();
}

void platform::Sleep(std::uint32_t ms)
{
    current->sleep(ms);
}
