#include "line_pacer.h"

namespace varokey::sim {

SimClock::time_point LinePacer::Through(SimClock::time_point ready)
{
    if (!enabled_)
        return ready;
    // An idle line starts a new burst; otherwise the byte queues behind the last one.
    if (ready >= lineFree_) {
        burstStart_ = ready;
        burstBytes_ = 0;
    }
    ++burstBytes_;
    const auto lineTime = std::chrono::nanoseconds(burstBytes_ * BitsPerByte * 1'000'000'000ull / Baud);
    lineFree_ = burstStart_ + std::chrono::duration_cast<SimClock::duration>(lineTime);
    return lineFree_;
}

}  // namespace varokey::sim
