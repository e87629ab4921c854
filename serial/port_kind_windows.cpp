#include "port_kind.h"

#include "i18n/fill_message.h"
#include "i18n/translate.h"
#include "serial/com_port_listing_windows.h"
#include "serial/port_names.h"

std::string Port_NotFtdiNote(const std::string& port)
{
    if (!ComPort_IsName(port))
        return {};
    std::string error;
    const std::vector<ConverterInfo> converters = List_ComConverters(&error);
    if (!error.empty())
        return {};  // Windows did not tell
    for (const ConverterInfo& converter : converters) {
        if (Ports_Same(converter.port, port))
            return {};
    }
    return Fill_Message(Tr("The COM port %1 is not shown by Windows as an FTDI converter's port. "
                           "The update is meant for the VARO-Adapter's FTDI converter: if this "
                           "port is not the adapter's, end the program before the update."),
                        {ComPort_DisplayName(port)});
}
