#pragma once
// The D2XX table over libftdi1: the converter driven over USB directly. Built only with
// VAROKEY_WITH_LIBFTDI.

#include <string>
#include <vector>

#include "serial/d2xx_table.h"
#include "serial/serial_backend.h"

// Returns the table, or nullptr with a user-facing explanation when --port names a
// serial device instead of a USB serial number.
const D2xxTable* Prepare_LibftdiBackend(const SerialBackendOptions& options, std::string* error);
// The FTDI converters on the USB bus; an empty list with an empty `error` means none.
std::vector<ConverterInfo> List_LibftdiConverters(std::string* error);
