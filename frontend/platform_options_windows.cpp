#include "platform_options.h"

#include "i18n/translate.h"

const char* Default_SerialBackend()
{
    return "com";
}

bool Known_SerialBackend(const std::string& name)
{
    return name == "com" || name == "d2xx";
}

const char* Unknown_BackendMessage()
{
    return Tr("unknown serial backend \"%s\" (use com or d2xx)");
}

// The virtual stick is a Linux program behind a pseudo-terminal.
bool Simulate_Offered()
{
    return false;
}

std::string Platform_OptionsHelp()
{
    return Tr("\n"
              "Options (also as --option=value; -- ends the options):\n"
              "  --port PORT            the VARO-Adapter's converter: its COM port (such as COM5)\n"
              "                         or its USB serial number (see --list); needed when several\n"
              "                         FTDI converters are plugged in\n"
              "  --backend NAME         how the FTDI converter is reached: com (the COM port of\n"
              "                         FTDI's driver, default) or d2xx (FTDI's FTD2XX.DLL)\n"
              "  --d2xx-library PATH    FTDI's DLL for --backend d2xx (default: FTD2XX.DLL from the\n"
              "                         program's folder or the system folder)\n"
              "  --stick-library PATH   the stick maker's DLL (default: KORVADLL.DLL from the\n"
              "                         program's folder or the system folder, never from the\n"
              "                         current folder)\n");
}

std::string Platform_TerminalNotes()
{
    return Tr("\n"
              "Each question names its answers by what they do; \"cancel\", \"no\" or\n"
              "\"quit\" (also the German \"abbrechen\", \"nein\" or \"ende\") never starts an\n"
              "update. The last question is the go-ahead: \"update\" starts the update,\n"
              "\"quit\" ends the program; after the warning that the built-in firmware is\n"
              "not newer, Enter means \"quit\". Without a console on\n"
              "standard input and without --yes every question is answered with the choice\n"
              "that stops. Ctrl+C or closing the window during the update stops it; the stick\n"
              "then stays in its boot loader until an update succeeds.\n"
              "\n"
              "Each update is recorded in %LOCALAPPDATA%\\VAROKeyUpdate\\history.\n"
              "\n"
              "Exit status:\n"
              "  0    the update ended with \"Datentransfer abgeschlossen\"; --info found a stick\n"
              "  1    the update ended with \"Fehler\", the program was ended at a question,\n"
              "       the COM port or backend could not be used, or --info found no stick\n"
              "  2    usage error, or several FTDI converters and no --port to choose one\n"
              "  130  stopped with Ctrl+C or by closing the window\n");
}
