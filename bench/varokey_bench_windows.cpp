// varokey-bench.exe: full updates through a COM port, in this process, timed against the
// line-time bounds (line_time_bound.h). On this machine the COM port is Wine's mapping of
// the virtual stick's pseudo-terminal (tools/bench-windows-com starts both); on a Windows PC
// with a stick in download mode it is the converter's own port.
//
//   varokey-bench.exe --port COMn [--runs N] [--backend com|...]
//
// The stick must take one update after the other: the virtual stick does with
// --stay-in-download-mode.

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/line_time_bound.h"
#include "bench/wire_count.h"
#include "report/main_window_outputs.h"
#include "serial/d2xx_table.h"
#include "serial/serial_backend.h"
#include "transfer/update_run.h"

namespace {

double cpuSeconds()
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0;
    auto seconds = [](const FILETIME& t) {
        return ((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

int usage()
{
    std::fprintf(stderr,
                 "Usage: varokey-bench.exe --port COMn [--runs N] [--backend NAME]\n"
                 "Runs N full updates (default 3) through the port and prints the wall time,\n"
                 "the stop-and-wait line-time bound with and without the wait before the\n"
                 "header, the ratios to both and the CPU time.\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    SerialBackendOptions serial;
    serial.backend = "com";
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return usage();
        if (arg == "--port")
            serial.port = argv[++i];
        else if (arg == "--backend")
            serial.backend = argv[++i];
        else if (arg == "--runs" && (runs = std::atoi(argv[++i])) >= 1)
            continue;
        else
            return usage();
    }
    if (serial.port.empty())
        return usage();

    varokey::bench::OutcomeOnly outputs;
    Set_MainWindowOutputs(&outputs);
    std::printf("varokey-bench: %d update(s) through %s (%s backend), 115200 baud\n", runs,
                serial.port.c_str(), serial.backend.c_str());
    varokey::bench::WorstFigures worst;
    for (int run = 1; run <= runs; ++run) {
        std::string error;
        if (!Select_SerialBackend(serial, &error)) {
            std::fprintf(stderr, "varokey-bench: %s\n", error.c_str());
            return 1;
        }
        const varokey::bench::TimedUpdate timed = varokey::bench::Time_Update(cpuSeconds);
        const auto& [outcome, wall, cpu, wire] = timed;
        if (!outcome.done) {
            std::fprintf(stderr, "varokey-bench: update %d ended with \"%s\" after %.3f s, %llu "
                         "packets sent\n", run, outputs.status.c_str(), wall, wire.framesWritten);
            return 1;
        }
        const varokey::bench::UpdateFigures figures = varokey::bench::Figures_Of(timed);
        worst.Add(figures);
        varokey::bench::Print_Update(run, timed, figures);
        std::printf("run=%d backend=%s", run, serial.backend.c_str());
        varokey::bench::Print_UpdateFields(timed, figures);
        std::printf("\n");
        std::fflush(stdout);
    }
    Set_MainWindowOutputs(nullptr);
    varokey::bench::Print_Worst(worst);
    return 0;
}
