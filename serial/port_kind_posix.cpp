#include "port_kind.h"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "i18n/fill_message.h"
#include "i18n/translate.h"
#include "serial/serial_backend.h"
#include "serial/tty_messages.h"
#include "serial/tty_port_discovery.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* VirtualStickProgram = "varokey-stick-sim";

const char* const GoAheadAdvice = N_(
    "The update is meant for the VARO-Adapter's FTDI converter: if this port is not the "
    "adapter's, end the program before the update.");

// The process that holds the master side of the pseudo-terminal /dev/pts/`index`: the
// first with a descriptor of /dev/ptmx whose fdinfo names that index; -1 when none is seen.
long ptyMasterHolder(const std::string& index)
{
    const std::string wanted = "tty-index:\t" + index;
    const std::vector<long> holders = Processes_WithDescriptor(
        [&](const fs::path& entry, const fs::path& target) {
            if (target != "/dev/ptmx" && target != "/dev/pts/ptmx")
                return false;
            std::ifstream info(entry.parent_path().parent_path() / "fdinfo" / entry.filename());
            for (std::string line; std::getline(info, line);) {
                if (line == wanted)
                    return true;
            }
            return false;
        });
    return holders.empty() ? -1 : holders.front();
}

// The driver of the device behind a tty's sysfs entry: the first up the device tree that
// is not one of the serial core's own ("port", "ctrl"), which say nothing of the hardware
// ("serial" for a serial card, "cp210x" or "cdc_acm" for another maker's USB converter).
std::string driverOf(const fs::path& entry)
{
    std::error_code ec;
    for (fs::path device = fs::canonical(entry / "device", ec); !ec && device.has_relative_path();
         device = device.parent_path()) {
        const fs::path driver = fs::read_symlink(device / "driver", ec);
        if (!ec && driver.filename() != "port" && driver.filename() != "ctrl")
            return driver.filename().string();
        ec.clear();
        if (device.filename() == "devices")
            break;
    }
    return {};
}

std::string note(const char* pattern, std::initializer_list<std::string> values)
{
    return Fill_Message(pattern, values) + " " + Tr(GoAheadAdvice);
}

}  // namespace

std::string Port_NotFtdiNote(const std::string& port)
{
    if (!Port_IsPath(port))
        return {};
    std::error_code ec;
    const fs::path device = fs::canonical(port, ec);
    if (ec)
        return {};  // opening it says what is wrong
    const std::string name = device.filename().string();
    if (device == "/dev/ptmx" || device == "/dev/pts/ptmx")
        return note(Tr("The port %1 opens a new pseudo-terminal that nothing is connected to, "
                       "not an FTDI converter."),
                    {port});
    if (device.parent_path() == "/dev/pts") {
        const long holder = ptyMasterHolder(name);
        const std::string program = holder > 0 ? Process_ProgramName(holder) : std::string();
        if (program == VirtualStickProgram)
            return {};
        if (holder <= 0)
            return note(Tr("The port %1 is a pseudo-terminal, not an FTDI converter."), {port});
        return note(Tr("The port %1 is a pseudo-terminal of %2 (pid %3), not an FTDI converter: "
                       "what the update sends goes to that program."),
                    {port, program, std::to_string(holder)});
    }
    const fs::path entry = fs::path(Tty_SysfsRoot()) / "class" / "tty" / name;
    if (!fs::exists(entry, ec))
        return note(Tr("The port %1 is not a serial port that the system lists, so it is no "
                       "FTDI converter."),
                    {port});
    if (Is_FtdiTty(Tty_SysfsRoot(), name))
        return {};
    const std::string driver = driverOf(entry);
    if (driver.empty())
        return note(Tr("The port %1 is not shown by the system as an FTDI converter: it belongs "
                       "to no device with a driver."),
                    {port});
    return note(Tr("The port %1 is not shown by the system as an FTDI converter: its driver "
                   "is %2."),
                {port, driver});
}
