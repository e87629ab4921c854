#pragma once
// The D2XX table over FTDI's own library (libftd2xx.so), loaded at run time.

#include <string>
#include <vector>

#include "serial/backend_table.h"
#include "serial/d2xx_table.h"
#include "serial/serial_backend.h"

// Loads the library the options name and binds `converter` to the table over it; no calls,
// and a user-facing explanation, when the library cannot be loaded or lacks a function.
BoundTable Prepare_D2xxBackend(const SerialBackendOptions& options, const ConverterInfo& converter,
                               std::string* error);
// The converters the library can reach; a library that cannot list them says why.
std::vector<ConverterInfo> List_D2xxConverters(const SerialBackendOptions& options,
                                               std::string* error);
