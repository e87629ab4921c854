#pragma once
// What no stop-and-wait update can beat on a 115200 baud 8N1 line: the 1000 ms pause before
// the port is opened, the wait for a settled line before the header (no block's answer may
// come again when the header is answered), and every byte sent and received at 10 bit
// times each. The benchmarks divide their wall time by it.

#include "transfer/answer_match.h"

namespace varokey::bench {

inline constexpr double BitsPerByte = 10.0;  // start bit, 8 data bits, stop bit
inline constexpr double BaudRate = 115200.0;
inline constexpr double PauseSeconds = 1.0;  // the update run's wait before it opens the port

inline double LineTimeBound_Seconds(unsigned long long bytesSent,
                                    unsigned long long bytesReceived)
{
    return (bytesSent + bytesReceived) * BitsPerByte / BaudRate + PauseSeconds +
           RepeatWindowMs / 1000.0;
}

}  // namespace varokey::bench
