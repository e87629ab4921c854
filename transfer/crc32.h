#pragma once
// The boot loader's CRC-32: the reflected table of polynomial 0x04C11DB7, but started at 0
// and not inverted at the end, so it is not the common CRC-32 (whose check value is
// 0xCBF43926). zlib's crc32(data, 0xFFFFFFFF) ^ 0xFFFFFFFF gives the same value.

#include <array>
#include <cstdint>

extern const std::array<std::uint32_t, 256> Crc32Table;

[[nodiscard]] std::uint32_t Calc_Crc32(const std::uint8_t* data, std::uint32_t count);
