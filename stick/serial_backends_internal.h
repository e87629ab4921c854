#pragma once
// Each backend makes itself ready for the given options and returns its table, or nullptr
// with a user-facing explanation in `error`. Used only by Select_SerialBackend and tests.

#include <string>
#include <vector>

#include "d2xx_table.h"
#include "serial_backend.h"

const D2xxTable* Prepare_ComBackend(const SerialBackendOptions& options, std::string* error);
const D2xxTable* Prepare_TtyBackend(const SerialBackendOptions& options, std::string* error);
const D2xxTable* Prepare_D2xxBackend(const SerialBackendOptions& options, std::string* error);
#ifdef VAROKEY_HAVE_LIBFTDI
const D2xxTable* Prepare_LibftdiBackend(const SerialBackendOptions& options, std::string* error);
#endif

// The converters each backend can reach, for `--list` and for choosing one by its USB
// serial number. An empty list with an empty `error` means none is plugged in.
std::vector<ConverterInfo> List_TtyConverters(std::string* error);
std::vector<ConverterInfo> List_D2xxConverters(const SerialBackendOptions& options,
                                               std::string* error);
#ifdef VAROKEY_HAVE_LIBFTDI
std::vector<ConverterInfo> List_LibftdiConverters(std::string* error);
#endif
