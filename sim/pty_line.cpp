#include "pty_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace varokey::sim {

std::string DescribeLineSettings(int fd)
{
    termios t{};
    if (fd < 0 || ::tcgetattr(fd, &t) != 0)
        return "unknown";
    std::string text;
    switch (::cfgetospeed(&t)) {
    case B9600: text = "9600"; break;
    case B19200: text = "19200"; break;
    case B38400: text = "38400"; break;
    case B57600: text = "57600"; break;
    case B115200: text = "115200"; break;
    case B230400: text = "230400"; break;
    default: text = "other"; break;
    }
    const tcflag_t size = t.c_cflag & CSIZE;
    text += ' ';
    text += size == CS5 ? '5' : size == CS6 ? '6' : size == CS7 ? '7' : '8';
    text += !(t.c_cflag & PARENB) ? 'N' : (t.c_cflag & PARODD) ? 'O' : 'E';
    text += (t.c_cflag & CSTOPB) ? '2' : '1';
    std::string flags;
    const auto add = [&](bool on, const char* name) {
        if (on)
            flags += flags.empty() ? name : std::string(", ") + name;
    };
    add(t.c_lflag & ICANON, "canonical");
    add(t.c_lflag & ECHO, "echo");
    add(t.c_cflag & CRTSCTS, "RTS/CTS");
    add(t.c_iflag & (IXON | IXOFF), "XON/XOFF");
    return text + (flags.empty() ? " raw, no flow control" : " " + flags);
}

PtyLine::~PtyLine()
{
    Close();
}

bool PtyLine::Open(std::string* error)
{
    const auto fail = [&](const std::string& what) {
        if (error)
            *error = what + ": " + std::strerror(errno);
        Close();
        return false;
    };
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (master_ < 0)
        return fail("cannot open a pseudo-terminal (/dev/ptmx)");
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        return fail("cannot unlock the pseudo-terminal");
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) != 0)
        return fail("cannot name the pseudo-terminal");
    slavePath_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0)
        return fail("cannot open " + slavePath_);

    // Raw, so that the kernel neither echoes the updater's bytes back to it nor translates
    // any of them (0x0D, 0x11, 0x13 and 0x7F all occur in the image).
    termios settings{};
    if (::tcgetattr(slave_, &settings) != 0)
        return fail("cannot read the settings of " + slavePath_);
    ::cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;
    ::cfsetispeed(&settings, B115200);
    ::cfsetospeed(&settings, B115200);
    if (::tcsetattr(slave_, TCSANOW, &settings) != 0)
        return fail("cannot make " + slavePath_ + " raw");
    return true;
}

int PtyLine::Unread() const
{
    int pending = 0;
    if (slave_ < 0 || ::ioctl(slave_, FIONREAD, &pending) != 0)
        return 0;
    return pending;
}

void PtyLine::Close()
{
    if (slave_ >= 0)
        ::close(slave_);
    if (master_ >= 0)
        ::close(master_);
    slave_ = -1;
    master_ = -1;
}

}  // namespace varokey::sim
