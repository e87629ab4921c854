#pragma once
// The libftdi calls of the libftdi backend over the converter model, so that the benchmark
// runs that backend as it runs on a real converter: one synchronous USB transfer per
// ftdi_write_data and per round of ftdi_read_data, with libftdi's own read buffer in
// between (a transfer that brings more than asked keeps the rest for the next call).

#include <chrono>

#include "bench/ftdi_converter_model.h"
#include "serial/backends/libftdi_calls.h"

namespace varokey::bench {

// The table to install with Set_LibftdiCalls; each open starts a fresh converter whose USB
// transfers cost `cost`; `statusPackets` off makes it QEMU's emulated chip, silent when idle.
const LibftdiCalls& LibftdiOverModel(std::chrono::nanoseconds cost,
                                     FtdiConverterModel::OutData outData,
                                     bool statusPackets = true);
// The figures of the converter opened last, also after it was closed.
ConverterCounters LibftdiModelCounters();

}  // namespace varokey::bench
