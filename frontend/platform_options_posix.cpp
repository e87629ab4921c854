/*
 * Supplies the Linux wording for the help and converter messages, and decides whether a named port
 * is really the user's own terminal. The texts pass through Tr on each call and hold no state; the
 * callers print them or fill them in. The terminal check compares device numbers instead of path
 * names, and FrontEndSession runs it on a port given as a path before any backend is selected, so
 * a match ends Open before the port is opened.
 */
#include "platform_options.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "i18n/translate.h"

const char* Platform_WindowProgramName()
{
    return "varokeyupdate";
}

// True here does not promise a start: FrontEndSession::Open still has to handle
// SimulatorProcess::Start failing.
bool Simulate_Offered()
{
    return true;
}

std::string Platform_PortHelp()
{
    // The description starts at column 25 on every line, as in the --stick-library entry, so a
    // translation has to keep the padding as well as the width limit of FrontEnd_HelpWidth.
    return Tr("  -p, --port PORT        the VARO-Adapter's converter: its serial port (such as\n"
              "                         /dev/ttyUSB0) or its USB serial number; needed when\n"
              "                         several FTDI converters are plugged in\n");
}

std::string Platform_StickLibraryHelp()
{
    return Tr("  --stick-library PATH   the stick maker's library (default:\n"
              "                         $VAROKEY_STICK_LIBRARY, else libkorva.so from the\n"
              "                         system's library path)\n");
}

const char* Platform_UnknownSerialPattern()
{
    // Used as a printf pattern with a single string argument, so every translation must keep
    // exactly one %s and write any literal percent sign as %%.
    return Tr("No FTDI converter has the USB serial number \"%s\" (a port is named by its "
              "path, such as /dev/ttyUSB0).");
}

const char* Platform_NoConverterMessage()
{
    return Tr("No FTDI converter found. Is the VARO-Adapter plugged in? \"lsusb\" "
              "should list an FTDI device (0403:6001); if it does but no port appears, "
              "brltty may have taken it (see Troubleshooting in the README).");
}

const char* Platform_WindowNoConverterMessage()
{
    return Tr("No FTDI converter was found, so the update has nowhere to go. Check that the "
              "VARO-Adapter is plugged into the computer and that its USB cable is firmly in "
              "on both ends; try another USB socket or cable. A converter that is plugged in "
              "shows in the list of USB devices (the command \"lsusb\" names it \"Future "
              "Technology Devices\", 0403:6001). Then click \"Update\".");
}

std::string Platform_WindowNotes()
{
    return Tr("\n"
              "/? or -h shows this help. The toolkit's own options (-platform NAME,\n"
              "-style NAME, -display NAME, ...) are passed on to it. With several FTDI\n"
              "converters and no --port the window lists them and asks which one to use.\n");
}

std::string Platform_TerminalNotes()
{
    // The line about Ctrl+C already fills all 79 columns, so a word added there needs a new break.
    // $XDG_STATE_HOME is printed as it stands; nothing here expands it.
    return Tr("\n"
              "Each question names its answers by what they do; \"cancel\", \"no\" or\n"
              "\"quit\" (also the German \"abbrechen\", \"nein\" or \"ende\") never starts an\n"
              "update; at \"kein VaroStick\", whose <Abbrechen> goes on without a stick,\n"
              "\"abbrechen\" is asked about again. Where the program ends before the update,\n"
              "a line on standard error says so. Keys typed during the update are thrown\n"
              "away. The last question is the go-ahead: \"update\" starts the update,\n"
              "\"quit\" ends the program; after the warning that the built-in firmware is\n"
              "not newer, Enter means \"quit\". Without a terminal on\n"
              "standard input and without --yes every question is answered with the choice\n"
              "that stops. Ctrl+C during the update stops it; the stick then stays in its boot\n"
              "loader until an update succeeds.\n"
              "\n"
              "Each update is recorded in $XDG_STATE_HOME/varokeyupdate/history (default\n"
              "~/.local/state/varokeyupdate/history); runs against the virtual stick are\n"
              "marked so.\n"
              "\n"
              "Exit status:\n"
              "  0    the update ended with \"Datentransfer abgeschlossen\" and the stick,\n"
              "       read again, reports the new firmware or could not be read again;\n"
              "       --info found a stick; --list found a converter\n"
              "  1    the update ended with \"Fehler\", the program was ended at a question\n"
              "       (with --json: a \"result\" object saying \"not_started\" and where), the\n"
              "       serial port or backend could not be used, --info found no stick, or\n"
              "       --list found no converter\n"
              "  2    usage error, or several FTDI converters (or several with the USB\n"
              "       serial number given) and no --port to choose one\n"
              "  3    the update ended with \"Datentransfer abgeschlossen\", but the stick,\n"
              "       read again, reports other firmware than the new one\n"
              "  130  stopped with Ctrl+C or SIGTERM\n");
}

namespace {

// The device number of this process's controlling terminal (field 7 of /proc/self/stat),
// or 0 when it has none.
dev_t controllingTerminal()
{
    std::ifstream in("/proc/self/stat");
    std::string line;
    if (!std::getline(in, line))
        return 0;
    // The command name in parentheses may hold blanks: the fields are counted after it.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return 0;
    // Reading starts behind the last parenthesis, because the name may itself contain one. From
    // "1234 (a) b) S 1 1234 1234 34816" this leaves "S 1 1234 1234 34816", and the fifth value,
    // 34816, is 136 * 256 + 0: the device 136:0, which is /dev/pts/0.
    std::istringstream fields(line.substr(close + 1));
    std::string state;
    long long parent = 0, group = 0, session = 0, terminal = 0;
    fields >> state >> parent >> group >> session >> terminal;
    // A short or malformed line leaves the stream failed and gives 0, the same value the kernel
    // writes for a process without a terminal.
    return fields ? static_cast<dev_t>(terminal) : 0;
}

}  // namespace

bool Port_IsOwnTerminal(const std::string& port)
{
    struct stat device {};
    // stat follows symbolic links, so a link to the terminal is recognised too. A path that does
    // not exist or is no character device is not the terminal; opening it later reports what is
    // wrong.
    if (stat(port.c_str(), &device) != 0 || !S_ISCHR(device.st_mode))
        return false;
    struct stat tty {};
    // /dev/tty has a device number of its own (5:0), not that of the terminal behind it. This
    // therefore catches only that alias; /dev/pts/0 needs the comparison below.
    if (stat("/dev/tty", &tty) == 0 && device.st_rdev == tty.st_rdev)
        return true;
    if (const dev_t own = controllingTerminal(); own != 0 && device.st_rdev == own)
        return true;
    // The standard streams can sit on a terminal that is not the controlling one, or the process
    // may have none. isatty leaves out redirections, so a stream sent to /dev/null does not count
    // as a terminal.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        struct stat standard {};
        if (isatty(fd) == 1 && fstat(fd, &standard) == 0 && standard.st_rdev == device.st_rdev)
            return true;
    }
    return false;
}
