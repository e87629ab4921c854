#pragma once
// The options both front ends take on Linux, parsed with glibc's getopt_long. No Qt here.

#include <string>
#include <vector>

#include "serial/serial_backend.h"

struct FrontEndOptions {
    SerialBackendOptions serial;   // --backend, --port, --d2xx-library
    bool backendGiven = false;     // --backend was given (--list then asks that one only)
    std::string stickLibrary;      // --stick-library
    bool simulate = false;         // --simulate
    bool yes = false;              // -y, --yes (terminal only)
    bool verbose = false;          // -v, --verbose (terminal only)
    bool quiet = false;            // -q, --quiet (terminal only)
    bool json = false;             // --json (terminal only)
    bool info = false;             // --info (terminal only)
    bool list = false;             // --list (terminal only)
    bool history = false;          // --history (terminal only)
    bool help = false;             // -h, --help
    bool version = false;          // -V, --version
    std::vector<std::string> rest; // the window: its arguments that are no option ("/d")
    std::vector<std::string> toolkit;  // the window: the toolkit's own options, in order
};

enum class FrontEnd { Terminal, Window };

// The program's name in its messages: "varokeyupdate-cli", or the window's, "varokeyupdate"
// (on Windows "VAROKeyUpdate").
[[nodiscard]] const char* FrontEnd_ProgramName(FrontEnd frontEnd);
// The name the program was called by, for its help: the last part of `argv0` (after its
// last "/" or "\"), or FrontEnd_ProgramName when there is none.
[[nodiscard]] std::string Invoked_Name(const char* argv0, FrontEnd frontEnd);

// Takes our options out of argv[1..], from the one table both front ends share. Long
// options may be shortened as long as only one of ours begins so ("--sim"), in both front
// ends; "--" ends the options. The terminal takes no other arguments. The window keeps its
// other arguments in `rest`, in order, for the debug switch "/d", and the toolkit's own
// options (-platform NAME, -style NAME, ..., written exactly as the toolkit documents them)
// in `toolkit`; any other argument that begins with "-" is a usage error, as is an option
// of the other front end. The window also takes "/?" for its help, as Windows programs do.
[[nodiscard]] bool Parse_FrontEndOptions(int argc, char** argv, FrontEnd frontEnd,
                                         FrontEndOptions* options, std::string* error);

// Usage text for --help, under `program`, the name the program was called by (by default
// FrontEnd_ProgramName); no line wider than FrontEnd_HelpWidth, so that it fits a console
// of 80 columns (a narrower one breaks it further, at word ends).
inline constexpr int FrontEnd_HelpWidth = 79;
[[nodiscard]] std::string FrontEnd_Usage(FrontEnd frontEnd, const std::string& program = {});

// Exit codes both front ends share.
inline constexpr int FrontEndExitDone = 0;
inline constexpr int FrontEndExitFailed = 1;
inline constexpr int FrontEndExitUsage = 2;
// The update ended in "Datentransfer abgeschlossen", but the stick, read again, reports
// firmware other than the built-in one.
inline constexpr int FrontEndExitOtherFirmware = 3;
// The update ended in "Datentransfer abgeschlossen", but the stick read again is another
// stick: its serial number is not the one read before the update.
inline constexpr int FrontEndExitOtherStick = 4;
// Ended by Ctrl+C or SIGTERM: 128 + SIGINT, as the shell reports it.
inline constexpr int FrontEndExitStopped = 130;

// What the options answer before a stick, a port or a display is needed: a usage error
// (`error`, FrontEndExitUsage), the help or the version (`text`, FrontEndExitDone). Each
// front end shows them its own way: the terminal and the Linux window on standard output
// and error, the Windows window in a box.
struct StartAnswer {
    int exitCode = -1;  // -1: nothing to answer, the program goes on with the options
    std::string text;   // the help or the version
    std::string error;  // the usage error, with the hint to the help
};
[[nodiscard]] StartAnswer Answer_StartOptions(int argc, char** argv, FrontEnd frontEnd,
                                              FrontEndOptions* options);
