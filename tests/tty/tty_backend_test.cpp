// The tty backend's ten functions over a real pseudo-terminal and the kernel's tty layer.

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <termios.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "pty_pair.h"
#include "report/diagnostics.h"
#include "serial/line_status.h"
#include "serial/backends/backend_tty.h"
#include "serial/tty_line_settings.h"
#include "serial/tty_messages.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Case-sensitive, and an empty `part` is found in any text, so pass a real fragment.
bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class TtyBackend : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pty.ok()) << "no pseudo-terminal: " << std::strerror(errno);
        Set_DiagnosticSink([this](const std::string& text) { diagnostics.push_back(text); });
        prepare(pty.slavePath());
        ASSERT_NE(ft, nullptr);
    }
    void TearDown() override
    {
        for (FT_HANDLE handle : opened)
            ft->FT_Close(handle);
        Set_DiagnosticSink(nullptr);
    }

    // Binds the port to the backend's calls, as the choice of converter does.
    void prepare(const std::string& port)
    {
        std::string error;
        bound = Prepare_TtyBackend({}, ConverterInfo{"tty", port, {}, {}, {}}, &error);
        ft = bound.calls;
        EXPECT_NE(ft, nullptr) << error;
    }

    // The channel's open: the bound port, by its name.
    FT_STATUS openPort(FT_HANDLE* handle)
    {
        std::string notMine;
        const FT_STATUS status = bound.open(bound.converter, handle, &notMine);
        EXPECT_EQ(notMine, "");  // the only way there is: every failure is its own
        return status;
    }

    // Opens the port and configures it as the channel does.
    FT_HANDLE openConfigured()
    {
        FT_HANDLE handle = nullptr;
        EXPECT_EQ(openPort(&handle), FT_OK);
        if (!handle)
            return nullptr;
        opened.push_back(handle);
        EXPECT_EQ(ft->FT_ResetDevice(handle), FT_OK);
        EXPECT_EQ(ft->FT_SetBaudRate(handle, 115200), FT_OK);
        EXPECT_EQ(ft->FT_SetDataCharacteristics(handle, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE), FT_OK);
        EXPECT_EQ(ft->FT_SetFlowControl(handle, FT_FLOW_NONE, 0, 0), FT_OK);
        EXPECT_EQ(ft->FT_SetTimeouts(handle, 1, 0), FT_OK);
        EXPECT_EQ(ft->FT_Purge(handle, FT_PURGE_RX | FT_PURGE_TX), FT_OK);
        return handle;
    }

    // Takes the handle off the list before closing it; otherwise TearDown would close it a second
    // time.
    void closeHandle(FT_HANDLE handle)
    {
        std::erase(opened, handle);
        EXPECT_EQ(ft->FT_Close(handle), FT_OK);
    }

    // The slave's settings; on Linux the master side reports those of the slave.
    termios slaveSettings()
    {
        termios settings{};
        EXPECT_EQ(tcgetattr(pty.master(), &settings), 0) << std::strerror(errno);
        return settings;
    }

    PtyPair pty;
    BoundTable bound;
    const D2xxTable* ft = nullptr;
    std::vector<FT_HANDLE> opened;
    // One entry per message, so the size tells how often the user would have been told something.
    std::vector<std::string> diagnostics;
};

TEST_F(TtyBackend, OpenMakesARawEightBitLineWithoutFlowControl)
{
    // Start from a cooked line, as a terminal program would have left it.
    termios cooked = slaveSettings();
    // These bits are set so that finding them clear later shows that opening and configuring
    // cleared them, not that they were never on.
    cooked.c_iflag |= ICRNL | IXON | IXOFF | ISTRIP;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    cooked.c_cflag |= CRTSCTS | PARENB;
    ASSERT_EQ(tcsetattr(pty.master(), TCSANOW, &cooked), 0);

    ASSERT_NE(openConfigured(), nullptr);
    const termios s = slaveSettings();
    EXPECT_EQ(s.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(s.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    // CREAD turns the receiver on; CLOCAL makes the line ignore the modem's carrier signal.
    EXPECT_EQ(s.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    // Any of these would alter or swallow binary data: ISTRIP cuts 0xFF to 0x7F, ICRNL turns 0x0D
    // into 0x0A, and IXON takes 0x11 and 0x13 out of the stream.
    EXPECT_EQ(s.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP | PARMRK), 0u);
    // With OPOST off, ONLCR has no effect even if its bit is still set, so OPOST alone is checked.
    EXPECT_EQ(s.c_oflag & OPOST, 0u);
    // ICANON would hold bytes back until a line end, ECHO would send answers back to the boot
    // loader, and ISIG would turn 0x03 into a signal.
    EXPECT_EQ(s.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(cfgetospeed(&s), static_cast<speed_t>(B115200));
    EXPECT_EQ(cfgetispeed(&s), static_cast<speed_t>(B115200));
    // A pseudo-terminal has no latency timer; the request for low latency fails quietly.
    EXPECT_TRUE(diagnostics.empty()) << diagnostics.front();
}

TEST_F(TtyBackend, LineSettingsMapOntoTermiosAndUnknownValuesAreRefused)
{
    const FT_HANDLE handle = openConfigured();
    ASSERT_NE(handle, nullptr);

    // A pseudo-terminal forces 8 bits without parity; the stop bits it keeps.
    ASSERT_EQ(ft->FT_SetDataCharacteristics(handle, 8, 2, 0), FT_OK);
    termios s = slaveSettings();
    EXPECT_EQ(s.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));

    ASSERT_EQ(ft->FT_SetFlowControl(handle, 0x0400, 0x11, 0x13), FT_OK);  // XON/XOFF
    s = slaveSettings();
    EXPECT_EQ(s.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
    EXPECT_EQ(s.c_cc[VSTART], 0x11);
    EXPECT_EQ(s.c_cc[VSTOP], 0x13);

    ASSERT_EQ(ft->FT_SetBaudRate(handle, 9600), FT_OK);
    // The assignment inside the call takes a new snapshot into `s` and passes its address on.
    EXPECT_EQ(cfgetospeed(&(s = slaveSettings())), static_cast<speed_t>(B9600));

    // Taken after the last accepted call, so any difference in `after` comes from one of the
    // refused ones.
    const termios before = slaveSettings();
    EXPECT_EQ(ft->FT_SetBaudRate(handle, 12345), FT_INVALID_PARAMETER);
    EXPECT_EQ(ft->FT_SetDataCharacteristics(handle, 5, 0, 0), FT_INVALID_PARAMETER);
    // Stop code 1 lies between the accepted codes 0 and 2. In the next line, parity 5 is one past
    // the highest code, 4.
    EXPECT_EQ(ft->FT_SetDataCharacteristics(handle, 8, 1, 0), FT_INVALID_PARAMETER);
    EXPECT_EQ(ft->FT_SetDataCharacteristics(handle, 8, 0, 5), FT_INVALID_PARAMETER);
    EXPECT_EQ(ft->FT_SetFlowControl(handle, 0x0200, 0, 0), FT_INVALID_PARAMETER);  // DTR/DSR
    EXPECT_EQ(ft->FT_Purge(handle, 4), FT_INVALID_PARAMETER);
    const termios after = slaveSettings();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "a refused value changed the line";
    // The baud rate was refused first, so its message is at the front; how many follow is left
    // open.
    ASSERT_FALSE(diagnostics.empty());
    EXPECT_TRUE(contains(diagnostics.front(), "12345 baud"));
    EXPECT_TRUE(contains(diagnostics.front(), pty.slavePath()));
}

TEST_F(TtyBackend, EveryByteValuePassesUnchangedBothWays)
{
    const FT_HANDLE handle = openConfigured();
    ASSERT_NE(handle, nullptr);
    std::vector<std::uint8_t> all(256);
    std::iota(all.begin(), all.end(), 0);  // includes CR, LF, XON, XOFF, ^C, ^D, 0xFF

    // One byte per call, as the channel writes. Each call reports its byte as written although it
    // is only gathered so far.
    for (std::uint8_t byte : all) {
        std::uint32_t written = 0;
        ASSERT_EQ(ft->FT_Write(handle, &byte, 1, &written), FT_OK);
        ASSERT_EQ(written, 1u);
    }
    // Gathered, they leave together when the run next reads.
    EXPECT_TRUE(pty.receive(1, 50ms).empty()) << "a byte left before the frame was complete";
    // A read of zero bytes is enough to send what was gathered, and it takes nothing from the
    // line, so the buffer may be null.
    std::uint32_t none = 0;
    ASSERT_EQ(ft->FT_Read(handle, nullptr, 0, &none), FT_OK);
    EXPECT_EQ(pty.receive(all.size()), all);

    ASSERT_TRUE(pty.send(all));
    std::vector<std::uint8_t> received(all.size());
    std::uint32_t count = 0;
    // The bytes may come through the tty layer in pieces; with the 1 ms set at opening, the single
    // read below could return before all 256 are there.
    ASSERT_EQ(ft->FT_SetTimeouts(handle, 2000, 0), FT_OK);
    ASSERT_EQ(ft->FT_Read(handle, received.data(), received.size(), &count), FT_OK);
    // Cut to what really came, so a short read fails on its length and not on trailing zeros.
    received.resize(count);
    EXPECT_EQ(received, all);
}

TEST_F(TtyBackend, ReadReturnsAtOnceWhenNothingIsWaiting)
{
    const FT_HANDLE handle = openConfigured();
    ASSERT_NE(handle, nullptr);
    std::uint8_t byte = 0;
    // Starts at 99 so that a 0 afterwards shows the read stored the count itself.
    std::uint32_t count = 99;
    const auto start = Clock::now();
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(ft->FT_Read(handle, &byte, 1, &count), FT_OK);
        EXPECT_EQ(count, 0u);
    }
    // Ten polls of 1 ms each; the bound only catches a read that blocks.
    EXPECT_LT(Clock::now() - start, 1s);
}

TEST_F(TtyBackend, PurgeDropsWhatWasWaiting)
{
    const FT_HANDLE handle = openConfigured();
    ASSERT_NE(handle, nullptr);
    ASSERT_TRUE(pty.send({0x11, 0x22, 0x33}));
    std::this_thread::sleep_for(50ms);  // let the tty layer move the bytes to the line
    ASSERT_EQ(ft->FT_Purge(handle, FT_PURGE_RX | FT_PURGE_TX), FT_OK);

    std::uint8_t byte = 0;
    std::uint32_t count = 0;
    // Gives a byte that outlived the purge 100 ms to show up, so that a count of 0 does not just
    // mean the read was too early.
    ASSERT_EQ(ft->FT_SetTimeouts(handle, 100, 0), FT_OK);
    ASSERT_EQ(ft->FT_Read(handle, &byte, 1, &count), FT_OK);
    EXPECT_EQ(count, 0u) << "byte 0x" << std::hex << int(byte) << " survived the purge";

    // The purge must drop old bytes only; the line has to go on receiving.
    ASSERT_TRUE(pty.send({0x44}));
    ASSERT_EQ(ft->FT_Read(handle, &byte, 1, &count), FT_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(byte, 0x44);
}

TEST_F(TtyBackend, AFullTransmitQueueDropsTheFrameAfterABoundedWait)
{
    const FT_HANDLE handle = openConfigured();
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(ft->FT_SetTimeouts(handle, 1, 0), FT_OK);
    // Nobody reads the master side, so the kernel's buffers fill up; then a frame waits a
    // little for room and is dropped (the run's answer time-out resends it), never blocking.
    std::vector<std::uint8_t> chunk(4096, 0x55);
    bool waited = false;
    // Each round gathers 4096 bytes and lets the read send them. The loop ends at the first slow
    // read, or after 100 rounds, which is 409,600 bytes.
    for (int i = 0; i < 100 && !waited; ++i) {
        std::uint32_t written = 0;
        ASSERT_EQ(ft->FT_Write(handle, chunk.data(), chunk.size(), &written), FT_OK);
        // The full count is reported even in the round whose frame is dropped, so a caller can't
        // learn of the loss from FT_Write.
        ASSERT_EQ(written, chunk.size());
        std::uint8_t byte = 0;
        std::uint32_t count = 0;
        const auto start = Clock::now();
        ASSERT_EQ(ft->FT_Read(handle, &byte, 1, &count), FT_OK);
        const auto took = Clock::now() - start;
        EXPECT_LT(took, 1s);
        // The read time-out is 1 ms, so a read of 100 ms or more has been waiting for room to
        // send.
        waited = took >= 100ms;
    }
    EXPECT_TRUE(waited) << "the queue never filled";
}

TEST_F(TtyBackend, ASecondOpenFailsWhileTheFirstHoldsThePort)
{
    FT_HANDLE first = nullptr;
    ASSERT_EQ(openPort(&first), FT_OK);
    opened.push_back(first);

    FT_HANDLE second = nullptr;
    EXPECT_NE(openPort(&second), FT_OK);
    EXPECT_EQ(second, nullptr);
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_TRUE(contains(diagnostics[0], pty.slavePath())) << diagnostics[0];
    EXPECT_TRUE(contains(diagnostics[0], "another program")) << diagnostics[0];

    // Released on close: the next run opens it again.
    closeHandle(first);
    FT_HANDLE third = nullptr;
    EXPECT_EQ(openPort(&third), FT_OK);
    if (third)
        opened.push_back(third);
}

TEST_F(TtyBackend, OpenFailsWithTheReasonWhenThePortDoesNotExist)
{
    const std::string missing = pty.slavePath() + "-missing";
    prepare(missing);
    FT_HANDLE handle = nullptr;
    EXPECT_EQ(openPort(&handle), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(handle, nullptr);
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_TRUE(contains(diagnostics[0], missing)) << diagnostics[0];
    EXPECT_TRUE(contains(diagnostics[0], std::strerror(ENOENT))) << diagnostics[0];
    EXPECT_TRUE(contains(diagnostics[0], "dmesg")) << diagnostics[0];
}

TEST_F(TtyBackend, AFileThatIsNoTtyIsRefused)
{
    prepare("/dev/null");
    FT_HANDLE handle = nullptr;
    EXPECT_NE(openPort(&handle), FT_OK);
    EXPECT_EQ(handle, nullptr);
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_TRUE(contains(diagnostics[0], "/dev/null")) << diagnostics[0];
    EXPECT_TRUE(contains(diagnostics[0], "not a serial port")) << diagnostics[0];
}

TEST_F(TtyBackend, AHangUpEndsInFailuresNotInAHang)
{
    const FT_HANDLE handle = openConfigured();
    ASSERT_NE(handle, nullptr);
    pty.closeMaster();

    const auto start = Clock::now();
    std::uint8_t byte = 0x7E;
    std::uint32_t count = 0;
    EXPECT_EQ(ft->FT_Read(handle, &byte, 1, &count), FT_IO_ERROR);
    EXPECT_EQ(count, 0u);
    // Unlike a full queue, a lost line makes the write itself fail, with nothing counted as
    // written.
    EXPECT_EQ(ft->FT_Write(handle, &byte, 1, &count), FT_IO_ERROR);
    EXPECT_EQ(count, 0u);
    // Later polls must keep failing, and quickly. ASSERT stops at the first wrong status instead
    // of reporting up to a hundred.
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(ft->FT_Read(handle, &byte, 1, &count), FT_IO_ERROR);
    EXPECT_LT(Clock::now() - start, 5s);

    // Recorded for the update run, which tells the user once; nothing printed per poll.
    EXPECT_TRUE(diagnostics.empty());
    ASSERT_TRUE(Line_Lost());
    EXPECT_TRUE(contains(Line_LostReason(), pty.slavePath())) << Line_LostReason();
    EXPECT_TRUE(contains(Line_LostReason(), "unplugged")) << Line_LostReason();
    closeHandle(handle);
    // The lost-line record lives outside the fixture and would carry over into the next test in
    // this process.
    Clear_LineLost();
}

// Word length and parity as the tty layer of a real converter takes them; a pseudo-terminal
// drops both, so they are checked on the settings themselves.
TEST(TtyLineSettings, DataCharacteristicsMapOntoTermiosFlags)
{
    struct Case {
        std::uint8_t bits, stop, parity;
        tcflag_t flags;
    };
    // Parity codes run from none, odd, even and mark to space. Mark and space both need CMSPAR,
    // and PARODD tells them apart: code 3 sets it, code 4 does not.
    const std::vector<Case> cases{
        {8, 0, 0, CS8},
        {7, 0, 0, CS7},
        {8, 2, 1, CS8 | CSTOPB | PARENB | PARODD},
        {8, 0, 2, CS8 | PARENB},
        {8, 0, 3, CS8 | PARENB | CMSPAR | PARODD},
        {8, 0, 4, CS8 | PARENB | CMSPAR},
    };
    const tcflag_t mask = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;
    for (const auto& c : cases) {
        // Without the casts the 8-bit values would print as characters.
        SCOPED_TRACE(testing::Message() << int(c.bits) << "/" << int(c.stop) << "/" << int(c.parity));
        termios settings{};
        // Starting with the masked flags on shows that the function clears as well as sets: 8/0/0
        // must end as CS8 alone. CREAD is outside the mask and has to survive.
        settings.c_cflag = CS7 | CSTOPB | PARENB | PARODD | CMSPAR | CREAD;  // all wrong
        ASSERT_TRUE(Apply_DataCharacteristics(settings, c.bits, c.stop, c.parity));
        EXPECT_EQ(settings.c_cflag & mask, c.flags);
        EXPECT_EQ(settings.c_cflag & CREAD, static_cast<tcflag_t>(CREAD));
    }
}

// The text depends only on the path and the error number, so no port is needed. Fragments are
// checked, not whole sentences, which leaves the wording around them free to change.
TEST(TtyMessages, EachReasonComesWithItsUsualFix)
{
    struct Case {
        int error;
        std::vector<std::string> parts;
    };
    const std::vector<Case> cases{
        {EACCES, {"dialout", "sudo usermod -aG dialout $USER", "log out and in again"}},
        {EBUSY, {"ModemManager", "brltty", "Another program holds the port"}},
        {ENOENT, {"No FTDI converter", "ls /dev/ttyUSB*", "dmesg"}},
    };
    for (const auto& c : cases) {
        const std::string text = TtyOpen_Message("/dev/ttyUSB3", c.error);
        SCOPED_TRACE(text);
        EXPECT_TRUE(contains(text, "/dev/ttyUSB3"));
        EXPECT_TRUE(contains(text, std::strerror(c.error)));
        for (const auto& part : c.parts)
            EXPECT_TRUE(contains(text, part)) << part;
    }
}

}  // namespace
