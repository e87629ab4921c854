#pragma once
// The firmware the tool delivers, built into the program: the image, its tag and its
// version label are three independent constants. Nothing checks that the label matches
// the version text inside the image.

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t FirmwareImageSize = 30920;
extern const std::uint8_t FirmwareImage[FirmwareImageSize];
extern const std::uint8_t FirmwareTag[4];   // "ComP"
extern const char FirmwareVersion[9];       // " FW-0112", zero-terminated
