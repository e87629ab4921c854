#include "library_text.h"

#include "stick_info.h"

namespace {

// The length of the UTF-8 sequence at `at`, or 0 when none begins there. Overlong forms,
// surrogates and code points beyond U+10FFFF are no UTF-8.
std::size_t sequenceLength(const std::string& text, std::size_t at)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else
        return 0;
    if (at + length > text.size())
        return 0;
    if (byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF)
            return 0;
    }
    return length;
}

bool isUtf8(const std::string& text)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t length = sequenceLength(text, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

// C0, DEL, and C1 (U+0080..U+009F, two bytes in UTF-8: C2 80..C2 9F).
bool isControl(const std::string& text, std::size_t at, std::size_t length)
{
    const auto lead = static_cast<unsigned char>(text[at]);
    if (length == 1)
        return lead < 0x20 || lead == 0x7F;
    return length == 2 && lead == 0xC2 && static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

}  // namespace

std::string Library_Text(const std::string& raw)
{
    const std::string text = isUtf8(raw) ? raw : Cp1252_ToUtf8(raw);
    std::string shown;
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++characters) {
        if (characters == LibraryTextLimit)
            return shown + "…";
        const std::size_t length = sequenceLength(text, at);
        if (length == 0) {  // not after the conversion above; never loop on it
            shown += '?';
            ++at;
            continue;
        }
        if (isControl(text, at, length))
            shown += '?';
        else
            shown.append(text, at, length);
        at += length;
    }
    return shown;
}
