// Which converter: --list's records and the choice among several, on a sysfs tree and a
// /dev/serial/by-id folder laid out as the kernel and udev lay them out.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "frontend/front_end_session.h"
#include "serial/port_kind.h"
#include "serial/tty_messages.h"
#include "serial/tty_port_discovery.h"

namespace fs = std::filesystem;

namespace {

bool contains(const std::string& text, const std::string& what)
{
    return text.find(what) != std::string::npos;
}

// The tty names are made up so that no test ever opens a real converter of the machine.
class FakeConverters : public testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::path(testing::TempDir()) / ("varokey-converters-" + std::to_string(getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "sys" / "class" / "tty");
        fs::create_directories(root_ / "by-id");
        Set_TtySysfsRoot((root_ / "sys").string());
        Set_TtyByIdDir((root_ / "by-id").string());
    }
    void TearDown() override
    {
        Set_TtySysfsRoot({});
        Set_TtyByIdDir({});
        fs::remove_all(root_);
    }

    // class/tty/<name>/device -> the port below the USB interface below the USB device,
    // which holds idVendor, product and serial; udev's by-id link points at ../../<name>.
    void add(const std::string& name, const std::string& usb, const std::string& vendor,
             const std::string& product, const std::string& serial)
    {
        const fs::path device = root_ / "sys" / "devices" / "pci0000:00" / "usb1" / usb;
        const fs::path port = device / (usb + ":1.0") / name;
        fs::create_directories(port);
        std::ofstream(device / "idVendor") << vendor << "\n";
        std::ofstream(device / "product") << product << "\n";
        std::ofstream(device / "serial") << serial << "\n";
        fs::create_directories(root_ / "sys" / "class" / "tty" / name);
        fs::create_directory_symlink(port, root_ / "sys" / "class" / "tty" / name / "device");
        // Two converters with one serial number share one by-id name, as udev makes it.
        const fs::path byId = root_ / "by-id" / ("usb-FTDI_" + serial + "-if00-port0");
        if (!fs::exists(fs::symlink_status(byId)))
            fs::create_symlink("../../" + name, byId);
    }

    fs::path root_;
};

TEST_F(FakeConverters, TheTtyListingNamesPortByIdProductAndSerial)
{
    add("ttyVK10", "1-2", "0403", "FT232R USB UART", "A10KZ3BD");
    add("ttyVK2", "1-3", "0403", "VARO-Adapter", "VARO0001");
    add("ttyVK3", "1-4", "2341", "Arduino Uno", "ARD1");  // not FTDI's

    std::string error = "stale";
    const auto converters = List_TtyConverters(&error);
    EXPECT_TRUE(error.empty());
    ASSERT_EQ(converters.size(), 2u);
    EXPECT_EQ(converters[0].port, "/dev/ttyVK2");  // numbers counted as numbers
    EXPECT_EQ(converters[0].product, "VARO-Adapter");
    EXPECT_EQ(converters[0].serial, "VARO0001");
    EXPECT_EQ(converters[0].byId, (root_ / "by-id" / "usb-FTDI_VARO0001-if00-port0").string());
    EXPECT_EQ(converters[1].backend, "tty");
    EXPECT_EQ(converters[1].serial, "A10KZ3BD");
}

TEST_F(FakeConverters, TheChoiceAmongConverters)
{
    add("ttyVK0", "1-2", "0403", "FT232R USB UART", "A10KZ3BD");
    add("ttyVK1", "1-3", "0403", "VARO-Adapter", "VARO0001");
    const auto candidates = List_FtdiConverters({}, "tty", nullptr);
    ASSERT_EQ(candidates.size(), 2u);
    const std::string byId = (root_ / "by-id" / "usb-FTDI_VARO0001-if00-port0").string();

    struct Case {
        const char* port;
        std::vector<ConverterInfo> candidates;
        ConverterChoice expected;
        const char* chosenPort;
    } const cases[] = {
        {"", {}, ConverterChoice::eNoneFound, ""},
        {"", {candidates[1]}, ConverterChoice::eChosen, "/dev/ttyVK1"},
        {"", candidates, ConverterChoice::eSeveral, ""},
        {"VARO0001", candidates, ConverterChoice::eChosen, "/dev/ttyVK1"},
        {"/dev/ttyVK0", candidates, ConverterChoice::eChosen, "/dev/ttyVK0"},
        {byId.c_str(), candidates, ConverterChoice::eChosen, "/dev/ttyVK1"},
        {"NOSUCH01", candidates, ConverterChoice::eUnknownSerial, ""},
        // A port no listing knows (the virtual stick's pseudo-terminal) is taken as named.
        {"/dev/pts/7", candidates, ConverterChoice::eChosen, "/dev/pts/7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        SerialBackendOptions options;
        options.port = c.port;
        ConverterInfo chosen;
        EXPECT_EQ(Choose_Converter(options, c.candidates, &chosen), c.expected);
        if (c.expected == ConverterChoice::eChosen) {
            EXPECT_EQ(chosen.port, c.chosenPort);
        }
    }
}

// The setup both front ends share refuses to guess among several converters and lists
// them; a USB serial number picks one, and the run then names it.
TEST_F(FakeConverters, TheSetupNeverGuessesAmongSeveral)
{
    add("ttyVK0", "1-2", "0403", "FT232R USB UART", "A10KZ3BD");
    add("ttyVK1", "1-3", "0403", "VARO-Adapter", "VARO0001");
    FrontEndOptions options;
    options.stickLibrary = "/nonexistent/varokey-test/libkorva.so";
    FrontEndSession session;
    std::string error;
    EXPECT_FALSE(session.Open(options, &error));
    EXPECT_TRUE(session.NeedsChoice());
    EXPECT_EQ(SessionFailure_ExitStatus(session), 2) << "the README's status for several converters";
    EXPECT_NE(error.find("--port"), std::string::npos) << error;
    EXPECT_NE(error.find("/dev/ttyVK0"), std::string::npos) << error;
    EXPECT_NE(error.find("VARO0001"), std::string::npos) << error;

    options.serial.port = "VARO0001";
    ASSERT_TRUE(session.Open(options, &error)) << error;
    EXPECT_EQ(Describe_Converter(session.Converter()),
              "/dev/ttyVK1 (tty, VARO-Adapter, USB serial VARO0001)");

    options.serial.port = "NOSUCH01";
    EXPECT_FALSE(session.Open(options, &error));
    EXPECT_FALSE(session.NeedsChoice());
    EXPECT_EQ(SessionFailure_ExitStatus(session), 1);
    EXPECT_NE(error.find("NOSUCH01"), std::string::npos) << error;
}

}  // namespace

namespace {

// The program that holds a port is named from /proc: here a child that keeps a file open.
TEST(PortHolders, NamesTheProgramThatHoldsThePort)
{
    const std::string port = testing::TempDir() + "varokey-held-port-" + std::to_string(getpid());
    std::ofstream(port) << "";
    EXPECT_EQ(Port_Holders(port), "");

    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(port.c_str(), O_RDWR);
        dup2(fd, 3);
        execl("/bin/sleep", "sleep", "5", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(child, 0);
    std::string holders;
    for (int i = 0; i < 100 && holders.empty(); ++i) {
        usleep(20000);
        holders = Port_Holders(port);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    std::remove(port.c_str());
    EXPECT_EQ(holders, "sleep (pid " + std::to_string(child) + ")");
}

// A lock on the port: /proc/locks names its holder (of any user), in the kernel's own
// format; the message of a locked port then names it instead of the usual suspects.
TEST(PortHolders, ALockHolderIsNamedFromProcLocks)
{
    const std::string port = testing::TempDir() + "varokey-locked-port-" + std::to_string(getpid());
    std::ofstream(port) << "";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(port.c_str(), O_RDWR);
        if (fd < 0 || flock(fd, LOCK_EX) != 0)
            _exit(126);
        dup2(fd, 3);
        [[maybe_unused]] const ssize_t said = write(ready[1], "x", 1);
        execl("/bin/sleep", "sleep", "5", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(child, 0);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    close(ready[1]);

    struct stat node {};
    ASSERT_EQ(stat(port.c_str(), &node), 0);
    std::ifstream locksFile("/proc/locks");
    const std::string locks((std::istreambuf_iterator<char>(locksFile)), std::istreambuf_iterator<char>());
    const auto pids = Lock_Holders(locks, major(node.st_dev), minor(node.st_dev), node.st_ino);
    std::string message;
    for (int i = 0; i < 100 && !contains(message, "sleep"); ++i) {
        usleep(20000);  // until the exec has given the child its new name
        message = TtyLocked_Message(port, EWOULDBLOCK);
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    std::remove(port.c_str());
    EXPECT_EQ(pids, std::vector<long>{child}) << locks;
    EXPECT_TRUE(contains(message, "It is held by sleep (pid " + std::to_string(child) + ")"))
        << message;
    EXPECT_FALSE(contains(message, "ModemManager")) << message;
}

TEST(PortHolders, ProcLocksLinesAreReadByDeviceAndInode)
{
    const std::string locks =
        "1: FLOCK  ADVISORY  WRITE 4242 00:1a:1234 0 EOF\n"
        "1: -> FLOCK  ADVISORY  WRITE 4343 00:1a:1234 0 EOF\n"
        "2: POSIX  ADVISORY  WRITE 4444 00:1a:1234 0 EOF\n"
        "3: OFDLCK ADVISORY  READ  -1 00:1a:1234 0 EOF\n"
        "4: FLOCK  ADVISORY  WRITE 4545 00:1a:12345 0 EOF\n"
        "5: FLOCK  ADVISORY  WRITE 4646 00:26:1234 0 EOF\n"
        "6: FLOCK  ADVISORY  WRITE 4242 00:1a:1234 0 EOF\n";
    // 0x1a is 26: the device's numbers are hexadecimal, the inode decimal.
    EXPECT_EQ(Lock_Holders(locks, 0, 26, 1234), (std::vector<long>{4242, 4444}));
    EXPECT_EQ(Lock_Holders(locks, 0, 0x26, 1234), (std::vector<long>{4646}));
    EXPECT_TRUE(Lock_Holders("garbage\n\n", 0, 26, 1234).empty());
}

// A port named that the system does not show as an FTDI converter's is named for what it
// is: another maker's USB converter by its driver, a pseudo-terminal by the program at its
// other end; an FTDI converter, the virtual stick's pty and a USB serial number are not.
TEST_F(FakeConverters, APortThatIsNoFtdiConvertersIsNamedForWhatItIs)
{
    // The fake tree describes the device node a link in it leads to (/dev/null, "null").
    const fs::path port = root_ / "ttyNAMED";
    fs::create_symlink("/dev/null", port);
    add("null", "1-4", "10c4", "CP2102 USB to UART Bridge Controller", "0001");
    const fs::path drivers = root_ / "sys" / "bus" / "usb-serial" / "drivers";
    fs::create_directories(drivers / "cp210x");
    fs::create_directory_symlink(drivers / "cp210x",
                                 fs::canonical(root_ / "sys" / "class" / "tty" / "null" / "device") /
                                     "driver");
    const std::string other = Port_NotFtdiNote(port.string());
    EXPECT_TRUE(contains(other, "The port " + port.string() + " is not shown by the system as an "
                                "FTDI converter: its driver is cp210x."))
        << other;
    EXPECT_TRUE(contains(other, "end the program before the update")) << other;

    fs::remove_all(root_ / "sys" / "class" / "tty" / "null");
    add("null", "1-5", "0403", "FT232R USB UART", "A10KZ3BD");
    EXPECT_EQ(Port_NotFtdiNote(port.string()), "");
    EXPECT_EQ(Port_NotFtdiNote("A10KZ3BD"), "") << "a USB serial number is FTDI's by its backend";

    const std::string multiplexer = Port_NotFtdiNote("/dev/ptmx");
    EXPECT_TRUE(contains(multiplexer, "opens a new pseudo-terminal that nothing is connected to"))
        << multiplexer;

    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const std::string pty = ttyname(slave);
    const std::string ours = Port_NotFtdiNote(pty);
    close(slave);
    close(master);
    EXPECT_TRUE(contains(ours, "is a pseudo-terminal of cli_unit_tests (pid " +
                                   std::to_string(getpid()) + "), not an FTDI converter"))
        << ours;

    SimulatorProcess stick;
    std::string error;
    ASSERT_TRUE(stick.Start({}, &error)) << error;
    EXPECT_EQ(Port_NotFtdiNote(stick.PtyPath()), "") << "the virtual stick's pty";
}

// Two converters with one USB serial number: --port by that number is refused as the
// automatic choice among several is, naming both ports; the user's own terminal is never
// taken for a converter.
TEST_F(FakeConverters, PortByASerialTwoConvertersCarryOrTheOwnTerminalIsRefused)
{
    add("ttyVK0", "1-2", "0403", "FT232R USB UART", "A10KZ3BD");
    add("ttyVK1", "1-3", "0403", "FT232R USB UART", "A10KZ3BD");
    FrontEndOptions options;
    options.stickLibrary = "/nonexistent/varokey-test/libkorva.so";
    options.serial.port = "A10KZ3BD";
    FrontEndSession session;
    std::string error;
    EXPECT_FALSE(session.Open(options, &error));
    EXPECT_TRUE(session.NeedsChoice());
    EXPECT_NE(error.find("/dev/ttyVK0"), std::string::npos) << error;
    EXPECT_NE(error.find("/dev/ttyVK1"), std::string::npos) << error;

    options.serial.port = "/dev/tty";
    EXPECT_FALSE(session.Open(options, &error));
    EXPECT_FALSE(session.NeedsChoice());
    EXPECT_NE(error.find("terminal this program runs in"), std::string::npos) << error;
}

}  // namespace
