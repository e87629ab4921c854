#include "library_text.h"

#include "report/text_scan.h"
#include "stick_info.h"

std::string Library_Text(const std::string& raw)
{
    const std::string text = Is_Utf8(raw) ? raw : Cp1252_ToUtf8(raw);
    std::string shown;
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++characters) {
        if (characters == LibraryTextLimit)
            return shown + "…";
        const std::size_t length = Utf8_SequenceLength(text, at);
        if (length == 0) {  // not after the conversion above; never loop on it
            shown += '?';
            ++at;
            continue;
        }
        if (Is_ControlCharacter(text, at, length))
            shown += '?';
        else
            shown.append(text, at, length);
        at += length;
    }
    return shown;
}
