#include "serial/tty_messages.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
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

// Who holds the port where the system shows it, and what to do about it; else the usual
// holders. For a lock that could not be taken, the lock's holders are the ones to name
// (the virtual stick, say, keeps its own pty open without locking it).
std::string holdersAdvice(const std::string& port, bool locked)
{
    std::string holders = locked ? Port_LockHolders(port) : std::string();
    if (holders.empty())
        holders = Port_Holders(port);
    if (holders.empty())
        return Tr(OtherProgram);
    return FtdiMessage(Tr("It is held by %1: end that program, or let it finish, and try "
                          "again."),
                       {holders});
}

}  // namespace

std::string Process_ProgramName(long pid)
{
    // The comm field is cut after 15 characters ("varokeyupdate-c"); the command line
    // is not.
    const std::filesystem::path process = std::filesystem::path("/proc") / std::to_string(pid);
    std::ifstream cmdline(process / "cmdline", std::ios::binary);
    std::string first;
    std::getline(cmdline, first, '\0');
    if (!first.empty())
        return std::filesystem::path(first).filename().string();
    std::ifstream comm(process / "comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? std::string("?") : name;
}

std::vector<long> Processes_WithDescriptor(
    const std::function<bool(const std::filesystem::path& entry, const std::filesystem::path& target)>& holds)
{
    namespace fs = std::filesystem;
    std::vector<long> pids;
    std::error_code ec;
    for (fs::directory_iterator proc("/proc", ec), end; !ec && proc != end; proc.increment(ec)) {
        const std::string pid = proc->path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::error_code fdError;
        for (fs::directory_iterator fd(proc->path() / "fd", fdError), fdEnd;
             !fdError && fd != fdEnd; fd.increment(fdError)) {
            std::error_code linkError;
            const fs::path target = fs::read_symlink(fd->path(), linkError);
            if (!linkError && holds(fd->path(), target)) {
                pids.push_back(std::stol(pid));
                break;
            }
        }
    }
    return pids;
}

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
        return text + " " + holdersAdvice(port, false);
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
           + " " + holdersAdvice(port, true);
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

std::vector<long> Lock_Holders(std::string_view locks, unsigned major, unsigned minor,
                               unsigned long inode)
{
    // "1: FLOCK  ADVISORY  WRITE 1234 00:05:85 0 EOF", the device's numbers in hex; a
    // line with "->" is a process waiting for the lock, not holding it.
    std::vector<long> pids;
    std::istringstream lines{std::string(locks)};
    for (std::string line; std::getline(lines, line);) {
        if (line.find("->") != std::string::npos)
            continue;
        std::istringstream fields(line);
        std::string number, kind, mode, access, file;
        long pid = 0;
        if (!(fields >> number >> kind >> mode >> access >> pid >> file))
            continue;
        unsigned fileMajor = 0, fileMinor = 0;
        unsigned long fileInode = 0;
        if (std::sscanf(file.c_str(), "%x:%x:%lu", &fileMajor, &fileMinor, &fileInode) == 3 &&
            fileMajor == major && fileMinor == minor && fileInode == inode && pid > 0 &&
            std::find(pids.begin(), pids.end(), pid) == pids.end())
            pids.push_back(pid);
    }
    return pids;
}

namespace {

std::vector<long> lockHolders(const std::filesystem::path& file)
{
    struct stat node {};
    if (stat(file.c_str(), &node) != 0)
        return {};
    std::ifstream locksFile("/proc/locks");
    const std::string locks((std::istreambuf_iterator<char>(locksFile)),
                            std::istreambuf_iterator<char>());
    return Lock_Holders(locks, major(node.st_dev), minor(node.st_dev), node.st_ino);
}

// The programs that have `file` open.
std::vector<long> openHolders(const std::filesystem::path& file)
{
    return Processes_WithDescriptor(
        [&](const std::filesystem::path&, const std::filesystem::path& target) { return target == file; });
}

// "minicom (pid 1234), ..." for the processes other than this one.
std::string named(const std::vector<long>& pids)
{
    const long self = getpid();
    std::string holders;
    for (const long pid : pids) {
        if (pid == self)
            continue;  // the open that failed, or the lock it could not take
        if (!holders.empty())
            holders += ", ";
        holders += Process_ProgramName(pid) + " (pid " + std::to_string(pid) + ")";
    }
    return holders;
}

}  // namespace

std::string Port_Holders(const std::string& port)
{
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::canonical(port, ec);
    if (ec)
        return {};
    std::vector<long> pids = openHolders(file);
    for (const long pid : lockHolders(file)) {
        if (std::find(pids.begin(), pids.end(), pid) == pids.end())
            pids.push_back(pid);
    }
    return named(pids);
}

std::string Port_LockHolders(const std::string& port)
{
    std::error_code ec;
    const std::filesystem::path file = std::filesystem::canonical(port, ec);
    return ec ? std::string() : named(lockHolders(file));
}
