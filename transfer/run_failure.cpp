#include "run_failure.h"

#include <utility>

namespace {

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
