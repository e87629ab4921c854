#pragma once
// A pseudo-terminal moves bytes as fast as the kernel copies them; a real line at 115200
// baud 8N1 moves one byte per 10 bit times (about 86.8 us). The pacer tells when each byte
// would be through the line. It counts from the start of the current burst rather than
// adding a delay per byte, so rounding never accumulates over a long frame.

#include <chrono>
#include <cstdint>

namespace varokey::sim {

using SimClock = std::chrono::steady_clock;

class LinePacer {
public:
    static constexpr std::uint32_t Baud = 115200;
    static constexpr std::uint32_t BitsPerByte = 10;  // start bit, 8 data bits, stop bit

    explicit LinePacer(bool enabled) : enabled_(enabled) {}

    // A byte ready to go at `ready` is through the line at the returned time. Bytes must
    // be passed in line order with non-decreasing `ready`.
    SimClock::time_point Through(SimClock::time_point ready);

private:
    bool enabled_;
    SimClock::time_point burstStart_{};
    std::uint64_t burstBytes_ = 0;
    SimClock::time_point lineFree_{};
};

}  // namespace varokey::sim
