#include "serial/ftdi_messages.h"

#include "i18n/translate.h"

std::string FtdiMessage(const char* translated, std::initializer_list<std::string> values)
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

std::string FtdiLineLost_Message(const std::string& converter, const std::string& reason)
{
    return FtdiMessage(Tr("Lost the connection to the %1: %2. Check the USB cable, plug the "
                       "VARO-Adapter in again and run the update again."),
                       {converter, reason});
}
