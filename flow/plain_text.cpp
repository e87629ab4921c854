/*
 * Walks a string one UTF-8 sequence at a time and copies it, replacing or escaping what a terminal
 * or a JSON reader could not take. Both public functions share one decoder: it gives the length of
 * the sequence at the current offset, and they advance by that length, or by one byte when it is
 * 0. No state is kept between calls.
 */
#include "plain_text.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence at `at` (1..4), or 0 when it is not valid.
std::size_t sequenceLength(std::string_view text, std::size_t at)
{
    // Bytes are compared as unsigned: where char is signed, 0xC3 would be negative and pass the
    // ASCII test below.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is refused here, before the loop reads its
    // continuation bytes.
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not valid.
    const std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    // The bytes E0 80 80 give code 0, below the 0x800 that three bytes need; ED A0 80 gives
    // 0xD800, a surrogate.
    if (code < smallest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return 0;
    return length;
}

bool isC1(std::string_view text, std::size_t at, std::size_t length)
{
    return length == 2 && static_cast<std::uint8_t>(text[at]) == 0xC2 &&
           static_cast<std::uint8_t>(text[at + 1]) < 0xA0;
}

}  // namespace

std::string Neutralise_ControlCharacters(std::string_view text, bool keepLineBreaks)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequenceLength(text, at);
        const char c = text[at];
        if (length == 0) {
            result += '?';
            // Only one byte is skipped, so a valid character right after a bad byte is still kept:
            // the bytes E2 41 become "?A".
            ++at;
            continue;
        }
        if (c == '\n' && keepLineBreaks)
            result += '\n';
        else if (c == '\t' || c == '\n' || c == '\r')
            result += ' ';
        else if ((length == 1 && (static_cast<std::uint8_t>(c) < 0x20 || c == 0x7F)) ||
                 isC1(text, at, length))
            result += '?';
        else
            result.append(text, at, length);
        at += length;
    }
    return result;
}

std::string Json_String(std::string_view text)
{
    std::string result = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequenceLength(text, at);
        const auto c = static_cast<std::uint8_t>(text[at]);
        if (length == 0) {
            result += "\\ufffd";
            ++at;
            continue;
        }
        if (c == '"' || c == '\\') {
            result += '\\';
            result += static_cast<char>(c);
        } else if (c == '\n') {
            result += "\\n";
        } else if (c == '\t') {
            result += "\\t";
        } else if (c < 0x20 || c == 0x7F || isC1(text, at, length)) {
            // Escaped, so that the line shows no raw control character on a terminal.
            const unsigned code = length == 1 ? c : static_cast<std::uint8_t>(text[at + 1]);
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", code);
            result += escape;
        } else {
            result.append(text, at, length);
        }
        at += length;
    }
    return result + '"';
}
