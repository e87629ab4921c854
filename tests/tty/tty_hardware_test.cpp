// Runs only against a real FTDI converter named in VAROKEY_TEST_TTY_PORT (for example
// /dev/ttyUSB0): a pseudo-terminal has no latency timer, so only a converter shows that the
// backend asks for low latency while it holds the port and puts the old setting back.

#include <gtest/gtest.h>

#include <linux/serial.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <cstring>
#include <string>

#include "serial/backends/backend_tty.h"

namespace {

// The port's low-latency flag as the kernel reports it; -1 when it cannot be read.
int lowLatencyOf(const std::string& port)
{
    const int fd = open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    serial_struct serial{};
    const int result = ioctl(fd, TIOCGSERIAL, &serial) == 0
                           ? ((serial.flags & ASYNC_LOW_LATENCY) != 0 ? 1 : 0)
                           : -1;
    close(fd);
    return result;
}

TEST(TtyHardware, LowLatencyWhileOpenAndTheOldSettingAfterClose)
{
    const char* port = std::getenv("VAROKEY_TEST_TTY_PORT");
    if (!port || !*port)
        GTEST_SKIP() << "set VAROKEY_TEST_TTY_PORT to an FTDI converter's port (such as "
                        "/dev/ttyUSB0) to run this test on real hardware";

    const int before = lowLatencyOf(port);
    ASSERT_NE(before, -1) << port << " does not report its serial settings: " << std::strerror(errno);

    std::string error;
    const BoundTable bound = Prepare_TtyBackend({}, ConverterInfo{"tty", port, {}, {}, {}}, &error);
    const D2xxTable* ft = bound.calls;
    ASSERT_NE(ft, nullptr) << error;
    FT_HANDLE handle = nullptr;
    ASSERT_EQ(bound.open(bound.converter, &handle, &error), FT_OK);

    // Ask through the backend's own descriptor: a second open is refused while the
    // backend holds the port (except for root). It is the one open on the port's device.
    struct stat device {};
    ASSERT_EQ(stat(port, &device), 0);
    serial_struct serial{};
    bool readWhileOpen = false;
    for (int fd = 3; fd < 1024 && !readWhileOpen; ++fd) {
        struct stat open {};
        if (fstat(fd, &open) == 0 && S_ISCHR(open.st_mode) && open.st_rdev == device.st_rdev)
            readWhileOpen = ioctl(fd, TIOCGSERIAL, &serial) == 0;
    }
    ASSERT_TRUE(readWhileOpen);
    EXPECT_NE(serial.flags & ASYNC_LOW_LATENCY, 0);

    EXPECT_EQ(ft->FT_Close(handle), FT_OK);
    EXPECT_EQ(lowLatencyOf(port), before);
}

}  // namespace
