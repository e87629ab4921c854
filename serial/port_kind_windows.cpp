#include "port_kind.h"

#include "i18n/fill_message.h"
#include "i18n/translate.h"
#include "serial/com_port_listing_windows.h"

std::string Port_NotFtdiNote(const std::string& port)
{
    // Only a port that Windows lists as another device's is named: of one it does not
    // list (a port a driver makes without Plug and Play, Wine's) it tells nothing.
    if (!ComPort_IsName(port))
        return {};
    const std::string device = ComPort_OtherDevice(port);
    if (device.empty())
        return {};
    return Fill_Message(Tr("The COM port %1 belongs to %2, which Windows does not show as an "
                           "FTDI converter. The update is meant for the VARO-Adapter's FTDI "
                           "converter: if this port is not the adapter's, end the program "
                           "before the update."),
                        {ComPort_DisplayName(port), device});
}
