#pragma once
// Finds the serial ports of FTDI converters among the ttys the kernel offers, through
// sysfs: /sys/class/tty/<name>/device leads into the USB device tree, and the USB device
// above it names its vendor in idVendor.

#include <string>
#include <vector>

#include "serial/serial_backend.h"

inline constexpr const char* FtdiUsbVendorId = "0403";

// Device paths ("/dev/ttyUSB0", ...) of the FTDI serial ports under `sysfsRoot`, in a
// stable order: by name, with numbers compared as numbers (ttyUSB2 before ttyUSB10).
std::vector<std::string> List_FtdiTtyPorts(const std::string& sysfsRoot);

// The FTDI converters' serial ports with their by-id names, products and USB serial
// numbers: the tty backend's listing. An empty list with an empty `error` means none.
std::vector<ConverterInfo> List_TtyConverters(std::string* error);

// Whether the tty `name` ("ttyUSB0") belongs to a USB device with FTDI's vendor id.
bool Is_FtdiTty(const std::string& sysfsRoot, const std::string& name);

// Orders tty names as people count them: "ttyUSB2" before "ttyUSB10".
bool TtyName_Less(const std::string& a, const std::string& b);

// The USB device above the tty `name` when it is an FTDI converter's port: its sysfs
// folder, which holds idVendor, product and serial. Empty otherwise.
std::string FtdiUsbDevice_Of(const std::string& sysfsRoot, const std::string& name);

// The name under `byIdDir` (normally /dev/serial/by-id) that links to the tty `name`,
// as a full path; empty when there is none.
std::string TtyById_Name(const std::string& byIdDir, const std::string& name);

// The folder of the stable names; "/dev/serial/by-id" unless a test points it elsewhere.
const std::string& Tty_ByIdDir();
void Set_TtyByIdDir(const std::string& dir);

// The sysfs root the tty backend searches; "/sys" unless a test points it at a fake tree.
const std::string& Tty_SysfsRoot();
void Set_TtySysfsRoot(const std::string& root);
