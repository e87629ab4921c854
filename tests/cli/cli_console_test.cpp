// The terminal program on a terminal of a given width, as a user's terminal window is: its
// lines broken at word ends for that width and going on under their own words, nothing
// broken where it fits, and JSON lines never broken. The real program with its standard
// output on a pseudo-terminal, against the virtual stick.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "flow/box_texts.h"

namespace {

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The words of a text, one blank between each.
std::string wordsOf(const std::string& text)
{
    std::istringstream in(text);
    std::string words;
    for (std::string word; in >> word;)
        words += (words.empty() ? "" : " ") + word;
    return words;
}

int columnsOf(const std::string& line)
{
    int columns = 0;
    for (const char c : line)
        columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return columns;
}

// The program at the conditions question, answered with "abbrechen", on a terminal
// `columns` wide.
ProgramRun conditionsOnTerminal(int columns)
{
    VirtualStick stick({"--no-pacing"});
    EXPECT_TRUE(stick.started()) << stick.error();
    auto options = isolated();
    options.setEnv.push_back(stick.socketEnv());
    options.stdinTerminal = true;
    options.terminalInput = "abbrechen\n";
    options.outputTerminalColumns = columns;
    return Run_Program({cli, "--port", stick.pty(), "--stick-library", Find_SimulatorStickLibrary()},
                       options);
}

TEST(CliConsole, TheConditionsBreakAtWordEndsInANarrowTerminalAndStayWholeInAWideOne)
{
    const std::string item = "- Ihr PC oder Notebook nicht an einer permaneten Stromquelle "
                             "(!! kein Akku !!) angeschlossen ist,";
    const auto narrow = conditionsOnTerminal(50);
    EXPECT_EQ(narrow.exitCode, 1) << report(narrow);
    const auto lines = linesOf(narrow.out);
    for (const auto& line : lines)
        EXPECT_LE(columnsOf(line), 49) << line;
    // Every word of the box as written, in order: broken between words only.
    EXPECT_TRUE(contains(wordsOf(narrow.out), wordsOf(ConditionsBox.text))) << narrow.out;
    // The broken list item goes on under its words, after the dash.
    std::size_t at = 0;
    while (at < lines.size() && !lines[at].starts_with("- Ihr PC"))
        ++at;
    ASSERT_LT(at + 1, lines.size()) << narrow.out;
    EXPECT_TRUE(lines[at + 1].starts_with("  ") && lines[at + 1][2] != ' ') << narrow.out;

    const auto wide = conditionsOnTerminal(120);
    EXPECT_EQ(wide.exitCode, 1) << report(wide);
    EXPECT_TRUE(contains(wide.out, "\n" + item + "\n")) << wide.out;
}

TEST(CliConsole, TheHelpFitsEightyColumnsAndANarrowTerminalBreaksItAtWordEnds)
{
    const auto piped = Run_Program({cli, "--help"}, isolated());
    ASSERT_EQ(piped.exitCode, 0) << report(piped);
    for (const auto& line : linesOf(piped.out))
        EXPECT_LE(columnsOf(line), 79) << line;

    auto options = isolated();
    options.outputTerminalColumns = 80;
    const auto wide = Run_Program({cli, "--help"}, options);
    EXPECT_EQ(wide.out, piped.out) << "the help was broken where it fits";

    options.outputTerminalColumns = 60;
    const auto narrow = Run_Program({cli, "--help"}, options);
    for (const auto& line : linesOf(narrow.out))
        EXPECT_LE(columnsOf(line), 59) << line;
    EXPECT_EQ(wordsOf(narrow.out), wordsOf(piped.out));
    // An option's description goes on under itself.
    EXPECT_TRUE(contains(narrow.out, "\n  --history              show the history of updates, then\n"
                                     "                         exit\n"))
        << narrow.out;
}

TEST(CliConsole, JsonLinesAreNeverBroken)
{
    auto options = isolated();
    options.outputTerminalColumns = 30;
    // --info without a stick: a warning, the identity and an error, each longer than that.
    const std::vector<std::string> args{cli, "--json", "--info", "--stick-library", missingLibrary};
    const auto run = Run_Program(args, options);
    const auto piped = Run_Program(args, isolated());
    EXPECT_EQ(run.out, piped.out) << report(run);
    EXPECT_TRUE(contains(piped.out, "{\"type\":\"warning\",\"message\":\"The stick library")) << report(piped);
}

}  // namespace
