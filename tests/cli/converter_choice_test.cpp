// Which converter: --list's records and the choice among several, on a sysfs tree and a
// /dev/serial/by-id folder laid out as the kernel and udev lay them out.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <filesystem>
#include <fstream>
#include <string>

#include "cli/exit_status.h"
#include "frontend/front_end_session.h"
#include "serial/tty_messages.h"
#include "serial/tty_port_discovery.h"

namespace fs = std::filesystem;

namespace {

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
