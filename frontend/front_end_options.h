#pragma once
// The options both front ends take on Linux, parsed with glibc's getopt_long. No Qt here.

#include <string>
#include <vector>

#include "serial/serial_backend.h"

struct FrontEndOptions {
    SerialBackendOptions serial;   // --backend, --port, --d2xx-library
    std::string stickLibrary;      // --stick-library
    bool simulate = false;         // --simulate
    bool yes = false;              // --yes (terminal only)
    bool verbose = false;          // --verbose (terminal only)
    bool info = false;             // --info (terminal only)
    bool list = false;             // --list (terminal only)
    bool history = false;          // --history (terminal only)
    bool help = false;             // -h, --help
    bool version = false;          // -V, --version
    std::vector<std::string> rest; // the window: every argument that is not one of ours
};

enum class FrontEnd { Terminal, Window };

// The program's name in its messages: "varokeyupdate-cli" or "varokeyupdate".
[[nodiscard]] const char* FrontEnd_ProgramName(FrontEnd frontEnd);

// Takes our options out of argv[1..]. "--" ends them. The terminal takes no other
// arguments; the window keeps every argument that is not ours in `rest`, in order, for the
// debug switch "/d" and the toolkit's own arguments (-platform, ...). Options of the other
// front end are usage errors.
[[nodiscard]] bool Parse_FrontEndOptions(int argc, char** argv, FrontEnd frontEnd,
                                         FrontEndOptions* options, std::string* error);

// Usage text for --help.
[[nodiscard]] std::string FrontEnd_Usage(FrontEnd frontEnd);

// Exit codes both front ends share.
inline constexpr int FrontEndExitDone = 0;
inline constexpr int FrontEndExitFailed = 1;
inline constexpr int FrontEndExitUsage = 2;
// Ended by Ctrl+C or SIGTERM: 128 + SIGINT, as the shell reports it.
inline constexpr int FrontEndExitStopped = 130;

// Parses the options and answers what needs no stick, port or display: a usage error (on
// standard error, FrontEndExitUsage), --help and --version (on standard output,
// FrontEndExitDone). Returns -1 when the program should go on with `options`.
[[nodiscard]] int Answer_StartOptions(int argc, char** argv, FrontEnd frontEnd,
                                      FrontEndOptions* options);
