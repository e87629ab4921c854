#pragma once
// The options both front ends take on Linux, and the setup they share: the serial backend,
// the stick library and, with --simulate, the virtual stick. No Qt here.

#include <memory>
#include <string>
#include <vector>

#include "../sim/sim_launcher.h"
#include "../stick/serial_backend.h"

struct FrontEndOptions {
    SerialBackendOptions serial;   // --backend, --port, --d2xx-library
    std::string stickLibrary;      // --stick-library
    bool simulate = false;         // --simulate
    bool yes = false;              // --yes (terminal only)
    bool verbose = false;          // --verbose (terminal only)
    bool help = false;             // --help
    bool version = false;          // --version
    std::vector<std::string> rest; // every argument that is not one of ours, in order
};

enum class FrontEnd { Terminal, Window };

// Takes our options out of argv[1..]. Options of the other front end are usage errors;
// in the window, unknown arguments are kept in `rest` (the debug switch is searched there).
[[nodiscard]] bool Parse_FrontEndOptions(int argc, char** argv, FrontEnd frontEnd,
                                         FrontEndOptions* options, std::string* error);

// Usage text for --help.
std::string FrontEnd_Usage(FrontEnd frontEnd);

// Exit codes both front ends share.
inline constexpr int FrontEndExitDone = 0;
inline constexpr int FrontEndExitFailed = 1;
inline constexpr int FrontEndExitUsage = 2;

// Parses the options and answers what needs no stick, port or display: a usage error (on
// standard error, FrontEndExitUsage), --help and --version (on standard output,
// FrontEndExitDone). Returns -1 when the program should go on with `options`.
[[nodiscard]] int Answer_StartOptions(int argc, char** argv, FrontEnd frontEnd,
                                      FrontEndOptions* options);

// Selects the serial backend, starts the virtual stick when asked and loads the stick
// library. A stick library that cannot be loaded is not fatal (every query then reports
// "no stick"), and its diagnostic is reported; a backend that cannot be made ready is.
class FrontEndSession {
public:
    [[nodiscard]] bool Open(const FrontEndOptions& options, std::string* error);
    void Close();
    ~FrontEndSession();
    SimulatorProcess* Simulator() { return simulator_.get(); }

private:
    std::unique_ptr<SimulatorProcess> simulator_;
};
