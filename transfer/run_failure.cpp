/*
 * Holds two pieces of process-wide state, the record of the last failed run and a stop flag, each
 * of which keeps its value until a caller clears or replaces it.
 */
#include "run_failure.h"

#include <atomic>
#include <utility>

namespace {

// Lock-free, so a signal handler may set it.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

RunFailure& lastFailure()
{
    static RunFailure failure;
    return failure;
}

}  // namespace

const RunFailure& Last_RunFailure()
{
    return lastFailure();
}

void Clear_RunFailure()
{
    lastFailure() = RunFailure{};
}

void Record_RunFailure(RunFailure failure)
{
    lastFailure() = std::move(failure);
}

void Request_RunStop()
{
    // Relaxed order is enough, because the flag announces no other data.
    stopRequested.store(true, std::memory_order_relaxed);
}

bool Run_StopRequested()
{
    return stopRequested.load(std::memory_order_relaxed);
}

void Clear_RunStop()
{
    stopRequested.store(false, std::memory_order_relaxed);
}
