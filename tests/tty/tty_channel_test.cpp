// The serial channel with the tty backend behind it, over a real pseudo-terminal.

#include <gtest/gtest.h>

#include <termios.h>

#include <chrono>
#include <string>
#include <vector>

#include "pty_pair.h"
#include "serial/d2xx_table.h"
#include "report/diagnostics.h"
#include "serial/serial_backend.h"
#include "serial/line_status.h"
#include "serial/serial_channel.h"
#include "report/main_window_outputs.h"

namespace {

using Clock = std::chrono::steady_clock;

class TtyChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        Set_DiagnosticSink([this](const std::string& text) { diagnostics.push_back(text); });
        SerialBackendOptions options;
        options.port = pty.slavePath();
        std::string error;
        ASSERT_TRUE(Select_SerialBackend(options, &error)) << error;
    }
    void TearDown() override
    {
        Close_ComPort();
        Set_D2xxTable(nullptr);
        Set_DiagnosticSink(nullptr);
    }

    // Polls as the update run does, until a byte comes or a second has passed.
    static std::int32_t awaitByte()
    {
        const auto deadline = Clock::now() + std::chrono::seconds(1);
        std::int32_t byte = -1;
        while (byte < 0 && Clock::now() < deadline)
            byte = Read_ComByte();
        return byte;
    }

    PtyPair pty;
    std::vector<std::string> diagnostics;
};

TEST_F(TtyChannel, BytesTravelBothWays)
{
    // A byte left over from before the open, on a line that does not echo it back: the
    // purge at the end of the open drops it.
    termios raw{};
    ASSERT_EQ(tcgetattr(pty.master(), &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(pty.master(), TCSANOW, &raw), 0);
    ASSERT_TRUE(pty.send({0x99}));
    ASSERT_EQ(Open_ComPort(), 0);
    EXPECT_EQ(Read_ComByte(), -1);

    for (std::uint8_t byte : {0x00, 0x7E, 0x0D, 0xFF})
        Write_ComByte(byte);
    // The bytes leave together when the run next reads, as it does for every answer.
    EXPECT_EQ(Read_ComByte(), -1);
    EXPECT_EQ(pty.receive(4), (std::vector<std::uint8_t>{0x00, 0x7E, 0x0D, 0xFF}));

    ASSERT_TRUE(pty.send({0x06, 0xFF, 0x00}));
    EXPECT_EQ(awaitByte(), 0x06);
    EXPECT_EQ(awaitByte(), 0xFF);
    EXPECT_EQ(awaitByte(), 0x00);
    EXPECT_EQ(Read_ComByte(), -1);
    EXPECT_TRUE(diagnostics.empty());
}

TEST_F(TtyChannel, AnUnpluggedConverterReadsAsNoByteAndDropsWrites)
{
    ASSERT_EQ(Open_ComPort(), 0);
    pty.closeMaster();
    const auto start = Clock::now();
    EXPECT_EQ(Read_ComByte(), -1);
    Write_ComByte(0x7E);
    EXPECT_EQ(Read_ComByte(), -1);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    Close_ComPort();
    // The update run reads the reason and tells the user; the channel prints nothing.
    EXPECT_TRUE(diagnostics.empty());
    EXPECT_TRUE(Line_Lost());
}

TEST_F(TtyChannel, OpeningClearsALineLostBefore)
{
    Report_LineLost("lost in an earlier run");
    ASSERT_EQ(Open_ComPort(), 0);
    EXPECT_FALSE(Line_Lost());
    Close_ComPort();
}

}  // namespace
