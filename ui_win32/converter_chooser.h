#pragma once
// The box that asks which of several FTDI converters is the VARO-Adapter's, when the
// program was started without --port: one row each (port, description, USB serial
// number), the first one chosen, OK and Abbrechen. Return takes the chosen row, as does a
// double click on it; Escape and the close box cancel.

#include <cstddef>
#include <optional>
#include <vector>

#include "serial/serial_backend.h"

// Shows the box modally; the index of the converter chosen, or nothing when cancelled.
[[nodiscard]] std::optional<std::size_t> Ask_ForConverter(const std::vector<ConverterInfo>& converters);
