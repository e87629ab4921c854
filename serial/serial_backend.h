#pragma once
// Chooses what stands behind the D2XX table: one of the backends of this build's backend
// table (serial/backend_table.h), and the converter it reaches.

#include <string>
#include <vector>

struct SerialBackendOptions {
    std::string backend = "tty";  // the name of a row of the backend table
    std::string port;             // tty: the device to open; empty = first FTDI port
    std::string d2xxLibrary;      // d2xx: library to load; empty = "libftd2xx.so"
};

// One FTDI converter a backend can reach, for listing and choosing among several.
struct ConverterInfo {
    std::string backend;  // the name of the backend that lists it
    std::string port;     // tty: "/dev/ttyUSB0"; libftdi: "usb:BUS:ADDR"; d2xx: its index
    std::string byId;     // tty: the /dev/serial/by-id/ name when there is one
    std::string product;  // the USB product string, e.g. "FT232R USB UART"
    std::string serial;   // the USB serial number; `--port` accepts it for every backend
};

// The converters a backend can reach; all backends of this build when `backend` is empty.
// A backend that cannot list (its library is missing) adds a note saying why.
[[nodiscard]] std::vector<ConverterInfo> List_FtdiConverters(const SerialBackendOptions& options,
                                                             const std::string& backend,
                                                             std::vector<std::string>* notes);

// Whether `port` names a device ("/dev/ttyUSB0", "./pty") rather than a USB serial number.
[[nodiscard]] bool Port_IsPath(const std::string& port);

enum class ConverterChoice {
    eChosen,         // `chosen` is the converter to use
    eNoneFound,      // no --port and no converter: the backend says so when it opens
    eSeveral,        // no --port and several converters: the user must choose
    eUnknownSerial,  // --port names a USB serial number no converter has
};

// Picks the converter for `options` among `candidates` (the converters of its backend):
// the one --port names by path or by USB serial number, or the only one there is. A path
// that no listing knows (a pseudo-terminal) is taken as it is.
[[nodiscard]] ConverterChoice Choose_Converter(const SerialBackendOptions& options,
                                               const std::vector<ConverterInfo>& candidates,
                                               ConverterInfo* chosen);

// The converters as a table for a person, one line each, with a heading.
[[nodiscard]] std::string Format_Converters(const std::vector<ConverterInfo>& converters);

// "/dev/ttyUSB0 (tty, FT232R USB UART, USB serial A10KZ3BD)": the port and what is behind it.
[[nodiscard]] std::string Describe_Converter(const ConverterInfo& converter);

// Names of the backends compiled into this build, as the backend table has them.
std::vector<std::string> Available_SerialBackends();

// Configures the backend and installs its table with Set_D2xxTable. Returns false with a
// user-facing explanation when the backend is unknown or cannot be made ready (for d2xx:
// the library cannot be loaded or lacks a symbol).
[[nodiscard]] bool Select_SerialBackend(const SerialBackendOptions& options, std::string* error);
