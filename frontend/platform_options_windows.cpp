#include "platform_options.h"

#include "i18n/translate.h"

const char* Platform_WindowProgramName()
{
    return "VAROKeyUpdate";
}

// The virtual stick is a Linux program behind a pseudo-terminal.
bool Simulate_Offered()
{
    // SimulatorProcess::Start fails on this platform with a message, so answering true would offer
    // an option that cannot work.
    return false;
}

std::string Platform_PortHelp()
{
    // The option's description starts after 25 characters, as in the --stick-library lines, so
    // that the two blocks line up when printed together.
    return Tr("  -p, --port PORT        the VARO-Adapter's converter: its COM port (such as\n"
              "                         COM5; the Device Manager shows it under \"Ports\") or\n"
              "                         its USB serial number; needed when several FTDI\n"
              "                         converters are plugged in\n");
}

// Only a path names another file: a bare name is looked for in the program's folder and
// Windows's system folder, never in the current one.
std::string Platform_StickLibraryHelp()
{
    return Tr("  --stick-library PATH   the stick maker's library (default:\n"
              "                         %VAROKEY_STICK_LIBRARY%, else KORVADLL.DLL from the\n"
              "                         program's folder or Windows's system folder, never\n"
              "                         the current folder)\n");
}

// The one %s takes the serial number that was looked for, and the bracketed hint shows the other
// form --port accepts.
const char* Platform_UnknownSerialPattern()
{
    return Tr("No FTDI converter has the USB serial number \"%s\" (a port is named by its "
              "COM name, such as COM5).");
}

const char* Platform_NoConverterMessage()
{
    // The two Device Manager headings tell the cases apart: under "Ports" the driver works, under
    // "Other devices" it is still to be installed.
    return Tr("No FTDI converter found. Is the VARO-Adapter plugged in? Once FTDI's driver is "
              "installed, the Device Manager shows it under \"Ports (COM & LPT)\" as \"USB "
              "Serial Port (COMn)\"; if it appears under \"Other devices\" instead, install "
              "FTDI's VCP driver.");
}

const char* Platform_WindowNoConverterMessage()
{
    // Unlike the terminal's message, this one starts with cable and socket and ends with the
    // button that tries again, whose label it has to match.
    return Tr("No FTDI converter was found, so the update has nowhere to go. Check that the "
              "VARO-Adapter is plugged into the computer and that its USB cable is firmly in "
              "on both ends; try another USB socket or cable. In the Device Manager the "
              "converter shows under \"Ports (COM & LPT)\" as \"USB Serial Port (COMn)\"; if "
              "it shows under \"Other devices\" instead, install FTDI's VCP driver. Then click "
              "\"Update\".");
}

std::string Platform_WindowNotes()
{
    // There is no mention of toolkit options here, which the Linux notes have.
    return Tr("\n"
              "/? or -h shows this help. With several FTDI converters and no --port the\n"
              "window lists them and asks which one to use.\n");
}

std::string Platform_TerminalNotes()
{
    // The text holds %LOCALAPPDATA%, so it must be printed as plain text and never used as a
    // format string, where the percent signs would start conversions. The doubled backslashes come
    // out as single ones. Closing the window counts like Ctrl+C here, both in the notes on
    // stopping and under status 130.
    return Tr("\n"
              "Each question names its answers by what they do; \"cancel\", \"no\" or\n"
              "\"quit\" (also the German \"abbrechen\", \"nein\" or \"ende\") never starts an\n"
              "update; at \"kein VaroStick\", whose <Abbrechen> goes on without a stick,\n"
              "\"abbrechen\" is asked about again. Where the program ends before the update,\n"
              "a line on standard error says so. Keys typed during the update are thrown\n"
              "away. The last question is the go-ahead: \"update\" starts the update,\n"
              "\"quit\" ends the program; after the warning that the built-in firmware is\n"
              "not newer, Enter means \"quit\". Without a console on\n"
              "standard input and without --yes every question is answered with the choice\n"
              "that stops. Ctrl+C or closing the window during the update stops it; the stick\n"
              "then stays in its boot loader until an update succeeds.\n"
              "\n"
              "Each update is recorded in %LOCALAPPDATA%\\VAROKeyUpdate\\history.\n"
              "\n"
              "Exit status:\n"
              "  0    the update ended with \"Datentransfer abgeschlossen\" and the stick,\n"
              "       read again, reports the new firmware or could not be read again;\n"
              "       --info found a stick; --list found a converter\n"
              "  1    the update ended with \"Fehler\", the program was ended at a question\n"
              "       (with --json: a \"result\" object saying \"not_started\" and where), the\n"
              "       COM port or backend could not be used, --info found no stick, or\n"
              "       --list found no converter\n"
              "  2    usage error, or several FTDI converters and no --port to choose one\n"
              "  3    the update ended with \"Datentransfer abgeschlossen\", but the stick,\n"
              "       read again, reports other firmware than the new one\n"
              "  130  stopped with Ctrl+C or by closing the window\n");
}

// A COM port is never the console the program runs in.
bool Port_IsOwnTerminal(const std::string&)
{
    // The name is not looked at, so an empty or unknown port gives false as well.
    return false;
}
