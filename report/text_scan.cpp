/*
 * Measures a UTF-8 sequence from its lead byte and the second-byte range that lead allows; the
 * whole-text check steps by these lengths, and the control test expects one.
 */
#include "text_scan.h"

#include <cstdint>

std::size_t Utf8_SequenceLength(std::string_view text, std::size_t at)
{
    // No bounds check here, so `at` must lie inside the text.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[at + i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80)
        return 1;
    // The second byte's range rules out overlong forms, surrogates and code points past
    // U+10FFFF; every later byte is a plain continuation byte.
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // E0 9F BF would be U+07FF, which fits in two bytes.
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The size is tested first, so a cut-off E2 82 gives 0 before anything past the end is read.
    if (at + length > text.size() || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    }
    return length;
}

bool Is_Utf8(std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8_SequenceLength(text, at);
        // Stepping on by 0 would loop for ever.
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

bool Is_ControlCharacter(std::string_view text, std::size_t at, std::size_t length)
{
    // A length of 0 gives false, so invalid bytes need their own check.
    const auto lead = static_cast<std::uint8_t>(text[at]);
    if (length == 1)
        return lead < 0x20 || lead == 0x7F;
    // C1 in UTF-8: C2 80 to C2 9F.
    return length == 2 && lead == 0xC2 && static_cast<std::uint8_t>(text[at + 1]) <= 0x9F;
}
