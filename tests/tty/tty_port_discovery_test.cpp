// Finding "device 0" without --port: the first FTDI serial port in a sysfs tree laid out
// as the kernel lays it out, built in a temporary folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "report/diagnostics.h"
#include "serial/backends/backend_tty.h"
#include "serial/serial_channel.h"
#include "serial/tty_port_discovery.h"

namespace fs = std::filesystem;

namespace {

// The tty names are made up so that no test ever opens a real converter of the machine.
class FakeSysfs {
public:
    FakeSysfs()
    {
        root_ = fs::temp_directory_path()
                / ("varokey-sysfs-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
        fs::create_directories(root_ / "class" / "tty");
    }
    ~FakeSysfs()
    {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // A usb-serial port: class/tty/<name>/device -> devices/.../<usb>/<usb>:1.0/<name>,
    // with idVendor in the USB device's folder, two levels above the port.
    void addUsbSerial(const std::string& name, const std::string& usbDevice,
                      const std::string& vendor)
    {
        const fs::path usb = root_ / "devices" / "pci0000:00" / "usb1" / usbDevice;
        const fs::path port = usb / (usbDevice + ":1.0") / name;
        fs::create_directories(port);
        std::ofstream(usb / "idVendor") << vendor << "\n";
        linkDevice(name, port);
    }
    // An on-board port: no USB device above it.
    void addPlatformSerial(const std::string& name)
    {
        const fs::path port = root_ / "devices" / "platform" / "serial8250" / name;
        fs::create_directories(port);
        linkDevice(name, port);
    }
    // A virtual console: no device link at all.
    void addVirtual(const std::string& name) { fs::create_directories(root_ / "class" / "tty" / name); }

    std::string root() const { return root_.string(); }

private:
    void linkDevice(const std::string& name, const fs::path& target)
    {
        const fs::path dir = root_ / "class" / "tty" / name;
        fs::create_directories(dir);
        fs::create_directory_symlink(fs::relative(target, dir), dir / "device");
    }

    static inline int counter_ = 0;
    fs::path root_;
};

class TtyDiscovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        Set_DiagnosticSink([this](const std::string& text) { diagnostics.push_back(text); });
    }
    void TearDown() override
    {
        Set_TtySysfsRoot("");
        Set_DiagnosticSink(nullptr);
    }
    FakeSysfs sysfs;
    std::vector<std::string> diagnostics;
};

TEST_F(TtyDiscovery, ListsOnlyFtdiPortsInCountingOrder)
{
    sysfs.addUsbSerial("ttyVKTEST0", "1-1", "10c4");  // a CP210x: lowest name, not FTDI
    sysfs.addUsbSerial("ttyVKTEST10", "1-2", "0403");
    sysfs.addUsbSerial("ttyVKTEST2", "1-3", "0403");
    sysfs.addPlatformSerial("ttyS0");
    sysfs.addVirtual("tty1");

    EXPECT_EQ(List_FtdiTtyPorts(sysfs.root()),
              (std::vector<std::string>{"/dev/ttyVKTEST2", "/dev/ttyVKTEST10"}));
}

TEST_F(TtyDiscovery, DeviceZeroIsTheFirstFtdiPort)
{
    sysfs.addUsbSerial("ttyVKTEST10", "1-2", "0403");
    sysfs.addUsbSerial("ttyVKTEST2", "1-3", "0403");
    Set_TtySysfsRoot(sysfs.root());
    std::string error;
    ASSERT_TRUE(Select_SerialBackend({"tty", "", ""}, &error)) << error;

    // No port was named: the channel's open takes the first. It does not exist in /dev, so
    // the open names the one it chose.
    EXPECT_EQ(Open_ComPort(), -1);
    Close_ComPort();
    Set_D2xxTable(nullptr);
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_NE(diagnostics[0].find("/dev/ttyVKTEST2:"), std::string::npos) << diagnostics[0];
}

TEST_F(TtyDiscovery, NoFtdiPortFailsTheOpenWithAnExplanation)
{
    sysfs.addUsbSerial("ttyVKTEST0", "1-1", "10c4");
    sysfs.addPlatformSerial("ttyS0");
    Set_TtySysfsRoot(sysfs.root());
    std::string error;
    ASSERT_TRUE(Select_SerialBackend({"tty", "", ""}, &error)) << error;

    EXPECT_EQ(Open_ComPort(), -1);
    Close_ComPort();
    Set_D2xxTable(nullptr);
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_NE(diagnostics[0].find("No FTDI converter found"), std::string::npos) << diagnostics[0];
    EXPECT_NE(diagnostics[0].find("ls /dev/ttyUSB*"), std::string::npos) << diagnostics[0];
}

TEST(TtyNameOrder, NumbersCountAsNumbers)
{
    std::vector<std::string> names{"ttyUSB10", "ttyACM0", "ttyUSB2", "ttyUSB1", "ttyUSB0"};
    std::sort(names.begin(), names.end(), TtyName_Less);
    EXPECT_EQ(names, (std::vector<std::string>{"ttyACM0", "ttyUSB0", "ttyUSB1", "ttyUSB2", "ttyUSB10"}));
}

}  // namespace
