/*
 * Builds the table at compile time and folds a buffer through it byte by byte.
 */
#include "crc32.h"

namespace {

constexpr std::uint32_t ReflectedPolynomial = 0xEDB88320;  // 0x04C11DB7 bit-reversed

constexpr std::array<std::uint32_t, 256> makeTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t index = 0; index < 256; ++index) {
        std::uint32_t crc = index;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ ReflectedPolynomial : crc >> 1;
        table[index] = crc;
    }
    return table;
}

}  // namespace

// The header's extern declaration gives this constexpr array external linkage; alone it would be
// internal.
constexpr std::array<std::uint32_t, 256> Crc32Table = makeTable();

static_assert(makeTable()[1] == 0x77073096 && makeTable()[2] == 0xEE0E612C
                  && makeTable()[3] == 0x990951BA,
              "the reflected CRC-32 table of polynomial 0x04C11DB7");

std::uint32_t Calc_Crc32(const std::uint8_t* data, std::uint32_t count)
{
    // The boot loader starts at 0 and does not invert the result.
    std::uint32_t crc = 0;
    // Leading zero bytes leave crc at 0, as does a count of 0; the single byte 0x01 gives
    // 0x77073096.
    for (std::uint32_t i = 0; i < count; ++i)
        crc = Crc32Table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}
