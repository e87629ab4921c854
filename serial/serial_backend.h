#pragma once
// Chooses what stands behind the D2XX table: one of the backends of this build's backend
// table (serial/backend_table.h), and the converter it reaches.

#include <string>
#include <vector>

struct SerialBackendOptions {
    std::string backend;      // the name of a row of the backend table; empty: the first
    std::string port;         // --port: a device, a COM name or a USB serial number
    std::string d2xxLibrary;  // d2xx: library to load; empty = "libftd2xx.so", "FTD2XX.DLL"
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

struct ChosenPort;

// Makes the backend of `options` ready and binds the chosen converter to it
// (serial_port.h): the ways the channel's open tries. With `backendGiven` that backend
// alone; without it, first the backend its row tries first, where there is one and it can be
// made ready (on Windows FTDI's library), then it. Returns false with a user-facing
// explanation when the backend is unknown or cannot be made ready (for d2xx: the library
// cannot be loaded or lacks a symbol), or when --port names a serial port for a backend
// that finds converters by their USB serial numbers.
[[nodiscard]] bool Select_SerialBackend(const SerialBackendOptions& options,
                                        const ChosenPort& chosen, bool backendGiven,
                                        std::string* error);
// The same for the converter --port names, through the backend of `options` alone.
[[nodiscard]] bool Select_SerialBackend(const SerialBackendOptions& options, std::string* error);

// Without --backend, the way an update takes to a converter of the default backend's
// listing: the backend tried first where it reaches the converter, else the default one,
// and why not the first.
struct DefaultWay {
    ConverterInfo converter;
    std::string backend;  // "d2xx", "com"
    std::string why;      // empty when the first backend reaches it
};
// For each of `listed` that the default backend lists, when its row tries another backend
// first; none on a build whose default backend is the only way (Linux).
[[nodiscard]] std::vector<DefaultWay> Default_Ways(const SerialBackendOptions& options,
                                                   const std::vector<ConverterInfo>& listed);
// "Without --backend an update of COM5 goes through the d2xx backend.", for the user.
[[nodiscard]] std::string Describe_DefaultWay(const DefaultWay& way);
