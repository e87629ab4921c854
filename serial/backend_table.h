#pragma once
// The serial backends this build has, one row each: its name (what --backend takes), how
// it makes itself ready, how it lists the converters it can reach, and its line in the
// front ends' help. Option parsing, the help text, --list, the choice of converter and
// the benchmark all read this table, so a backend that is not built has no row anywhere.
//
// A backend's row lives in the backend's own file (serial/backends/); serial/CMakeLists.txt
// names the rows of the backends it builds, and the table holds them in that order.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "serial/d2xx_table.h"
#include "serial/serial_backend.h"

struct SerialBackendRow {
    const char* name;  // "tty"
    const char* help;  // marked with N_(); translated where the help is shown
    // true: the backend opens the port its listing names (a device such as /dev/ttyUSB0);
    // false: it finds the converter on the USB bus by its USB serial number.
    bool opensListedPort;
    // Makes the backend ready for the options and returns its table, or nullptr with a
    // user-facing explanation in `error`. Nothing is installed yet.
    const D2xxTable* (*prepare)(const SerialBackendOptions& options, std::string* error);
    // The converters the backend can reach. An empty list with an empty `error` means none
    // is plugged in; a backend that cannot list (its library is missing) says why.
    std::vector<ConverterInfo> (*list)(const SerialBackendOptions& options, std::string* error);
};

// The rows of this build, the default backend (tty) first.
[[nodiscard]] std::span<const SerialBackendRow* const> SerialBackend_Rows();

// The row named `name`, or nullptr when this build has no such backend.
[[nodiscard]] const SerialBackendRow* Find_SerialBackend(std::string_view name);

// "unknown serial backend ...; this build offers: tty libftdi d2xx", for the user.
[[nodiscard]] std::string SerialBackend_UnknownMessage(const std::string& name);
