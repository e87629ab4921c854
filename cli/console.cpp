#include "console.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "i18n/translate.h"
#include "serial/ftdi_messages.h"
#include "serial/tty_messages.h"
#include "serial/tty_port_discovery.h"

namespace {

// Whether `port` is a terminal device the kernel lists; only for those does a list of the
// programs that have it open mean anything (everything has /dev/null open).
bool isTtyDevice(const std::string& port)
{
    std::error_code ec;
    const std::filesystem::path device = std::filesystem::canonical(port, ec);
    if (ec)
        return false;
    return std::filesystem::exists(
        std::filesystem::path(Tty_SysfsRoot()) / "class" / "tty" / device.filename(), ec);
}

}  // namespace

void Setup_Console() {}

bool Output_IsTerminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

bool Input_IsTerminal()
{
    return isatty(STDIN_FILENO) == 1;
}

bool Colour_Possible()
{
    return true;
}

std::string Port_HolderNote(const ConverterInfo& converter)
{
    if (converter.backend != "tty" || converter.port.empty() || !isTtyDevice(converter.port))
        return {};
    const std::string holders = Port_Holders(converter.port);
    return holders.empty() ? std::string() : FtdiMessage(Tr("The port is held by %1."), {holders});
}

int Output_Columns(std::FILE* out)
{
    winsize size {};
    if (ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 0;
}

std::FILE* Open_Discard()
{
    return std::fopen("/dev/null", "we");
}
