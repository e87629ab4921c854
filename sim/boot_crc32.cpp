/*
 * Divides the bytes bit by bit in one 32-bit register, lowest bit first; empty input yields 0.
 */
#include "boot_crc32.h"

namespace varokey::sim {

std::uint32_t BootCrc32(std::span<const std::uint8_t> bytes)
{
    std::uint32_t crc = 0;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc;
}

}  // namespace varokey::sim
