#pragma once
// What no stop-and-wait update can beat on a 115200 baud 8N1 line: the 1000 ms pause before
// the port is opened and every byte sent and received at 10 bit times each. The update also
// waits before the header until no block's answer can come again (RepeatWindowMs after the
// last answer): a price of its own, so the benchmarks divide their wall time by both bounds,
// the line's and the line's with that wait.

#include "transfer/answer_books.h"

namespace varokey::bench {

inline constexpr double BitsPerByte = 10.0;  // start bit, 8 data bits, stop bit
inline constexpr double BaudRate = 115200.0;
inline constexpr double PauseSeconds = 1.0;  // the update run's wait before it opens the port
inline constexpr double QuietBeforeHeaderSeconds = RepeatWindowMs / 1000.0;

struct LineTimeBounds {
    double line = 0;       // the pause and the bytes on the wire
    double withQuiet = 0;  // ... and the wait before the header
};

inline LineTimeBounds LineTimeBounds_Seconds(unsigned long long bytesSent,
                                             unsigned long long bytesReceived)
{
    const double line = (bytesSent + bytesReceived) * BitsPerByte / BaudRate + PauseSeconds;
    return {line, line + QuietBeforeHeaderSeconds};
}

}  // namespace varokey::bench
