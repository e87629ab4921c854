#pragma once
// The packets and frames the boot loader expects, built here from the packet layout and
// zlib's CRC-32, independently of the engine's codec.

#include <cstdint>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

// The boot loader's CRC (start 0, no final inversion) by way of zlib.
std::uint32_t ZlibCrc(const std::uint8_t* data, std::size_t count);
inline std::uint32_t ZlibCrc(const Bytes& bytes) { return ZlibCrc(bytes.data(), bytes.size()); }

std::uint32_t BigEndian32(const Bytes& bytes, std::size_t at);

Bytes ExpectedDataPacket(const std::uint8_t* data, std::size_t n, std::uint32_t address);
Bytes ExpectedHeaderPacket();
// Frame start, the packet with 0x00..0x02 escaped, frame end.
Bytes Framed(const Bytes& packet);
