#include "front_end_options.h"

#include <getopt.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "i18n/translate.h"
#include "platform_options.h"

namespace {

enum OptionId : int {
    eHelp = 'h',
    eVersion = 'V',
    ePort = 256,
    eBackend,
    eD2xxLibrary,
    eStickLibrary,
    eSimulate,
    eYes,
    eVerbose,
    eInfo,
    eList,
    eHistory,
};

struct KnownOption {
    const char* name;
    int hasArg;  // no_argument or required_argument
    OptionId id;
    bool terminalOnly;
};

constexpr KnownOption knownOptions[] = {
    {"port", required_argument, ePort, false},
    {"backend", required_argument, eBackend, false},
    {"d2xx-library", required_argument, eD2xxLibrary, false},
    {"stick-library", required_argument, eStickLibrary, false},
    {"simulate", no_argument, eSimulate, false},
    {"yes", no_argument, eYes, true},
    {"verbose", no_argument, eVerbose, true},
    {"info", no_argument, eInfo, true},
    {"list", no_argument, eList, true},
    {"history", no_argument, eHistory, true},
    {"help", no_argument, eHelp, false},
    {"version", no_argument, eVersion, false},
};

const KnownOption* findLong(std::string_view name)
{
    for (const auto& option : knownOptions) {
        if (name == option.name)
            return &option;
    }
    return nullptr;
}

const KnownOption* findId(int id)
{
    for (const auto& option : knownOptions) {
        if (option.id == id)
            return &option;
    }
    return nullptr;
}

bool fail(std::string* error, const std::string& message)
{
    if (error)
        *error = message;
    return false;
}

std::string format(const char* pattern, const std::string& a, const std::string& b = {},
                   const std::string& c = {})
{
    char text[512];
    std::snprintf(text, sizeof text, pattern, a.c_str(), b.c_str(), c.c_str());
    return text;
}

// The window's arguments split into ours (for getopt_long) and the rest. Only our own
// option names, written out in full, are ours: the toolkit's -platform or -style and the
// debug switch stay in the rest.
void splitWindowArguments(int argc, char** argv, std::vector<char*>* ours,
                          std::vector<std::string>* rest)
{
    ours->push_back(argv[0]);
    for (int i = 1; i < argc && argv[i]; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--") {
            for (++i; i < argc && argv[i]; ++i)
                rest->emplace_back(argv[i]);
            break;
        }
        const KnownOption* known = nullptr;
        if (argument == "-h" || argument == "-V")
            known = findId(argument[1]);
        else if (argument.starts_with("--"))
            known = findLong(argument.substr(2, argument.find('=') - 2));
        if (!known) {
            rest->emplace_back(argument);
            continue;
        }
        ours->push_back(argv[i]);
        if (known->hasArg == required_argument && argument.find('=') == std::string_view::npos &&
            i + 1 < argc && argv[i + 1])
            ours->push_back(argv[++i]);
    }
    ours->push_back(nullptr);
}

// Combinations that cannot work, caught before anything is started.
bool checkCombination(const FrontEndOptions& options, std::string* error)
{
    const auto& backend = options.serial.backend;
    if (!Known_SerialBackend(backend))
        return fail(error, format(Unknown_BackendMessage(), backend));
    if (options.simulate && !Simulate_Offered())
        return fail(error, format(Tr("unknown option \"%s\""), "--simulate"));
    if (options.simulate && backend != "tty")
        return fail(error, Tr("--simulate needs the tty backend: the virtual stick is a "
                              "pseudo-terminal"));
    if (options.simulate && !options.serial.port.empty())
        return fail(error, Tr("--simulate and --port cannot be combined: the virtual stick "
                              "brings its own port"));
    if (!options.serial.d2xxLibrary.empty() && backend != "d2xx")
        return fail(error, Tr("--d2xx-library applies only to --backend d2xx"));
    const int modes = int(options.info) + int(options.list) + int(options.history);
    if (modes > 1)
        return fail(error, Tr("--info, --list and --history cannot be combined"));
    return true;
}

}  // namespace

const char* FrontEnd_ProgramName(FrontEnd frontEnd)
{
    return frontEnd == FrontEnd::Terminal ? "varokeyupdate-cli" : "varokeyupdate";
}

bool Parse_FrontEndOptions(int argc, char** argv, FrontEnd frontEnd, FrontEndOptions* options,
                           std::string* error)
{
    FrontEndOptions parsed;
    parsed.serial.backend = Default_SerialBackend();
    std::vector<char*> arguments;
    if (frontEnd == FrontEnd::Window) {
        splitWindowArguments(argc, argv, &arguments, &parsed.rest);
    } else {
        arguments.assign(argv, argv + argc);
        arguments.push_back(nullptr);
    }

    std::vector<option> table;
    for (const auto& known : knownOptions)
        table.push_back({known.name, known.hasArg, nullptr, known.id});
    table.push_back({nullptr, 0, nullptr, 0});

    const int count = static_cast<int>(arguments.size()) - 1;
    // getopt_long keeps its place in globals: start afresh, and let us word the errors.
    optind = 0;
    opterr = 0;
    for (;;) {
        const int id = getopt_long(count, arguments.data(), ":hV", table.data(), nullptr);
        if (id == -1)
            break;
        const std::string argument = optind >= 1 && optind <= count && arguments[optind - 1]
                                         ? arguments[optind - 1]
                                         : std::string();
        if (id == '?') {
            // A known long option given a value it does not take, or an unknown option.
            const KnownOption* known = optopt ? findId(optopt) : nullptr;
            const std::string withValue = std::string("--") + (known ? known->name : "") + "=";
            for (int i = 1; known && i < count; ++i) {
                if (std::string_view(arguments[i]).starts_with(withValue))
                    return fail(error, format(Tr("--%s takes no value"), known->name));
            }
            const std::string name =
                optopt && optopt < 256 ? std::string("-") + char(optopt) : argument;
            return fail(error, format(Tr("unknown option \"%s\""), name));
        }
        if (id == ':') {
            const KnownOption* known = optopt ? findId(optopt) : nullptr;
            return fail(error, format(Tr("--%s needs a value"),
                                      known ? known->name : argument.c_str()));
        }
        const KnownOption* known = findId(id);
        if (!known)
            return fail(error, format(Tr("unknown option \"%s\""), argument));
        if (known->terminalOnly && frontEnd != FrontEnd::Terminal)
            return fail(error, format(Tr("--%s is an option of varokeyupdate-cli only"),
                                      known->name));
        std::string value = optarg ? optarg : "";
        if (known->hasArg == required_argument) {
            if (value.empty())
                return fail(error, format(Tr("--%s needs a value"), known->name));
            // "--port --yes" forgot the port: the next option is not taken as its value.
            // A value that truly begins with "-" is written as --port=VALUE.
            const bool separate = optind >= 1 && arguments[optind - 1] == optarg;
            if (separate && value.size() > 1 && value[0] == '-')
                return fail(error, format(Tr("--%s needs a value, not the option \"%s\" "
                                             "(write --%s=VALUE for a value that begins "
                                             "with -)"),
                                          known->name, value, known->name));
        }
        switch (known->id) {
        case ePort: parsed.serial.port = value; break;
        case eBackend: parsed.serial.backend = value; break;
        case eD2xxLibrary: parsed.serial.d2xxLibrary = value; break;
        case eStickLibrary: parsed.stickLibrary = value; break;
        case eSimulate: parsed.simulate = true; break;
        case eYes: parsed.yes = true; break;
        case eVerbose: parsed.verbose = true; break;
        case eInfo: parsed.info = true; break;
        case eList: parsed.list = true; break;
        case eHistory: parsed.history = true; break;
        case eHelp: parsed.help = true; break;
        case eVersion: parsed.version = true; break;
        }
    }
    // Whatever getopt_long left after the options (it moves them behind the options, and
    // "--" ends them).
    if (frontEnd == FrontEnd::Terminal && optind < count)
        return fail(error, format(Tr("unexpected argument \"%s\""), arguments[optind]));

    if (!parsed.help && !parsed.version && !checkCombination(parsed, error))
        return false;
    *options = std::move(parsed);
    return true;
}

std::string FrontEnd_Usage(FrontEnd frontEnd)
{
    const bool terminal = frontEnd == FrontEnd::Terminal;
    std::string text;
    if (terminal) {
        text += Tr("Usage: varokeyupdate-cli [OPTION]...\n"
                   "Shows the identity of the VARO-Key in its VARO-Adapter and writes the firmware\n"
                   "built into this program (FW-0112) into it.\n");
    } else {
        text += Tr("Usage: varokeyupdate [OPTION]... [/d]\n"
                   "Shows the identity of the VARO-Key in its VARO-Adapter and writes the firmware\n"
                   "built into this program (FW-0112) into it. /d or /D shows the log.\n");
    }
    text += Platform_OptionsHelp();
    if (terminal) {
        text += Tr("  --info                 show the stick's identity and whether the built-in\n"
                   "                         firmware is newer, then exit; never writes the stick\n"
                   "  --list                 list the FTDI converters each backend can reach\n"
                   "                         (port, by-id name, product, USB serial number), then exit\n"
                   "  --history              show the history of updates, then exit\n"
                   "  --yes                  answer every question with the choice that goes on\n"
                   "                         (accept the conditions, update without a stick found,\n"
                   "                         update a stick that is not older, update although the\n"
                   "                         stick could not be switched into download mode)\n"
                   "  --verbose              print the update's log lines\n");
    }
    text += Tr("  -h, --help             show this help and exit\n"
               "  -V, --version          show the version and exit\n");
    if (terminal)
        text += Platform_TerminalNotes();
    return text;
}

int Answer_StartOptions(int argc, char** argv, FrontEnd frontEnd, FrontEndOptions* options)
{
    const char* program = FrontEnd_ProgramName(frontEnd);
    std::string error;
    if (!Parse_FrontEndOptions(argc, argv, frontEnd, options, &error)) {
        std::fprintf(stderr, "%s: %s\n", program, error.c_str());
        std::fprintf(stderr, Tr("Try '%s --help'.\n"), program);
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
