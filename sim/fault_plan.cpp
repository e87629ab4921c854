#include "fault_plan.h"

#include <charconv>

namespace varokey::sim {

bool ParsePositive(std::string_view text, std::uint32_t* value)
{
    std::uint32_t parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (ec != std::errc{} || end != text.data() + text.size() || parsed == 0)
        return false;
    *value = parsed;
    return true;
}

bool FaultPlan::Add(Fault fault, std::string_view list, std::string* error)
{
    while (true) {
        const auto comma = list.find(',');
        const std::string_view item = list.substr(0, comma);
        std::uint32_t packet = 0;
        if (!ParsePositive(item, &packet)) {
            if (error)
                *error = "\"" + std::string(item) +
                         "\" is not a packet number (packets count from 1, e.g. 3,17,120)";
            return false;
        }
        entries_.emplace(fault, packet);
        if (comma == std::string_view::npos)
            return true;
        list.remove_prefix(comma + 1);
    }
}

bool FaultPlan::Has(Fault fault, std::uint32_t packet) const
{
    return entries_.contains({fault, packet});
}

}  // namespace varokey::sim
