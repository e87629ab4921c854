// varokey-bench.exe: full updates to the converter on a COM port, in this process, timed
// against the line-time bounds (line_time_bound.h), by the way the program takes: without
// --backend FTDI's FTD2XX.DLL where it reaches the converter, else the COM port. On this
// machine the COM port is Wine's mapping of the virtual stick's pseudo-terminal and
// FTD2XX.DLL the stand-in (tools/bench-windows-com starts them); on a Windows PC with a stick
// in download mode it is the converter's own port and FTDI's library.
//
//   varokey-bench.exe --port COMn [--usb-serial SERIAL] [--runs N] [--backend com|d2xx]
//
// --usb-serial gives the converter's USB serial number where Windows does not list the
// port as an FTDI converter's (Wine lists none): the number FTD2XX.DLL finds it by.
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
#include "serial/backend_table.h"
#include "serial/d2xx_table.h"
#include "serial/serial_backend.h"
#include "serial/serial_port.h"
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
                 "Usage: varokey-bench.exe --port COMn [--usb-serial SERIAL] [--runs N]\n"
                 "                         [--backend NAME]\n"
                 "Runs N full updates (default 3) to the converter on the port, by the way the\n"
                 "program takes (without --backend: FTD2XX.DLL where it reaches the converter,\n"
                 "else the COM port), and prints the wall time, the stop-and-wait line-time\n"
                 "bound with and without the wait before the header, the ratios to both and\n"
                 "the CPU time.\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    SerialBackendOptions serial;
    serial.backend = SerialBackend_Rows().front()->name;
    bool backendGiven = false;
    std::string usbSerial;
    int runs = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc)
            return usage();
        if (arg == "--port") {
            serial.port = argv[++i];
        } else if (arg == "--backend") {
            serial.backend = argv[++i];
            backendGiven = true;
        } else if (arg == "--usb-serial") {
            usbSerial = argv[++i];
        } else if (arg == "--runs" && (runs = std::atoi(argv[++i])) >= 1) {
            continue;
        } else {
            return usage();
        }
    }
    if (serial.port.empty())
        return usage();

    // The converter as the program chooses it: from Windows's list of FTDI converters.
    ChosenPort chosen;
    const auto candidates = List_FtdiConverters(serial, serial.backend, nullptr);
    if (Choose_Converter(serial, candidates, &chosen.converter) != ConverterChoice::eChosen) {
        std::fprintf(stderr, "varokey-bench: no converter on %s\n", serial.port.c_str());
        return 1;
    }
    if (chosen.converter.serial.empty())
        chosen.converter.serial = usbSerial;

    varokey::bench::OutcomeOnly outputs;
    Set_MainWindowOutputs(&outputs);
    std::printf("varokey-bench: %d update(s) to %s (%s), 115200 baud\n", runs,
                serial.port.c_str(),
                backendGiven ? (serial.backend + " backend").c_str() : "the default way");
    varokey::bench::WorstFigures worst;
    for (int run = 1; run <= runs; ++run) {
        std::string error;
        if (!Select_SerialBackend(serial, chosen, backendGiven, &error)) {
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
        std::printf("run=%d backend=%s", run, ChosenPort_WayTaken().c_str());
        varokey::bench::Print_UpdateFields(timed, figures);
        std::printf("\n");
        std::fflush(stdout);
    }
    Set_MainWindowOutputs(nullptr);
    varokey::bench::Print_Worst(worst);
    return 0;
}
