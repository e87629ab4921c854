/*
 * Turns a front end's command line into a FrontEndOptions and then into a running setup.
 * Answer_StartOptions comes first: it parses argv against one table of known options, prints
 * errors, help or version itself, and returns -1 when there is work left to do. The caller then
 * hands the same options to FrontEndSession::Open, which starts the virtual stick if asked, loads
 * the stick library and selects the serial backend. Close, also run by the destructor, undoes the
 * first two. Failures travel as a false return with a message in `error`, and the caller prints
 * it.
 */
#include "front_end_options.h"

#include <cstdio>
#include <string_view>

#include "../stick/diagnostics.h"
#include "../stick/stick_library.h"

namespace {

enum class Takes { Flag, Value };

// One row of the option table. `takes` decides whether a value is demanded or refused, and
// `terminalOnly` makes the option a usage error in the window.
struct KnownOption {
    std::string_view name;
    Takes takes;
    bool terminalOnly;
};

// A new option needs a row here and a branch in apply(): with the row alone it would be accepted
// and then have no effect. The help text in FrontEnd_Usage is written by hand and has to be kept
// in step too.
constexpr KnownOption knownOptions[] = {
    {"--port", Takes::Value, false},
    {"--backend", Takes::Value, false},
    {"--d2xx-library", Takes::Value, false},
    {"--stick-library", Takes::Value, false},
    {"--simulate", Takes::Flag, false},
    {"--yes", Takes::Flag, true},
    {"--verbose", Takes::Flag, true},
    {"--help", Takes::Flag, false},
    {"--version", Takes::Flag, false},
};

// Matches the whole name, dashes included, so an abbreviation such as "--sim" is not found. The
// pointer returned leads into the constant table and stays valid for the whole run; null means the
// argument is not one of ours.
const KnownOption* findOption(std::string_view name)
{
    for (const auto& option : knownOptions) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

// Stores one option that the parser has already checked. Flags ignore `value`, and an option given
// twice simply overwrites, so the last one on the command line counts.
void apply(std::string_view name, const std::string& value, FrontEndOptions* options)
{
    if (name == "--port")
        options->serial.port = value;
    else if (name == "--backend")
        options->serial.backend = value;
    else if (name == "--d2xx-library")
        options->serial.d2xxLibrary = value;
    else if (name == "--stick-library")
        options->stickLibrary = value;
    else if (name == "--simulate")
        options->simulate = true;
    else if (name == "--yes")
        options->yes = true;
    else if (name == "--verbose")
        options->verbose = true;
    else if (name == "--help")
        options->help = true;
    else if (name == "--version")
        options->version = true;
}

// Returns false so that a caller can report and leave in one statement, "return fail(...)". A
// caller that does not want the message may pass a null `error`.
bool fail(std::string* error, const std::string& message)
{
    if (error)
        *error = message;
    return false;
}

// Combinations that cannot work, caught before anything is started.
bool checkCombination(const FrontEndOptions& options, std::string* error)
{
    // This check also runs when --backend was not given, so the default in SerialBackendOptions
    // has to be one of these three names. The comparison is exact: "TTY" is refused.
    const auto& backend = options.serial.backend;
    if (backend != "tty" && backend != "libftdi" && backend != "d2xx")
        return fail(error, "unknown serial backend \"" + backend + "\" (use tty, libftdi or d2xx)");
    if (options.simulate && backend != "tty")
        return fail(error, "--simulate needs the tty backend: the virtual stick is a pseudo-terminal");
    // From here on --simulate implies an empty port, which is why Open can fill in the virtual
    // stick's port without overwriting a choice of the user.
    if (options.simulate && !options.serial.port.empty())
        return fail(error, "--simulate and --port cannot be combined: the virtual stick brings its own port");
    if (!options.serial.port.empty() && backend != "tty")
        return fail(error, "--port applies only to the tty backend; " + backend +
                               " always opens the first FTDI device");
    if (!options.serial.d2xxLibrary.empty() && backend != "d2xx")
        return fail(error, "--d2xx-library applies only to --backend d2xx");
    return true;
}

}  // namespace

// Works on a local copy and moves it to `*options` at the very end, so after a failure the
// caller's options are unchanged. The first error ends the parsing. Example: "--port=/dev/ttyS1"
// and "--port /dev/ttyS1" both end in apply("--port", "/dev/ttyS1").
bool Parse_FrontEndOptions(int argc, char** argv, FrontEnd frontEnd, FrontEndOptions* options,
                           std::string* error)
{
    FrontEndOptions parsed;
    for (int i = 1; i < argc; ++i) {
        // A null entry is read as an empty argument, which no table row matches: the terminal
        // refuses it, the window keeps it in `rest`.
        const std::string argument = argv[i] ? argv[i] : "";
        // A view into `argument`, which therefore must stay unchanged until the end of this pass.
        std::string_view name = argument;
        std::string value;
        bool inlineValue = false;
        // Splits at the first '=' only, so "--port=a=b" gives the name "--port" and the value
        // "a=b". Arguments without the two dashes are left whole.
        if (argument.rfind("--", 0) == 0) {
            const auto equals = argument.find('=');
            if (equals != std::string::npos) {
                name = std::string_view(argument).substr(0, equals);
                value = argument.substr(equals + 1);
                // Remembered apart from `value`, because "--port=" has an inline value that is
                // empty and must not go on to swallow the next argument.
                inlineValue = true;
            }
        }

        const KnownOption* known = findOption(name);
        if (!known) {
            // The window keeps what is not ours: the debug switch "/d" and the toolkit's
            // own arguments are looked for there.
            if (frontEnd == FrontEnd::Window) {
                // The whole argument is kept, with any "=value" part, since `name` may hold just
                // its front.
                parsed.rest.push_back(argument);
                continue;
            }
            return fail(error, "unknown argument \"" + argument + "\"");
        }
        if (known->terminalOnly && frontEnd != FrontEnd::Terminal)
            return fail(error, std::string(known->name) + " is an option of varokeyupdate-cli only");

        if (known->takes == Takes::Flag) {
            // Decided by the '=' and not by the text after it: "--simulate=" is refused just like
            // "--simulate=1".
            if (inlineValue)
                return fail(error, std::string(known->name) + " takes no value");
        } else if (!inlineValue) {
            if (i + 1 >= argc || !argv[i + 1])
                return fail(error, std::string(known->name) + " needs a value");
            // The next argument becomes the value whatever it looks like, even if it starts with
            // "--". Advancing `i` keeps the loop from reading it again as an option.
            value = argv[++i];
        }
        // Catches both spellings of an empty value, "--port=" and --port followed by "". Past this
        // point an empty string in the options means that the option was not given.
        if (known->takes == Takes::Value && value.empty())
            return fail(error, std::string(known->name) + " needs a value");
        apply(known->name, value, &parsed);
    }

    // Help and version are answered before anything is started, so they are not refused for a
    // combination that could not run: "--help --backend foo" still shows the help. Unknown
    // arguments and missing values have already failed in the loop.
    if (!parsed.help && !parsed.version && !checkCombination(parsed, error))
        return false;
    *options = std::move(parsed);
    return true;
}

// Joins the text from shared blocks and blocks for the terminal alone. The options described under
// `terminal` are the ones marked terminalOnly in the table; moving an option between the front
// ends means changing both places.
std::string FrontEnd_Usage(FrontEnd frontEnd)
{
    const bool terminal = frontEnd == FrontEnd::Terminal;
    std::string text;
    if (terminal) {
        text +=
            "Usage: varokeyupdate-cli [OPTION]...\n"
            "Shows the identity of the VARO-Key in its VARO-Adapter and writes the firmware\n"
            "built into this program (FW-0112) into it.\n";
    } else {
        text +=
            "Usage: varokeyupdate [OPTION]... [/d]\n"
            "Shows the identity of the VARO-Key in its VARO-Adapter and writes the firmware\n"
            "built into this program (FW-0112) into it. /d or /D shows the log.\n";
    }
    text +=
        "\n"
        "Options (also as --option=value):\n"
        "  --port PATH            serial port of the VARO-Adapter (default: the first FTDI\n"
        "                         serial port, such as /dev/ttyUSB0)\n"
        "  --backend NAME         how the FTDI converter is reached: tty (the kernel's serial\n"
        "                         driver, default), libftdi (direct USB) or d2xx (FTDI's\n"
        "                         libftd2xx.so)\n"
        "  --d2xx-library PATH    FTDI's library for --backend d2xx (default: libftd2xx.so)\n"
        "  --stick-library PATH   the stick maker's library (default: $VAROKEY_STICK_LIBRARY,\n"
        "                         else libkorva.so from the system's library path)\n"
        "  --simulate             flash a virtual stick instead of a real one: starts\n"
        "                         varokey-stick-sim and uses its port and library\n";
    if (terminal) {
        text +=
            "  --yes                  answer every question with the choice that goes on\n"
            "                         (accept the conditions, update without a stick found,\n"
            "                         update a stick that is not older, update although the\n"
            "                         stick could not be switched into download mode)\n"
            "  --verbose              print the update's log lines\n";
    }
    text +=
        "  --help                 show this help and exit\n"
        "  --version              show the version and exit\n";
    if (terminal) {
        text +=
            "\n"
            "Questions are answered by typing \"ok\" (or \"o\") or \"abbrechen\" (or \"a\") and\n"
            "Enter; Enter alone asks again (the not-newer warning only needs Enter). Without\n"
            "a terminal on standard input and without --yes every question is answered with\n"
            "Abbrechen, which ends the program at the conditions.\n"
            "\n"
            "Exit status:\n"
            "  0  the update ended with \"Datentransfer abgeschlossen\"\n"
            "  1  the update ended with \"Fehler\", the program was ended at a question, or\n"
            "     the serial port or backend could not be used\n"
            "  2  usage error\n";
    }
    return text;
}

// The order matters: the virtual stick has to run before the other steps, because it supplies the
// port for the backend and, where the user named none, the stick library.
bool FrontEndSession::Open(const FrontEndOptions& options, std::string* error)
{
    // Opening a session again first gives up the library and the virtual stick of the previous
    // call.
    Close();
    // Copies, because --simulate replaces the port and perhaps the library while the caller's
    // options stay as they were typed.
    SerialBackendOptions serial = options.serial;
    std::string stickLibrary = options.stickLibrary;

    if (options.simulate) {
        simulator_ = std::make_unique<SimulatorProcess>();
        SimulatorLaunch launch;  // application mode: the stick library switches it
        std::string why;
        if (!simulator_->Start(launch, &why)) {
            // Without this, Simulator() would hand out a process object that never started.
            // Nothing else has been set up yet, so a full Close() is not needed.
            simulator_.reset();
            return fail(error, "the virtual stick could not be started: " + why);
        }
        serial.port = simulator_->PtyPath();
        // A library named with --stick-library wins over the simulator's own, also in a simulated
        // run.
        if (stickLibrary.empty())
            stickLibrary = Find_SimulatorStickLibrary();
    }

    // Without the stick library every query reports "no stick"; the user can still go on.
    std::string diagnostic;
    if (!Load_StickLibrary(stickLibrary, &diagnostic))
        Report_Diagnostic(diagnostic);

    std::string why;
    if (!Select_SerialBackend(serial, &why)) {
        // Takes back the library and the virtual stick, so a failed Open leaves no child process
        // behind. `why` is a local string and outlives this.
        Close();
        return fail(error, why);
    }
    return true;
}

// May be called repeatedly: the simulator part is skipped once the pointer is empty, while the
// unload call is made each time, also by the destructor of a session that was never opened. The
// library goes before the virtual stick it may have been loaded for, the reverse of Open.
void FrontEndSession::Close()
{
    Unload_StickLibrary();
    if (simulator_) {
        simulator_->Stop();
        simulator_.reset();
    }
}

FrontEndSession::~FrontEndSession()
{
    Close();
}

// The result is an exit code or -1 to go on; `*options` is filled in for every result but the
// usage error. With both --help and --version given, help is printed and version is not.
int Answer_StartOptions(int argc, char** argv, FrontEnd frontEnd, FrontEndOptions* options)
{
    const char* program = frontEnd == FrontEnd::Terminal ? "varokeyupdate-cli" : "varokeyupdate";
    std::string error;
    if (!Parse_FrontEndOptions(argc, argv, frontEnd, options, &error)) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program, error.c_str(), program);
        return FrontEndExitUsage;
    }
    if (options->help) {
        std::fputs(FrontEnd_Usage(frontEnd).c_str(), stdout);
        return FrontEndExitDone;
    }
    if (options->version) {
        std::printf("%s %s\nVaro Key FirmwareUpdate\n", program, VAROKEY_VERSION);
        return FrontEndExitDone;
    }
    return -1;
}
