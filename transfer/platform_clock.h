#pragma once
// The millisecond tick and the sleep the update run uses. The tick is 32 bits wide and
// wraps after about 49.7 days, as the boot loader protocol's timer expects. Tests swap in
// a fake clock so that the 3000 ms answer time-out and the tick wrap run instantly.

#include <cstdint>

struct PlatformClock {
    std::uint32_t (*tick)();          // milliseconds, wrapping modulo 2^32
    void (*sleep)(std::uint32_t ms);  // blocks the calling thread
};

// The real clock: std::chrono::steady_clock and std::this_thread::sleep_for.
const PlatformClock& System_Clock();

// Replaces the clock (nullptr restores the system clock).
void Set_PlatformClock(const PlatformClock* clock);

// The update run's tick and sleep, under the Windows kernel's names that the run was written
// against. They live in a namespace of their own so that a file may include <windows.h>,
// whose global GetTickCount and Sleep they would otherwise clash with.
namespace platform {
std::uint32_t GetTickCount();
void Sleep(std::uint32_t ms);
}  // namespace platform
