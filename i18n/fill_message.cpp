/*
 * Replaces %1, %2 and so on one value at a time, each marker only where it first stands; a value
 * without a marker is skipped.
 */
#include "i18n/fill_message.h"

std::string Fill_Message(const char* translated, std::initializer_list<std::string> values)
{
    std::string text = translated;
    int number = 1;
    for (const std::string& value : values) {
        const std::string marker = "%" + std::to_string(number++);
        const auto at = text.find(marker);
        if (at != std::string::npos)
            text.replace(at, marker.size(), value);
    }
    return text;
}
