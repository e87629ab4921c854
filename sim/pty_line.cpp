#include "pty_line.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace varokey::sim {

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
