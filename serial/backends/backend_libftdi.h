#pragma once
// The D2XX table over libftdi1: the converter driven over USB directly. Built only with
// VAROKEY_WITH_LIBFTDI.

#include <string>
#include <vector>

#include "serial/backend_table.h"
#include "serial/d2xx_table.h"
#include "serial/serial_backend.h"

// Binds `converter` (by its USB serial number, else its place on the bus, else the first
// converter) to the libftdi calls.
BoundTable Prepare_LibftdiBackend(const SerialBackendOptions& options, const ConverterInfo& converter,
                                  std::string* error);
// The FTDI converters on the USB bus; an empty list with an empty `error` means none.
std::vector<ConverterInfo> List_LibftdiConverters(std::string* error);
