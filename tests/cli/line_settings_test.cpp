// A port named with --port may be someone's terminal (--port /dev/tty): the update run
// makes it raw while it runs, and the terminal gets its own settings back afterwards.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "serial/serial_backend.h"
#include "serial/serial_channel.h"

namespace {

TEST(LineSettings, ClosingThePortPutsBackWhatItFound)
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string slave = ptsname(master);
    // Hold the slave open, as the terminal's shell would.
    const int held = open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(held, 0);
    termios before{};
    ASSERT_EQ(tcgetattr(held, &before), 0);
    ASSERT_TRUE(before.c_lflag & ICANON);

    SerialBackendOptions options;
    options.port = slave;
    std::string error;
    ASSERT_TRUE(Select_SerialBackend(options, &error)) << error;
    ASSERT_EQ(Open_ComPort(), 0);
    termios during{};
    ASSERT_EQ(tcgetattr(held, &during), 0);
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO));  // raw while the run holds it
    Close_ComPort();

    termios after{};
    ASSERT_EQ(tcgetattr(held, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    EXPECT_EQ(cfgetospeed(&after), cfgetospeed(&before));
    close(held);
    close(master);
}

}  // namespace
