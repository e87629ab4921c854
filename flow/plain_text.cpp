/*
 * Walks text one UTF-8 character at a time and replaces whatever a terminal or a JSON parser would
 * act on or reject. Both functions let Utf8_SequenceLength measure the character at `at`; a length
 * of 0 marks a byte that belongs to no valid one. Is_ControlCharacter is asked last, after the
 * characters that have their own replacement.
 */
#include "plain_text.h"

#include <cstdint>
#include <cstdio>

#include "report/text_scan.h"

std::string Neutralise_ControlCharacters(std::string_view text, bool keepLineBreaks)
{
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = Utf8_SequenceLength(text, at);
        const char c = text[at];
        if (length == 0) {
            result += '?';
            // One byte only, so that a valid character right after a bad byte is still copied.
            ++at;
            continue;
        }
        // "\r\n" with `keepLineBreaks` gives a blank and a line break, since "\r" is blanked
        // either way.
        if (c == '\n' && keepLineBreaks)
            result += '\n';
        else if (c == '\t' || c == '\n' || c == '\r')
            result += ' ';
        else if (Is_ControlCharacter(text, at, length))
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
        const std::size_t length = Utf8_SequenceLength(text, at);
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
        } else if (Is_ControlCharacter(text, at, length)) {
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
