/*
 * Keeps one program-wide record of whether the line is lost: the first report fixes the reason,
 * and Clear_LineLost empties the record for a new one.
 */
#include "serial/line_status.h"

namespace {

struct LineStatus {
    bool lost = false;
    std::string reason;
};

LineStatus& status()
{
    static LineStatus current;
    return current;
}

}  // namespace

void Report_LineLost(const std::string& reason)
{
    if (status().lost)
        return;
    status().lost = true;
    status().reason = reason;
}

bool Line_Lost()
{
    return status().lost;
}

const std::string& Line_LostReason()
{
    return status().reason;
}

void Clear_LineLost()
{
    status() = LineStatus{};
}
