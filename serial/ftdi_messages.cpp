/*
 * Fills translated patterns with their values, which must come in the order of %1, %2 and so on;
 * the lost-line message takes the converter first, then the reason.
 */
#include "serial/ftdi_messages.h"

#include "i18n/fill_message.h"
#include "i18n/translate.h"

std::string FtdiMessage(const char* translated, std::initializer_list<std::string> values)
{
    return Fill_Message(translated, values);
}

std::string FtdiLineLost_Message(const std::string& converter, const std::string& reason)
{
    return FtdiMessage(Tr("Lost the connection to the %1: %2. Check the USB cable, plug the "
                       "VARO-Adapter in again and run the update again."),
                       {converter, reason});
}
