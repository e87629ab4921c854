#include "stick_info.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// Where the record's fields begin.
constexpr std::size_t SnrLeadOffset = 9;
constexpr std::size_t StickSnrOffset = 10;
constexpr std::size_t StickFwOffset = 20;
constexpr std::size_t FwDigitsOffset = 24;

// Length of the text: up to its zero byte, or the whole record when a library left none.
std::size_t textLength(const char* info, std::size_t size)
{
    if (!info)
        return 0;
    const void* zero = std::memchr(info, 0, size);
    return zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - info) : size;
}

// The stick's texts go to a terminal and into labels. A control character in them could
// clear the screen, move the cursor or fake a line (C0: ESC, CR, BS, ...; DEL), and the
// five bytes code page 1252 leaves undefined would be C1 controls to a reader that takes
// the text as Latin-1. Each becomes '?', one byte for one, so that the fields keep their
// offsets and lengths (the info window checks the stick ID's length). The other bytes
// 0x80..0x9F are printable characters of code page 1252 and stay.
char harmless(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    const bool c0 = byte < 0x20;
    const bool del = byte == 0x7F;
    const bool undefinedInCp1252 =
        byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
    return c0 || del || undefinedInCp1252 ? '?' : c;
}

std::string shownText(const char* from, std::size_t length)
{
    std::string text(from, length);
    for (char& c : text)
        c = harmless(c);
    return text;
}

std::string textFrom(const char* info, std::size_t size, std::size_t offset)
{
    const std::size_t length = textLength(info, size);
    return length > offset ? shownText(info + offset, length - offset) : std::string();
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// White space as the C library's isspace() knows it in the "C" locale.
bool isWhiteSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void appendUtf8(std::string* out, char32_t codePoint)
{
    if (codePoint < 0x80) {
        out->push_back(static_cast<char>(codePoint));
    } else if (codePoint < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (codePoint >> 6)));
        out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xE0 | (codePoint >> 12)));
        out->push_back(static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (codePoint & 0x3F)));
    }
}

// Code page 1252 differs from Latin-1 only in 0x80..0x9F. The five bytes the code page
// leaves undefined become U+FFFD: passing them on as C1 control characters would put
// invisible controls on the user's terminal.
constexpr char32_t Replacement = 0xFFFD;
constexpr char32_t Cp1252High[32] = {
    0x20AC, Replacement, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80..87
    0x02C6, 0x2030,      0x0160, 0x2039, 0x0152, Replacement, 0x017D, Replacement,  // 88..8F
    Replacement, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90..97
    0x02DC, 0x2122,      0x0161, 0x203A, 0x0153, Replacement, 0x017E, 0x0178,  // 98..9F
};

}  // namespace

std::string StickInfo_SerialText(const char* info, std::size_t size)
{
    // The serial number never takes a character of StickFw: the text is cut before it.
    const std::size_t length = std::min(textLength(info, size), StickFwOffset);
    if (length <= SnrLeadOffset)
        return std::string();
    return shownText(info + SnrLeadOffset, length - SnrLeadOffset);
}

std::string StickInfo_FirmwareText(const char* info, std::size_t size)
{
    return textFrom(info, size, StickFwOffset);
}

std::string StickInfo_StickIdText(const char* info, std::size_t size)
{
    return textFrom(info, size, StickSnrOffset);
}

std::int32_t StickInfo_Version(const char* info, std::size_t size)
{
    // The short form, and the record before any query, end at or before FwDigits.
    const std::size_t length = textLength(info, size);
    if (length <= FwDigitsOffset)
        return 0;
    return Read_VersionNumber(std::string(info, length), FwDigitsOffset);
}

std::int32_t Read_VersionNumber(const std::string& text, std::size_t pos)
{
    std::size_t i = pos;
    if (i < text.size() && !isDigit(text[i]))
        ++i;
    while (i < text.size() && isWhiteSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    // Digits beyond the 32-bit range saturate instead of overflowing.
    const std::int64_t limit = negative
        ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
        : std::numeric_limits<std::int32_t>::max();
    std::int64_t magnitude = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > limit)
            magnitude = limit;
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::string Cp1252_ToUtf8(const std::string& text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x80 && byte <= 0x9F)
            appendUtf8(&out, Cp1252High[byte - 0x80]);
        else
            appendUtf8(&out, byte);  // ASCII and Latin-1 share their code points
    }
    return out;
}
