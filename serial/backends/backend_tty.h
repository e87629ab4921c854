#pragma once
// The D2XX table over the kernel's serial driver (the default backend). Its converters are
// listed by the tty port discovery (serial/tty_port_discovery.h).

#include <string>

#include "serial/d2xx_table.h"
#include "serial/serial_backend.h"

#include "serial/backend_table.h"

// Binds the converter's port (none: the first FTDI port sysfs lists) to the tty calls;
// the port is opened by the channel's open. The table's own FT_Open opens the FTDI ports
// by their number in that listing.
BoundTable Prepare_TtyBackend(const SerialBackendOptions& options, const ConverterInfo& converter,
                              std::string* error);
