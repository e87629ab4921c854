#include "com_port_messages_windows.h"

#include <windows.h>

#include "serial/ftdi_messages.h"
#include "i18n/translate.h"
#include "platform/windows_text.h"

namespace {

// Said in the window as in the terminal: the Device Manager is where either user looks.
const char* const CheckConverter = N_(
    "Check the USB cable and that the VARO-Adapter is plugged in; the Device Manager shows "
    "the converter under \"Ports (COM & LPT)\" with its COM number once FTDI's driver is "
    "installed.");

// Windows does not tell a program which other one holds a COM port.
const char* const OtherProgram = N_(
    "Another program holds the port (a terminal program, a second VAROKeyUpdate, a modem or "
    "synchronisation tool); Windows does not say which. Close that program and try again.");

}  // namespace

std::string ComOpen_Message(const std::string& port, std::uint32_t error)
{
    std::string text = FtdiMessage(Tr("Cannot open the COM port %1: %2."),
                                   {port, Windows_ErrorText(error)});
    switch (error) {
    // These errors mean that the port exists but cannot be had now, so the advice is about other
    // programs and not about the cable.
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_BUSY:
        return text + " " + Tr(OtherProgram);
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_DEVICE_NOT_CONNECTED:
        return text + " " + Tr("There is no such COM port: the COM number is wrong, or the "
                               "VARO-Adapter is not plugged in.") + " " + Tr(CheckConverter);
    // With any other error the message ends after Windows's reason, without guessing at a cause.
    default:
        return text;
    }
}

std::string NoFtdiComPort_Message()
{
    // The std::string makes the following + join text, which two plain C strings cannot do.
    return std::string(Tr("No FTDI converter found: Windows lists no COM port of a USB device "
                          "with FTDI's vendor id 0403."))
           + " " + Tr(CheckConverter) + " " + Tr("A port can also be named with --port (COM5).");
}

std::string ComSettings_Message(const std::string& port, const std::string& what,
                                std::uint32_t error)
{
    // `what` fills %1 and the port %2, so "115200 baud" and "COM5" give "Cannot set 115200 baud on
    // the COM port COM5: ...".
    return FtdiMessage(Tr("Cannot set %1 on the COM port %2: %3."),
                       {what, port, Windows_ErrorText(error)});
}

std::string ComLineLost_Message(const std::string& port, std::uint32_t error)
{
    return FtdiMessage(Tr("Lost the connection on the COM port %1: %2. The converter was "
                          "unplugged or lost power; plug it in again and run the update "
                          "again."),
                       {port, Windows_ErrorText(error)});
}
