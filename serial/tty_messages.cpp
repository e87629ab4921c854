/*
 * Turns errno values and port names into the text the user reads, and finds out which programs
 * hold a port. The message functions put the system's reason into a translated sentence, and most
 * add advice on what to do. Port_Holders stands apart: it scans /proc and returns bare program
 * names, which no message here includes.
 */
#include "serial/tty_messages.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "serial/ftdi_messages.h"
#include "i18n/translate.h"

namespace {

// Kept untranslated here; Tr is applied where the text is used.
const char* const CheckConverter = N_(
    "Check the USB cable and that the VARO-Adapter is plugged in; `ls /dev/ttyUSB*` lists "
    "the converters' ports and `dmesg` shows what the kernel reported when it was plugged in.");

const char* const OtherProgram = N_(
    "Another program holds the port: ModemManager, brltty or a terminal program (minicom, "
    "screen, picocom). Close that program, or stop the service (for example `sudo systemctl "
    "stop ModemManager`), and try again.");

// The copy into a std::string matters, as strerror may reuse its buffer on the next call.
std::string reason(int error)
{
    return std::strerror(error);
}

}  // namespace

// `error` has to be the errno value saved right after the failed open, since later calls may
// overwrite errno.
std::string TtyOpen_Message(const std::string& port, int error)
{
    std::string text =
        FtdiMessage(Tr("Cannot open the serial port %1: %2."), {port, reason(error)});
    switch (error) {
    case EACCES:
    case EPERM:
        // The package's udev rule opens the converter to whoever sits at the computer;
        // a remote login still needs the group.
        return text + " " + Tr("At this computer's own screen and keyboard the package's "
                               "udev rule gives you the converter: install the package, "
                               "then unplug and replug the VARO-Adapter. Logged in from "
                               "elsewhere (SSH), join the group \"dialout\" with `sudo "
                               "usermod -aG dialout $USER`, then log out and in again.");
    case EBUSY:
        return text + " " + Tr(OtherProgram);
    // A missing device node and a node with no device behind it get the same advice.
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return text + " " + Tr("No FTDI converter is there.") + " " + Tr(CheckConverter);
    case ENOTTY:
        return text + " " + Tr("It is not a serial port; name the converter's port with "
                               "--port (usually /dev/ttyUSB0).");
    default:
        return text;
    }
}

std::string TtyLocked_Message(const std::string& port, int error)
{
    return FtdiMessage(Tr("Cannot open the serial port %1: it is locked by another program "
                          "(%2)."),
                       {port, reason(error)})
           + " " + Tr(OtherProgram);
}

std::string NoFtdiPort_Message()
{
    return std::string(Tr("No FTDI converter found: the kernel offers no serial port of a "
                          "USB device with FTDI's vendor id 0403."))
           + " " + Tr(CheckConverter) + " " + Tr("A port can also be named with --port.");
}

std::string TtySettings_Message(const std::string& port, const std::string& what, int error)
{
    return FtdiMessage(Tr("Cannot set %1 on the serial port %2: %3."),
                       {what, port, reason(error)});
}

std::string TtyLineLost_Message(const std::string& port, int error)
{
    return FtdiMessage(Tr("Lost the connection on the serial port %1: %2. The converter was "
                          "unplugged or lost power; plug it in again and run the update "
                          "again."),
                       {port, reason(error)});
}

std::string Port_Holders(const std::string& port)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // The links in /proc name the real device, so a by-id link has to be resolved first, say to
    // /dev/ttyUSB0. A port that does not exist has no holders.
    const fs::path wanted = fs::canonical(port, ec);
    if (ec)
        return {};
    const std::string self = std::to_string(getpid());
    std::string holders;
    for (fs::directory_iterator proc("/proc", ec), end; !ec && proc != end; proc.increment(ec)) {
        const std::string pid = proc->path().filename().string();
        // Only all-digit entries are processes. This program is left out, as it may have the port
        // open itself.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
            continue;
        // Separate from `ec`, so that a process that has ended or hides its descriptors is skipped
        // without ending the scan of the others.
        std::error_code fdError;
        bool holds = false;
        for (fs::directory_iterator fd(proc->path() / "fd", fdError), fdEnd;
             !fdError && fd != fdEnd && !holds; fd.increment(fdError)) {
            std::error_code linkError;
            // The first match ends the inner loop, so a process that has the port open twice is
            // named once.
            holds = fs::read_symlink(fd->path(), linkError) == wanted && !linkError;
        }
        if (!holds)
            continue;
        // The process may end before its name is read; it is then listed as "? (pid 1234)".
        std::ifstream commFile(proc->path() / "comm");
        std::string name;
        std::getline(commFile, name);
        if (!holders.empty())
            holders += ", ";
        holders += (name.empty() ? std::string("?") : name) + " (pid " + pid + ")";
    }
    return holders;
}
