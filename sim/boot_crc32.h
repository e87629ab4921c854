#pragma once
// The boot loader's own CRC-32, computed bit by bit: reflected polynomial 0xEDB88320,
// started at 0 and not inverted at the end. The virtual stick checks the updater's packets
// with this and nothing else, so that an error in the updater's table-driven CRC shows up
// as a rejected packet instead of agreeing with itself.

#include <cstdint>
#include <span>

namespace varokey::sim {

[[nodiscard]] std::uint32_t BootCrc32(std::span<const std::uint8_t> bytes);

}  // namespace varokey::sim
