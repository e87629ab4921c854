/*
 * Pins Calc_Crc32 to fixed values and to zlib, then checks that the embedded firmware image has
 * the expected size, version text and vector table.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include "expected_packets.h"
#include "transfer/crc32.h"
#include "transfer/firmware_payload.h"

namespace {

TEST(Crc32, CheckValues)
{
    const char* digits = "123456789";
    // The common CRC-32 gives 0xCBF43926 for these digits; starting at 0 without a final inversion
    // gives this value instead.
    EXPECT_EQ(Calc_Crc32(reinterpret_cast<const std::uint8_t*>(digits), 9), 0x2DFD2D88u);
    EXPECT_EQ(Calc_Crc32(nullptr, 0), 0u);
    // These are the usual reflected CRC-32 table entries, so only the start value and the final
    // inversion set this variant apart.
    EXPECT_EQ(Crc32Table[0], 0x00000000u);
    EXPECT_EQ(Crc32Table[1], 0x77073096u);
    EXPECT_EQ(Crc32Table[2], 0xEE0E612Cu);
    EXPECT_EQ(Crc32Table[3], 0x990951BAu);
    EXPECT_EQ(Crc32Table[255], 0x2D02EF8Du);
}

TEST(Crc32, AgreesWithZlibOverTheImageAndItsSlices)
{
    EXPECT_EQ(Calc_Crc32(FirmwareImage, FirmwareImageSize), ZlibCrc(FirmwareImage, FirmwareImageSize));
    // The last start is chosen by its end: 30653 + 267 = 30920, so the longest slice stops exactly
    // at the image's last byte.
    for (std::size_t start : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{30653}})
        for (std::uint32_t length : {1u, 7u, 256u, 267u})
            EXPECT_EQ(Calc_Crc32(FirmwareImage + start, length), ZlibCrc(FirmwareImage + start, length))
                << "start " << start << ", length " << length;
}

TEST(FirmwarePayload, ConstantsAndImageShape)
{
    EXPECT_EQ(sizeof FirmwareImage, 30920u);
    EXPECT_EQ(std::memcmp(FirmwareTag, "ComP", 4), 0);
    EXPECT_STREQ(FirmwareVersion, " FW-0112");

    // A Cortex-M image: stack pointer in RAM, Thumb reset vector inside the image.
    const auto word = [](std::size_t at) {
        // Cortex-M vectors are little-endian, unlike the packet fields.
        return std::uint32_t{FirmwareImage[at]} | std::uint32_t{FirmwareImage[at + 1]} << 8
               | std::uint32_t{FirmwareImage[at + 2]} << 16 | std::uint32_t{FirmwareImage[at + 3]} << 24;
    };
    EXPECT_EQ(word(0) & 0xFFF00000u, 0x20000000u);
    EXPECT_EQ(word(4) & 1u, 1u);
    EXPECT_GE(word(4), 0x8000u);
    // With the image loaded at 0x8000, the reset vector must lie below 0x8000 + 30920 = 0xF8C8.
    EXPECT_LT(word(4), 0x8000u + FirmwareImageSize);
    const auto* end = FirmwareImage + FirmwareImageSize;
    // Searches for the 8 characters without their terminating zero.
    EXPECT_NE(std::search(FirmwareImage, end, FirmwareVersion, FirmwareVersion + 8), end)
        << "the image carries its version text";
    EXPECT_EQ(FirmwareImage[FirmwareImageSize - 1], 0xFF) << "erased flash at the end";
}

}  // namespace
