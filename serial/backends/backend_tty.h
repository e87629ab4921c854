#pragma once
// The D2XX table over the kernel's serial driver (the default backend). Its converters are
// listed by the tty port discovery (serial/tty_port_discovery.h).

#include <string>

#include "serial/d2xx_table.h"
#include "serial/serial_backend.h"

// Remembers the port to open; the port is looked up and opened by the channel's open.
const D2xxTable* Prepare_TtyBackend(const SerialBackendOptions& options, std::string* error);
