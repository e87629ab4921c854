/*
 * Runs argument lists through the real option parser for both front ends and checks either the
 * fields it fills or the text of its error. Two tests are tables, one of accepted and one of
 * refused command lines; each row goes through parse(), which starts from a fresh result, so no
 * row sees what an earlier one set. The other two compare the parser and the help text with the
 * backend table, and the two front ends' help with each other. A new option usually needs a row in
 * a table and a place in the lists of the help test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "frontend/front_end_options.h"
#include "i18n/translate.h"
#include "serial/backend_table.h"

namespace {

// What one call of the parser left behind. The options count only when ok is true, the error only
// when it is false.
struct ParseResult {
    bool ok = false;
    FrontEndOptions options;
    std::string error;
};

// Takes the arguments without a program name and by value, because argv needs writable strings
// that outlive the call.
ParseResult parse(FrontEnd frontEnd, std::vector<std::string> args)
{
    // Must come before the pointers are collected: inserting at the front moves the strings, and
    // pointers taken earlier would no longer be valid.
    args.insert(args.begin(), "program");
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    // argv ends with a null pointer, as main() receives it. argc is taken from args and so leaves
    // it out: for {"--port", "x"} argc is 3 and argv has 4 entries.
    argv.push_back(nullptr);
    ParseResult result;
    result.ok = Parse_FrontEndOptions(static_cast<int>(args.size()), argv.data(), frontEnd,
                                      &result.options, &result.error);
    return result;
}

// A command line that must parse, with the checks on its result. The check holds EXPECTs, whose
// failures carry the row's name through the trace set in the loop.
struct AcceptedCase {
    const char* name;
    FrontEnd frontEnd;
    std::vector<std::string> args;
    std::function<void(const FrontEndOptions&)> check;
};

TEST(FrontEndOptions, AcceptedArgumentsEndUpInTheirFields)
{
    using V = std::vector<std::string>;
    const AcceptedCase cases[] = {
        {"defaults", FrontEnd::Terminal, {},
         [](const FrontEndOptions& o) {
             // With nothing given the backend is already "tty", while the port stays empty, which
             // leaves the choice of a converter open.
             EXPECT_EQ(o.serial.backend, "tty");
             EXPECT_TRUE(o.serial.port.empty());
             EXPECT_FALSE(o.simulate || o.yes || o.verbose || o.help || o.version);
             EXPECT_TRUE(o.rest.empty());
         }},
        {"port is consumed with its value", FrontEnd::Terminal, {"--port", "/dev/ttyUSB0"},
         [](const FrontEndOptions& o) {
             EXPECT_EQ(o.serial.port, "/dev/ttyUSB0");
             EXPECT_TRUE(o.rest.empty());
         }},
        {"--opt=value form", FrontEnd::Terminal,
         {"--port=/dev/ttyUSB1", "--stick-library=/opt/x/libkorva.so"},
         [](const FrontEndOptions& o) {
             EXPECT_EQ(o.serial.port, "/dev/ttyUSB1");
             EXPECT_EQ(o.stickLibrary, "/opt/x/libkorva.so");
         }},
        {"a value that begins with dashes is written with =", FrontEnd::Terminal,
         {"--stick-library=--odd"},
         [](const FrontEndOptions& o) { EXPECT_EQ(o.stickLibrary, "--odd"); }},
        {"-h and -V", FrontEnd::Terminal, {"-h", "-V"},
         [](const FrontEndOptions& o) { EXPECT_TRUE(o.help && o.version); }},
        {"-- ends the options", FrontEnd::Terminal, {"--yes", "--"},
         [](const FrontEndOptions& o) { EXPECT_TRUE(o.yes); }},
        {"a USB serial number for a direct-USB backend", FrontEnd::Terminal,
         {"--backend", "d2xx", "--port", "A10KZ3BD", "--info"},
         [](const FrontEndOptions& o) {
             // The value of --port is kept as written and need not be a path.
             EXPECT_EQ(o.serial.port, "A10KZ3BD");
             EXPECT_TRUE(o.info);
         }},
        {"d2xx with its library", FrontEnd::Terminal,
         {"--backend", "d2xx", "--d2xx-library", "/usr/local/lib/libftd2xx.so"},
         [](const FrontEndOptions& o) {
             EXPECT_EQ(o.serial.backend, "d2xx");
             EXPECT_EQ(o.serial.d2xxLibrary, "/usr/local/lib/libftd2xx.so");
         }},
        {"terminal flags", FrontEnd::Terminal, {"--simulate", "--yes", "--verbose"},
         [](const FrontEndOptions& o) { EXPECT_TRUE(o.simulate && o.yes && o.verbose); }},
        {"the last of a repeated option wins", FrontEnd::Terminal,
         {"--port", "/dev/ttyUSB0", "--port", "/dev/ttyUSB3"},
         [](const FrontEndOptions& o) { EXPECT_EQ(o.serial.port, "/dev/ttyUSB3"); }},
        {"help ignores combinations that would not run", FrontEnd::Terminal,
         {"--simulate", "--backend", "d2xx", "--help"},
         [](const FrontEndOptions& o) { EXPECT_TRUE(o.help); }},
        {"window: the toolkit's options apart, the rest in order", FrontEnd::Window,
         {"/d", "--port", "/dev/ttyUSB0", "-platform", "offscreen", "/D", "-stylesheet=a.qss",
          "-reverse"},
         [](const FrontEndOptions& o) {
             // Three kinds of argument are told apart here: "-platform" takes the next argument
             // with it, "-stylesheet=a.qss" carries its value itself, and "-reverse" has none.
             // What begins with a slash goes to rest, where "/d" and "/D" keep their case and
             // order.
             EXPECT_EQ(o.rest, (V{"/d", "/D"}));
             EXPECT_EQ(o.toolkit, (V{"-platform", "offscreen", "-stylesheet=a.qss", "-reverse"}));
             EXPECT_EQ(o.serial.port, "/dev/ttyUSB0");
         }},
        {"abbreviations in the terminal", FrontEnd::Terminal, {"--sim", "--inf"},
         [](const FrontEndOptions& o) { EXPECT_TRUE(o.simulate && o.info); }},
        {"abbreviations in the window", FrontEnd::Window, {"--sim", "--stick", "/x.so"},
         [](const FrontEndOptions& o) {
             // "--sim" and "--stick" are long enough to fit one option each; "--s" fits both
             // --simulate and --stick-library and is refused as ambiguous in the table of usage
             // errors.
             EXPECT_TRUE(o.simulate);
             EXPECT_EQ(o.stickLibrary, "/x.so");
         }},
        {"short options", FrontEnd::Terminal, {"-p", "/dev/ttyUSB2", "-y", "-q"},
         [](const FrontEndOptions& o) {
             EXPECT_EQ(o.serial.port, "/dev/ttyUSB2");
             EXPECT_TRUE(o.yes && o.quiet && !o.verbose);
         }},
        {"window: -p too", FrontEnd::Window, {"-p", "/dev/ttyUSB2"},
         [](const FrontEndOptions& o) { EXPECT_EQ(o.serial.port, "/dev/ttyUSB2"); }},
        {"--json and -v", FrontEnd::Terminal, {"--json", "--history", "-v"},
         [](const FrontEndOptions& o) { EXPECT_TRUE(o.json && o.history && o.verbose); }},
        {"window: after -- everything is the rest", FrontEnd::Window,
         {"/d", "--", "--port", "x"},
         [](const FrontEndOptions& o) {
             // The "--" itself is dropped, and the "--port" behind it is plain text, so the port
             // stays empty.
             EXPECT_EQ(o.rest, (V{"/d", "--port", "x"}));
             EXPECT_TRUE(o.serial.port.empty());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = parse(c.frontEnd, c.args);
        // Ends the whole test at the first refused row, since the check would otherwise read
        // options from a failed parse.
        ASSERT_TRUE(result.ok) << result.error;
        c.check(result.options);
    }
}

// A command line that must be refused, with a piece of text its error has to contain.
struct RejectedCase {
    FrontEnd frontEnd;
    std::vector<std::string> args;
    const char* errorMentions;
};

TEST(FrontEndOptions, UsageErrorsSayWhatIsWrong)
{
    // Besides unknown names and missing values, the rows cover options that are valid alone but
    // not together, such as --info with --list, and terminal options given to the window.
    const RejectedCase cases[] = {
        {FrontEnd::Terminal, {"--bogus"}, "--bogus"},
        {FrontEnd::Terminal, {"/d"}, "/d"},
        {FrontEnd::Terminal, {"--port"}, "--port needs a value"},
        {FrontEnd::Terminal, {"--port="}, "--port needs a value"},
        {FrontEnd::Terminal, {"--yes=1"}, "--yes takes no value"},
        {FrontEnd::Terminal, {"--backend", "usb"}, "usb"},
        {FrontEnd::Terminal, {"--simulate", "--backend", "d2xx"}, "--simulate"},
        {FrontEnd::Terminal, {"--simulate", "--port", "/dev/ttyUSB0"}, "--port"},
        {FrontEnd::Terminal, {"--port", "--yes"}, "--yes"},
        {FrontEnd::Terminal, {"--yes", "extra"}, "extra"},
        {FrontEnd::Terminal, {"-x"}, "-x"},
        {FrontEnd::Terminal, {"--info", "--list"}, "--list"},
        {FrontEnd::Window, {"--info"}, "--info"},
        {FrontEnd::Terminal, {"--d2xx-library", "/x.so"}, "--d2xx-library"},
        {FrontEnd::Window, {"--yes"}, "--yes"},
        {FrontEnd::Window, {"--verbose"}, "--verbose"},
        {FrontEnd::Window, {"--port"}, "--port needs a value"},
        // The window refuses what is neither ours nor the toolkit's.
        {FrontEnd::Window, {"--bogus"}, "--bogus"},
        {FrontEnd::Window, {"-x"}, "-x"},
        {FrontEnd::Window, {"-d"}, "-d"},
        {FrontEnd::Window, {"-platformx", "offscreen"}, "-platformx"},
        {FrontEnd::Window, {"--s"}, "ambiguous"},
        {FrontEnd::Terminal, {"--s"}, "ambiguous"},
        {FrontEnd::Window, {"-y"}, "--yes"},
        {FrontEnd::Window, {"--json"}, "--json"},
        {FrontEnd::Terminal, {"-q", "-v"}, "--quiet"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.args)
            joined += a + " ";
        // These rows have no name, so the arguments themselves label a failure.
        SCOPED_TRACE(joined);
        auto result = parse(c.frontEnd, c.args);
        EXPECT_FALSE(result.ok);
        // Only a part of the message is compared, so its wording may change as long as it still
        // names the culprit.
        EXPECT_NE(result.error.find(c.errorMentions), std::string::npos) << result.error;
    }
}

// The backend table is the one list of backends: each of its rows is accepted and offered
// in both front ends' help with its own line, and a name it lacks is refused with the
// names it has.
TEST(FrontEndOptions, BackendsAreTheRowsOfTheBackendTable)
{
    // Must hold before front() is called, which is undefined on an empty table.
    ASSERT_FALSE(SerialBackend_Rows().empty());
    EXPECT_STREQ(SerialBackend_Rows().front()->name, "tty") << "the default comes first";
    for (const SerialBackendRow* row : SerialBackend_Rows()) {
        SCOPED_TRACE(row->name);
        auto result = parse(FrontEnd::Terminal, {"--backend", row->name});
        ASSERT_TRUE(result.ok) << result.error;
        EXPECT_EQ(result.options.serial.backend, row->name);
        for (FrontEnd frontEnd : {FrontEnd::Terminal, FrontEnd::Window}) {
            const std::string usage = FrontEnd_Usage(frontEnd);
            // The space after the name keeps a longer word that merely begins with it from
            // counting as a match.
            EXPECT_NE(usage.find(std::string(row->name) + " "), std::string::npos) << usage;
            // The table holds the untranslated line, so it goes through Tr() before it is looked
            // up in the help.
            EXPECT_NE(usage.find(Tr(row->help)), std::string::npos) << usage;
        }
    }
    auto refused = parse(FrontEnd::Terminal, {"--backend", "com"});
    EXPECT_FALSE(refused.ok);
    for (const SerialBackendRow* row : SerialBackend_Rows())
        EXPECT_NE(refused.error.find(row->name), std::string::npos) << refused.error;
}

// Each front end's help lists exactly the options it takes.
TEST(FrontEndOptions, EachHelpListsWhatItsFrontEndTakes)
{
    const std::string terminal = FrontEnd_Usage(FrontEnd::Terminal);
    const std::string window = FrontEnd_Usage(FrontEnd::Window);
    for (const char* option : {"--port", "--simulate", "--help", "--stick-library"}) {
        EXPECT_NE(terminal.find(option), std::string::npos) << option;
        EXPECT_NE(window.find(option), std::string::npos) << option;
    }
    for (const char* option : {"--list", "--info", "--json", "--quiet", "--yes", "--verbose"}) {
        EXPECT_NE(terminal.find(option), std::string::npos) << option;
        // The window names --list only as the terminal's.
        const std::size_t at = window.find(option);
        // rfind searches backwards from the option's first mention, so the terminal program's name
        // has to stand somewhere before it.
        EXPECT_TRUE(at == std::string::npos ||
                    window.rfind("varokeyupdate-cli", at) != std::string::npos)
            << option;
        // An option between two spaces would read as an entry of the window's own list, so even a
        // mention after the terminal program's name must not look like that.
        EXPECT_EQ(window.find(std::string(" ") + option + " "), std::string::npos) << option;
    }
}

}  // namespace
