#include "front_end_options.h"

#include <getopt.h>

#include <cstdio>
#include <string_view>
#include <vector>

#include "i18n/translate.h"
#include "platform_options.h"
#include "serial/backend_table.h"
#include "serial/d2xx_library.h"
#include "text_wrap.h"

namespace {

// What getopt_long returns for each option. Options with a short form use that character's code,
// so "-p" and "--port" arrive as the same id; the long-only ones start at 256, above any single
// character, and the error handling tells the two kinds apart by that limit.
enum OptionId : int {
    eHelp = 'h',
    eVersion = 'V',
    ePort = 'p',
    eYes = 'y',
    eQuiet = 'q',
    eVerbose = 'v',
    eBackend = 256,
    eD2xxLibrary,
    eStickLibrary,
    eSimulate,
    eInfo,
    eList,
    eHistory,
    eJson,
};

// Bits, so that one mask test answers whether a front end takes an option: Both (3) is Terminal
// (1) and Window (2) together.
enum Takers : unsigned { Terminal = 1, Window = 2, Both = 3 };

// The one table of options: the parser, the window's splitting of its arguments and both
// help texts read it.
struct KnownOption {
    // Without the leading dashes, as getopt_long and matchingLong compare it.
    const char* name;
    char shortName;   // 0: none
    int hasArg;       // no_argument or required_argument
    OptionId id;
    unsigned takers;  // the front ends that take it
    const char* help; // the help line(s), marked for the catalogue; nullptr: the platform's
};

constexpr KnownOption knownOptions[] = {
    // The lines of --port and --stick-library name the platform's own port and library
    // (platform_options.h).
    {"port", 'p', required_argument, ePort, Both, nullptr},
    {"backend", 0, required_argument, eBackend, Both,
     N_("  --backend NAME         how the FTDI converter is reached, one of:\n")},
    {"d2xx-library", 0, required_argument, eD2xxLibrary, Both,
     N_("  --d2xx-library PATH    FTDI's library for --backend d2xx\n"
        "                         (default: %s)\n")},
    {"stick-library", 0, required_argument, eStickLibrary, Both, nullptr},
    {"simulate", 0, no_argument, eSimulate, Both,
     N_("  --simulate             use a virtual stick instead of a real one: starts\n"
        "                         varokey-stick-sim and uses its port and library\n")},
    {"info", 0, no_argument, eInfo, Terminal,
     N_("  --info                 show the stick's identity and whether the built-in\n"
        "                         firmware is newer, then exit; never writes the stick\n")},
    {"list", 0, no_argument, eList, Terminal,
     N_("  --list                 list the FTDI converters each backend can reach (only\n"
        "                         --backend's when given), then exit\n")},
    {"history", 0, no_argument, eHistory, Terminal,
     N_("  --history              show the history of updates, then exit\n")},
    {"yes", 'y', no_argument, eYes, Terminal,
     N_("  -y, --yes              answer every question with the choice that goes on\n"
        "                         (accept the conditions, update without a stick found,\n"
        "                         update a stick that is not older, update although the\n"
        "                         stick could not be switched into download mode)\n")},
    {"json", 0, no_argument, eJson, Terminal,
     N_("  --json                 print one JSON object per line instead of text, for\n"
        "                         --info, --list, --history and the update (needs --yes\n"
        "                         for an update); errors too\n")},
    {"quiet", 'q', no_argument, eQuiet, Terminal,
     N_("  -q, --quiet            print only errors and the outcome\n")},
    {"verbose", 'v', no_argument, eVerbose, Terminal,
     N_("  -v, --verbose          print the update's log lines\n")},
    {"help", 'h', no_argument, eHelp, Both, N_("  -h, --help             show this help and exit\n")},
    {"version", 'V', no_argument, eVersion, Both,
     N_("  -V, --version          show the version and exit\n")},
};

// The toolkit's own options as its documentation writes them, and whether each takes a
// value as the next argument. Only these pass to the toolkit; "-stylesheet=x" style values
// are accepted for the two that take them so.
struct ToolkitOption {
    // With one leading dash, unlike KnownOption::name; findToolkit brings an argument to this form
    // before comparing.
    const char* name;
    bool takesValue;
};
constexpr ToolkitOption toolkitOptions[] = {
    {"-platform", true},    {"-platformpluginpath", true}, {"-platformtheme", true},
    {"-plugin", true},      {"-qwindowgeometry", true},    {"-qwindowicon", true},
    {"-qwindowtitle", true}, {"-session", true},           {"-display", true},
    {"-geometry", true},    {"-style", true},              {"-stylesheet", true},
    {"-reverse", false},    {"-widgetcount", false},       {"-nograb", false},
    {"-dograb", false},     {"-sync", false},
};

// Takes an int because it is asked with getopt_long's result, with optopt and with a bare short
// character. Gives nullptr for a number that is no option's id.
const KnownOption* findId(int id)
{
    for (const auto& option : knownOptions) {
        if (option.id == id)
            return &option;
    }
    return nullptr;
}

// Our options whose long name begins with `prefix` (the whole name counts alone).
std::vector<const KnownOption*> matchingLong(std::string_view prefix)
{
    // Follows getopt_long's own rule for shortened names, so that the window's splitting and the
    // messages agree with the parser: "sim" finds simulate alone, "ver" finds verbose and version.
    // An empty prefix finds nothing, not the whole table.
    std::vector<const KnownOption*> found;
    for (const auto& option : knownOptions) {
        if (prefix == option.name)
            return {&option};
        if (!prefix.empty() && std::string_view(option.name).starts_with(prefix))
            found.push_back(&option);
    }
    return found;
}

// The toolkit's option `argument` is, or nullptr. Qt takes "--platform" as "-platform".
const ToolkitOption* findToolkit(std::string_view argument)
{
    // Drops one dash only, so "--style=x" is compared as "-style=x".
    if (argument.starts_with("--"))
        argument.remove_prefix(1);
    for (const auto& option : toolkitOptions) {
        if (argument == option.name)
            return &option;
        // Both tests are needed: the first ties the argument to this row, the second limits the
        // "=" form to the two options that have it. "-platform=x" therefore matches no row.
        if (option.takesValue && argument.starts_with(std::string(option.name) + "=") &&
            (argument.starts_with("-style=") || argument.starts_with("-stylesheet=")))
            return &option;
    }
    return nullptr;
}

// Returns false so that a caller can report and leave in one statement. `error` may be null when
// the caller wants no text.
bool fail(std::string* error, const std::string& message)
{
    if (error)
        *error = message;
    return false;
}

// Fills up to three %s of a translated pattern; arguments the pattern does not use are ignored.
// The pattern must hold no other conversions, since only C strings are passed.
std::string format(const char* pattern, const std::string& a, const std::string& b = {},
                   const std::string& c = {})
{
    // snprintf ends the text at 511 bytes, so a long value is cut rather than written past the
    // buffer.
    char text[512];
    std::snprintf(text, sizeof text, pattern, a.c_str(), b.c_str(), c.c_str());
    return text;
}

// The window's arguments split into ours (for getopt_long), the toolkit's and the rest.
// Every argument that begins with "-" and is not the toolkit's goes to getopt_long, which
// takes it or says why not.
// A single-dash word that is not the toolkit's ("-platformx") would be taken apart as
// short options ("-p latformx"): it is named in `unknown` instead.
void splitWindowArguments(int argc, char** argv, std::vector<char*>* ours,
                          std::vector<std::string>* toolkit, std::vector<std::string>* rest,
                          std::string* unknown)
{
    // getopt_long starts reading at index 1, so the program's name has to keep its place at 0.
    ours->push_back(argv[0]);
    for (int i = 1; i < argc && argv[i]; ++i) {
        const std::string_view argument = argv[i];
        // The "--" itself is dropped and what follows goes to `rest` unexamined, even words that
        // begin with "-".
        if (argument == "--") {
            for (++i; i < argc && argv[i]; ++i)
                rest->emplace_back(argv[i]);
            break;
        }
        // Asked before our own options, so a toolkit name is never offered to getopt_long.
        // "-platform offscreen" puts two entries into `toolkit`, while "-style=x" already carries
        // its value and must not swallow the next argument.
        if (const ToolkitOption* qt = findToolkit(argument)) {
            toolkit->emplace_back(argument);
            if (qt->takesValue && argument.find('=') == std::string_view::npos && i + 1 < argc &&
                argv[i + 1])
                toolkit->emplace_back(argv[++i]);
            continue;
        }
        // Must come before the next test, which would file "/?" under `rest` because it has no
        // dash. The cast is needed for the char* array; the literal must not be written to.
        if (argument == "/?") {
            ours->push_back(const_cast<char*>("--help"));
            continue;
        }
        if (!argument.starts_with("-") || argument == "-") {
            rest->emplace_back(argument);
            continue;
        }
        // This also turns away joined short options such as "-hV" and a value attached to its
        // letter; the window takes short options one by one. Just the first such word is kept for
        // the message.
        if (!argument.starts_with("--") && argument.size() > 2) {
            if (unknown->empty())
                *unknown = argument;
            continue;
        }
        ours->push_back(argv[i]);
        // The value of one of our options that takes one, given as the next argument.
        const KnownOption* known = nullptr;
        if (argument.starts_with("--")) {
            // The name is cut at "=" before the lookup; without one, the length is huge and substr
            // stops at the end. A shortened name counts when a single option fits, and an
            // ambiguous one is left for getopt_long to refuse.
            const auto found = matchingLong(argument.substr(2, argument.find('=') - 2));
            if (found.size() == 1 && argument.find('=') == std::string_view::npos)
                known = found.front();
        } else if (argument.size() == 2) {
            known = findId(argument[1]);
        }
        // Moves the value along with its option. Otherwise the path in "--port /dev/ttyUSB0" would
        // land in `rest` and getopt_long would find --port without a value. A value that begins
        // with "-" is moved too, and the parser then decides on it.
        if (known && known->hasArg == required_argument && i + 1 < argc && argv[i + 1])
            ours->push_back(argv[++i]);
    }
    // Ends the array as argv does; the parser leaves this entry out of its count.
    ours->push_back(nullptr);
}

// Combinations that cannot work, caught before anything is started.
bool checkCombination(const FrontEndOptions& options, std::string* error)
{
    // The backend is settled first because the tests below compare its name. Without --backend it
    // holds the default row's name, so these tests apply to the default as well.
    const auto& backend = options.serial.backend;
    if (!Find_SerialBackend(backend))
        return fail(error, SerialBackend_UnknownMessage(backend));
    // Where the platform has no simulator, the option is answered like one that does not exist,
    // and FrontEnd_Usage leaves it out for the same reason.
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
    // Each flag counts as 0 or 1, so --info with --history gives 2 and is refused, while none or
    // one passes.
    const int modes = int(options.info) + int(options.list) + int(options.history);
    if (modes > 1)
        return fail(error, Tr("--info, --list and --history cannot be combined"));
    if (options.quiet && options.verbose)
        return fail(error, Tr("--quiet and --verbose cannot be combined"));
    return true;
}

}  // namespace

const char* FrontEnd_ProgramName(FrontEnd frontEnd)
{
    return frontEnd == FrontEnd::Terminal ? "varokeyupdate-cli" : Platform_WindowProgramName();
}

// Both separators are looked for on either platform. "/usr/bin/varokeyupdate-cli" gives
// "varokeyupdate-cli"; a null or empty argv0, or one that ends in a separator, falls back to the
// fixed name.
std::string Invoked_Name(const char* argv0, FrontEnd frontEnd)
{
    const std::string_view path = argv0 ? argv0 : "";
    const std::size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return name.empty() ? std::string(FrontEnd_ProgramName(frontEnd)) : std::string(name);
}

// Reads options one at a time and stops at the first error. `options` is written only on success,
// so after a failure the caller's object is as it was.
bool Parse_FrontEndOptions(int argc, char** argv, FrontEnd frontEnd, FrontEndOptions* options,
                           std::string* error)
{
    FrontEndOptions parsed;
    // The default backend is the first row of the table, so the order of rows matters and there
    // must be at least one.
    parsed.serial.backend = SerialBackend_Rows().front()->name;
    // Holds pointers into argv, not copies of the strings. getopt_long reorders this array, so the
    // caller's argv keeps its order.
    std::vector<char*> arguments;
    if (frontEnd == FrontEnd::Window) {
        std::string unknown;
        splitWindowArguments(argc, argv, &arguments, &parsed.toolkit, &parsed.rest, &unknown);
        if (!unknown.empty())
            return fail(error, format(Tr("unknown option \"%s\""), unknown));
    } else {
        arguments.assign(argv, argv + argc);
        arguments.push_back(nullptr);
    }

    // With a null flag pointer, getopt_long returns the row's id. The zero row added after the
    // loop marks the end of the table for it.
    std::vector<option> table;
    // The leading ":" makes a missing value come back as ':' instead of '?', which gives it a
    // message of its own. A letter followed by ":" takes a value, so the table yields ":p:yqvhV".
    std::string shortOptions = ":";
    for (const auto& known : knownOptions) {
        table.push_back({known.name, known.hasArg, nullptr, known.id});
        if (known.shortName) {
            shortOptions += known.shortName;
            if (known.hasArg == required_argument)
                shortOptions += ':';
        }
    }
    table.push_back({nullptr, 0, nullptr, 0});

    const int count = static_cast<int>(arguments.size()) - 1;
    // getopt_long keeps its place in globals: start afresh, and let us word the errors.
    optind = 0;
    // Keeps getopt_long from printing to standard error; the messages are worded and translated
    // here.
    opterr = 0;
    for (;;) {
        const int id = getopt_long(count, arguments.data(), shortOptions.c_str(), table.data(),
                                   nullptr);
        if (id == -1)
            break;
        // The argument getopt_long has just finished with, for the messages. The bounds are
        // checked because optind may still point at a group of short options it has not used up.
        const std::string argument = optind >= 1 && optind <= count && arguments[optind - 1]
                                         ? arguments[optind - 1]
                                         : std::string();
        // For a long option that was given an unwanted value, glibc leaves the option's id in
        // optopt; for an unknown or ambiguous long name it leaves 0; for an unknown letter, the
        // letter.
        if (id == '?') {
            // A known long option given a value it does not take, or an unknown option.
            const KnownOption* known = optopt ? findId(optopt) : nullptr;
            const std::string withValue = std::string("--") + (known ? known->name : "") + "=";
            // Looks for the argument that spelled the value: "--json=1" leaves eJson in optopt and
            // is found here by "--json=".
            for (int i = 1; known && i < count; ++i) {
                if (std::string_view(arguments[i]).starts_with(withValue))
                    return fail(error, format(Tr("--%s takes no value"), known->name));
            }
            // Inside a group only the wrong letter is named: "-vx" reports "-x".
            const std::string name =
                optopt && optopt < 256 ? std::string("-") + char(optopt) : argument;
            // getopt_long reports unknown and ambiguous names alike, so the candidates are looked
            // up again: "--ver" is answered with "--verbose, --version".
            if (!optopt && name.starts_with("--")) {
                const std::string given = name.substr(2, name.find('=') - 2);
                const auto found = matchingLong(given);
                if (found.size() > 1) {
                    std::string names;
                    for (const auto* option : found)
                        names += std::string(names.empty() ? "" : ", ") + "--" + option->name;
                    return fail(error, format(Tr("option \"%s\" is ambiguous: it may be %s"),
                                              name, names));
                }
            }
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
        // Options for the terminal alone are in the window's table too, so that they get this
        // message and not "unknown option".
        if (!(known->takers & Window) && frontEnd != FrontEnd::Terminal)
            return fail(error, format(Tr("--%s is an option of varokeyupdate-cli only"),
                                      known->name));
        std::string value = optarg ? optarg : "";
        if (known->hasArg == required_argument) {
            if (value.empty())
                return fail(error, format(Tr("--%s needs a value"), known->name));
            // "--port --yes" forgot the port: the next option is not taken as its value.
            // A value that truly begins with "-" is written as --port=VALUE.
            const bool separate = optind >= 1 && arguments[optind - 1] == optarg;
            // The pointers are compared, not the texts: for a value given as its own argument,
            // optarg is that array entry, while for "--port=-x" it points into the middle of one.
            // A lone "-" passes.
            if (separate && value.size() > 1 && value[0] == '-')
                return fail(error, format(Tr("--%s needs a value, not the option \"%s\" "
                                             "(write --%s=VALUE for a value that begins "
                                             "with -)"),
                                          known->name, value, known->name));
        }
        // An option given twice overwrites itself, so the last --port counts.
        switch (known->id) {
        case ePort: parsed.serial.port = value; break;
        // The flag is needed because naming the default backend leaves the same text as not naming
        // one.
        case eBackend:
            parsed.serial.backend = value;
            parsed.backendGiven = true;
            break;
        case eD2xxLibrary: parsed.serial.d2xxLibrary = value; break;
        case eStickLibrary: parsed.stickLibrary = value; break;
        case eSimulate: parsed.simulate = true; break;
        case eYes: parsed.yes = true; break;
        case eVerbose: parsed.verbose = true; break;
        case eQuiet: parsed.quiet = true; break;
        case eJson: parsed.json = true; break;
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

    // Help and version are answered even beside options that contradict each other, so "--help
    // --info --list" still shows the help.
    if (!parsed.help && !parsed.version && !checkCombination(parsed, error))
        return false;
    *options = std::move(parsed);
    return true;
}

std::string FrontEnd_Usage(FrontEnd frontEnd, const std::string& program)
{
    const bool terminal = frontEnd == FrontEnd::Terminal;
    const std::string name = program.empty() ? FrontEnd_ProgramName(frontEnd) : program;
    std::string text;
    if (terminal) {
        text += format(Tr("Usage: %s [OPTION]...\n"
                          "Shows the identity of the VARO-Key in its VARO-Adapter and writes the "
                          "firmware\nbuilt into this program (FW-0112) into it.\n"),
                       name);
    } else {
        text += format(Tr("Usage: %s [OPTION]... [/d]\n"
                          "Shows the identity of the VARO-Key in its VARO-Adapter and writes the "
                          "firmware\nbuilt into this program (FW-0112) into it. /d or /D shows the "
                          "log.\n"),
                       name);
    }
    text += Tr("\n"
               "Options (also as --option=value; long options may be shortened while only\n"
               "one begins so; -- ends the options):\n");
    const unsigned taker = terminal ? Terminal : Window;
    for (const auto& option : knownOptions) {
        if (!(option.takers & taker) || (option.id == eSimulate && !Simulate_Offered()))
            continue;
        // The default library's name is the platform's (serial/d2xx_library.h).
        if (option.id == ePort)
            text += Platform_PortHelp();
        else if (option.id == eStickLibrary)
            text += Platform_StickLibraryHelp();
        else if (option.id == eD2xxLibrary)
            text += format(Tr(option.help), D2xxLibrary_DefaultName);
        else
            text += Tr(option.help);
        if (option.id != eBackend)
            continue;
        // The backends this build offers: the rows of the backend table, each broken to
        // the help's width under its own words.
        for (const SerialBackendRow* row : SerialBackend_Rows()) {
            char line[512];
            std::snprintf(line, sizeof line, "                           %-8s %s\n", row->name,
                          Tr(row->help));
            int column = 0;
            text += Wrap_Text(line, FrontEnd_HelpWidth, &column);
        }
    }
    text += terminal ? Platform_TerminalNotes() : Platform_WindowNotes();
    return text;
}

// Gives back an untouched answer, exit code -1, when the program should go on; only then are the
// options meant for a run.
StartAnswer Answer_StartOptions(int argc, char** argv, FrontEnd frontEnd,
                                FrontEndOptions* options)
{
    const char* program = FrontEnd_ProgramName(frontEnd);
    StartAnswer answer;
    std::string error;
    if (!Parse_FrontEndOptions(argc, argv, frontEnd, options, &error)) {
        answer.exitCode = FrontEndExitUsage;
        // The message starts with the program's fixed name, while the hint uses the name it was
        // called by, so that the command can be typed as shown.
        answer.error = std::string(program) + ": " + error + "\n" +
                       format(Tr("Try '%s --help'.\n"), Invoked_Name(argc > 0 ? argv[0] : nullptr, frontEnd));
        return answer;
    }
    // Help comes first, so --help with --version shows the help alone.
    if (options->help) {
        answer.exitCode = FrontEndExitDone;
        answer.text = FrontEnd_Usage(frontEnd, Invoked_Name(argc > 0 ? argv[0] : nullptr, frontEnd));
    } else if (options->version) {
        answer.exitCode = FrontEndExitDone;
        answer.text = std::string(program) + " " + VAROKEY_VERSION + "\nVaro Key FirmwareUpdate\n";
    }
    return answer;
}
