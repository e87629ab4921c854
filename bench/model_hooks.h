#pragma once
// How the benchmark puts its converter model behind a backend that reaches the converter
// through calls of its own (libftdi) rather than through a library it loads (d2xx) or a
// device (tty): one hook per such backend, registered by the file that models its calls,
// which the build compiles only where the backend has a row in the backend table.

#include <chrono>
#include <string_view>

#include "bench/ftdi_converter_model.h"

namespace varokey::bench {

struct ModelHook {
    const char* backend;  // the backend's row name
    // Puts the model behind the backend's calls; each open starts a fresh converter, which
    // sends status packets when idle as a real chip does unless `statusPackets` is off.
    void (*install)(std::chrono::nanoseconds cost, FtdiConverterModel::OutData outData,
                    bool statusPackets);
    // The figures of the converter opened last.
    ConverterCounters (*counters)();
};

// Called from a static object of the hook's file; returns true so that it can initialise one.
bool Register_ModelHook(const ModelHook& hook);
// The hook for `backend`, or nullptr when the backend has none.
[[nodiscard]] const ModelHook* Find_ModelHook(std::string_view backend);

}  // namespace varokey::bench
