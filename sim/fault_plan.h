#pragma once
// Which packets the virtual stick mistreats, and how. Packets are numbered from 1 in the
// order they arrive, resends included, so that a plan names exactly one packet of a run.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace varokey::sim {

enum class Fault {
    Reject,   // answer 7 without taking the packet
    Garble,   // answer a byte that is neither 6 nor 7
    Silent,   // leave the packet unanswered
    Split,    // send the answer frame in two pieces with a pause between
    Pad,      // send bytes after the answer's frame end
    Empty,    // answer with the empty frame 00 01
    FlipBit,  // flip one bit of the received packet before the boot loader checks it
    Late,     // take the packet but answer only after the late delay (a long flash erase)
    Double,   // answer twice
    Flood,    // instead of answering, send a stream of 0x00 bytes
    Fragment, // send the start of an acknowledgement (00 06) whose frame end is lost, and
              // the real answer after a pause
    Noise,    // after the answer, a lone 0x00 on the line (the noise delay later)
};

class FaultPlan {
public:
    // Adds a comma-separated list of packet numbers ("3,17,120").
    [[nodiscard]] bool Add(Fault fault, std::string_view list, std::string* error);
    [[nodiscard]] bool Has(Fault fault, std::uint32_t packet) const;

    bool rejectAll = false;                // answer 7 to everything
    std::optional<std::uint32_t> closeAfter;  // close the line after this many packets

private:
    std::set<std::pair<Fault, std::uint32_t>> entries_;
};

// Parses a positive decimal number; false on anything else.
[[nodiscard]] bool ParsePositive(std::string_view text, std::uint32_t* value);

}  // namespace varokey::sim
