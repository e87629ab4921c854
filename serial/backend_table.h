#pragma once
// The serial backends this build has, one row each: its name (what --backend takes), how
// it makes itself ready and binds the chosen converter to its calls, how it lists the
// converters it can reach, and its line in the front ends' help. Option parsing, the help
// text, --list, the choice of converter and the benchmark all read this table, so a backend
// that is not built has no row anywhere.
//
// A backend's row lives in the backend's own file (serial/backends/); serial/CMakeLists.txt
// names the rows of the backends it builds, and the table holds them in that order.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "serial/d2xx_table.h"
#include "serial/serial_backend.h"

// A backend's calls bound to the converter they are to open: what its prepare returns. The
// converter's name travels with the table into the open, as an argument; the backend keeps
// no name of its own.
struct BoundTable {
    const D2xxTable* calls = nullptr;  // nullptr: the backend could not be made ready
    // Opens `converter` by the name its listing gives it (a device path, a COM name, a USB
    // serial number; none: the backend's first converter). FT_OK: `*handle` is open, for
    // `calls`. Any other status with `*notMine` set: this way does not reach the converter
    // (its library lacks a function, it knows no converter by that name) and `*notMine`
    // says why, for the log or, when no other way follows, for the user; with `*notMine`
    // left empty: the open failed, and the backend has said why (Report_Diagnostic).
    FT_STATUS (*open)(const ConverterInfo& converter, FT_HANDLE* handle,
                      std::string* notMine) = nullptr;
    ConverterInfo converter;  // the converter the calls open
};

struct SerialBackendRow {
    const char* name;  // "tty"
    const char* help;  // marked with N_(); translated where the help is shown
    // true: the backend opens the port its listing names (a device such as /dev/ttyUSB0);
    // false: it finds the converter on the USB bus by its USB serial number.
    bool opensListedPort;
    // Without --backend, the backend whose open is tried first for this backend's
    // converters, and this one only where that one does not reach them (on Windows FTDI's
    // library before the COM port); nullptr: this backend alone.
    const char* triedFirst;
    // Makes the backend ready for the options and binds `converter` to its calls; a table
    // without calls and a user-facing explanation in `error` when it cannot be used (its
    // library is missing). Nothing is opened yet.
    BoundTable (*prepare)(const SerialBackendOptions& options, const ConverterInfo& converter,
                          std::string* error);
    // The converters the backend can reach. An empty list with an empty `error` means none
    // is plugged in; a backend that cannot list (its library is missing) says why.
    std::vector<ConverterInfo> (*list)(const SerialBackendOptions& options, std::string* error);
};

// The rows of this build, the default backend (tty, on Windows com) first.
[[nodiscard]] std::span<const SerialBackendRow* const> SerialBackend_Rows();

// The row named `name`, or nullptr when this build has no such backend.
[[nodiscard]] const SerialBackendRow* Find_SerialBackend(std::string_view name);

// "unknown serial backend ...; this build offers: tty libftdi d2xx", for the user.
[[nodiscard]] std::string SerialBackend_UnknownMessage(const std::string& name);
