#pragma once
// Chooses what stands behind the D2XX table: the kernel's serial driver (tty, default),
// libftdi (direct USB) or FTDI's own libftd2xx.so.

#include <string>
#include <vector>

struct SerialBackendOptions {
    std::string backend = "tty";  // "tty", "libftdi" or "d2xx"
    std::string port;             // tty: the device to open; empty = first FTDI port
    std::string d2xxLibrary;      // d2xx: library to load; empty = "libftd2xx.so"
};

// One FTDI converter a backend can reach, for listing and choosing among several.
struct ConverterInfo {
    std::string backend;  // "tty", "libftdi" or "d2xx"
    std::string port;     // tty: "/dev/ttyUSB0"; libftdi: "usb:BUS:ADDR"; d2xx: its index
    std::string byId;     // tty: the /dev/serial/by-id/ name when there is one
    std::string product;  // the USB product string, e.g. "FT232R USB UART"
    std::string serial;   // the USB serial number; `--port` accepts it for every backend
};

// Names of the backends compiled into this build.
std::vector<std::string> Available_SerialBackends();

// Configures the backend and installs its table with Set_D2xxTable. Returns false with a
// user-facing explanation when the backend is unknown or cannot be made ready (for d2xx:
// the library cannot be loaded or lacks a symbol).
[[nodiscard]] bool Select_SerialBackend(const SerialBackendOptions& options, std::string* error);
