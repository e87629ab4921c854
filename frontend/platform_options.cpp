/*
 * Supplies the serial backend names that --backend takes, the default among them, along with the
 * help and closing notes of the terminal program. The names stand in the default, the comparison,
 * the error pattern and the help text, so a new backend has to be entered in each place by hand.
 * No state is kept, and the functions can be called in any order.
 */
#include "platform_options.h"

#include "i18n/translate.h"

// Has to be a name that Known_SerialBackend accepts, and the one the --backend help marks as
// default.
const char* Default_SerialBackend()
{
    return "tty";
}

// The comparison is exact: "tty" passes, while "TTY", "tty " and an empty name do not.
bool Known_SerialBackend(const std::string& name)
{
    return name == "tty" || name == "libftdi" || name == "d2xx";
}

// This is a pattern, not a finished message: its one %s takes the rejected name, so a translation
// has to keep exactly one.
const char* Unknown_BackendMessage()
{
    return Tr("unknown serial backend \"%s\" (use tty, libftdi or d2xx)");
}

bool Simulate_Offered()
{
    return true;
}

std::string Platform_OptionsHelp()
{
    // The adjacent literals join before the call, so Tr gets the whole block as one text and a
    // change to any line changes what it is asked for. Descriptions start after 25 characters;
    // continuation lines carry 25 blanks to stay under them.
    return Tr("\n"
              "Options (also as --option=value; -- ends the options):\n"
              "  --port PORT            the VARO-Adapter's converter: its serial port (such as\n"
              "                         /dev/ttyUSB0) or its USB serial number (see --list);\n"
              "                         needed when several FTDI converters are plugged in\n"
              "  --backend NAME         how the FTDI converter is reached: tty (the kernel's serial\n"
              "                         driver, default), libftdi (direct USB) or d2xx (FTDI's\n"
              "                         libftd2xx.so)\n"
              "  --d2xx-library PATH    FTDI's library for --backend d2xx (default: libftd2xx.so)\n"
              "  --stick-library PATH   the stick maker's library (default: $VAROKEY_STICK_LIBRARY,\n"
              "                         else libkorva.so from the system's library path)\n"
              "  --simulate             use a virtual stick instead of a real one: starts\n"
              "                         varokey-stick-sim and uses its port and library\n");
}

std::string Platform_TerminalNotes()
{
    // The leading line break sets the notes off from whatever is printed before them.
    return Tr("\n"
              "Each question names its answers by what they do; \"cancel\", \"no\" or\n"
              "\"quit\" (also the German \"abbrechen\", \"nein\" or \"ende\") never starts an\n"
              "update. The last question is the go-ahead: \"update\" starts the update,\n"
              "\"quit\" ends the program; after the warning that the built-in firmware is\n"
              "not newer, Enter means \"quit\". Without a terminal on\n"
              "standard input and without --yes every question is answered with the choice\n"
              "that stops. Ctrl+C during the update stops it; the stick then stays in its boot\n"
              "loader until an update succeeds.\n"
              "\n"
              "Each update is recorded in $XDG_STATE_HOME/varokeyupdate/history (default\n"
              "~/.local/state/varokeyupdate/history).\n"
              "\n"
              "Exit status:\n"
              "  0    the update ended with \"Datentransfer abgeschlossen\"; --info found a stick\n"
              "  1    the update ended with \"Fehler\", the program was ended at a question,\n"
              "       the serial port or backend could not be used, or --info found no stick\n"
              "  2    usage error, or several FTDI converters and no --port to choose one\n"
              "  130  stopped with Ctrl+C or SIGTERM\n");
}
