// The tool never dies of its own output: standard output into a file at the file-size
// limit (ulimit -f) or a history at that limit does not end an update, a history line that
// cannot be written whole is taken back, and --history on a history that never ends stops
// at once on Ctrl+C or SIGTERM. The real program, limited by the shell as a user limits it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "flow/update_history.h"

namespace {

using namespace std::chrono_literals;

// `args` run by bash under a file-size limit of `blocks` KiB (bash's unit for ulimit -f),
// with standard output into `outFile` when one is named.
std::vector<std::string> limited(int blocks, const std::vector<std::string>& args,
                                 const std::string& outFile = {})
{
    std::vector<std::string> command{"/bin/bash", "-c",
                                     "ulimit -f " + std::to_string(blocks) + "; exec \"$@\"" +
                                         (outFile.empty() ? "" : " > '" + outFile + "'"),
                                     "limited"};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

std::string stateHomeOf(const ProgramOptions& options)
{
    return options.setEnv.front().substr(std::string("XDG_STATE_HOME=").size());
}

// A history whose file is 20 bytes short of the limit: the next line does not fit. A run
// that fails at once (the boot loader refuses every block) still adds its line.
TEST(CliOutputLimits, AHistoryLineThatDoesNotFitIsTakenBackAndTheRunEndsAsItWould)
{
    VirtualStick stick({"--no-pacing", "--reject-all"}, /*downloadMode=*/true);
    ASSERT_TRUE(stick.started()) << stick.error();
    auto options = isolated();
    const std::string history = stateHomeOf(options) + "/varokeyupdate/history";
    std::filesystem::create_directories(std::filesystem::path(history).parent_path());
    const std::string line =
        UpdateRecord_ToLine({"2026-01-02T03:04:05Z", "/dev/ttyUSB0", "#4711000815", " FW-0111",
                             " FW-0112", true, ""}) + "\n";
    {
        std::ofstream out(history, std::ios::binary);
        for (std::size_t size = 0; size + line.size() <= 8 * 1024 - 20; size += line.size())
            out << line;
    }
    const std::string before = Read_File(history);
    const std::vector<std::string> update{cli, "--yes", "--port", stick.pty(), "--stick-library",
                                          missingLibrary};

    const auto run = Run_Program(limited(8, update), options);
    EXPECT_EQ(run.exitCode, 1) << report(run);  // the run's own outcome: "Fehler"
    EXPECT_TRUE(run.out.ends_with("Status: Fehler\n")) << report(run);
    EXPECT_TRUE(contains(run.err, "The update was not added to the history")) << report(run);
    EXPECT_TRUE(contains(run.err, "File too large")) << report(run);
    EXPECT_EQ(Read_File(history), before) << "a part of the line stayed";

    // Without the limit the next record is a line of its own.
    const auto again = Run_Program(update, options);
    EXPECT_EQ(again.exitCode, 1) << report(again);
    const auto records = Read_UpdateHistory(history);
    ASSERT_EQ(records.size(), before.size() / line.size() + 1);
    EXPECT_FALSE(records.back().succeeded);
    EXPECT_TRUE(contains(records.back().reason, "refused")) << records.back().reason;
}

// Standard output into a file at the limit: the update runs to its end, the history has
// it, and standard error says what is missing and how the update ended.
TEST(CliOutputLimits, StandardOutputAtTheLimitDoesNotEndTheUpdate)
{
    auto options = isolated();
    const std::string out = Fresh_Folder("limited-output") + "/out";
    const auto run = Run_Program(limited(1, {cli, "--simulate", "--yes"}, out), options);
    EXPECT_EQ(run.exitCode, 0) << report(run);
    EXPECT_TRUE(contains(run.err, "Standard output could not be written whole (File too large)"))
        << report(run);
    EXPECT_TRUE(contains(run.err, "the update ended with \"Datentransfer abgeschlossen\""))
        << report(run);
    EXPECT_EQ(std::filesystem::file_size(out), 1024u);
    const auto records = Read_UpdateHistory(stateHomeOf(options) + "/varokeyupdate/history");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records.back().succeeded);
}

// A history that never ends (a link to /dev/zero): --history reads it in pieces, and
// Ctrl+C or SIGTERM ends it at once with 130.
TEST(CliOutputLimits, HistoryThatNeverEndsStopsOnASignal)
{
    auto options = isolated();
    const std::string folder = stateHomeOf(options) + "/varokeyupdate";
    std::filesystem::create_directories(folder);
    std::filesystem::create_symlink("/dev/zero", folder + "/history");
    for (const char* signal : {"INT", "TERM"}) {
        SCOPED_TRACE(signal);
        const auto run = Run_Program(
            {"/bin/bash", "-c",
             std::string("\"$0\" --history & sleep 0.5; kill -") + signal +
                 " $!; wait $!; echo \"exit $?\"",
             cli},
            options);
        EXPECT_TRUE(run.out.ends_with("exit 130\n")) << report(run);
        EXPECT_LT(run.elapsed, 5s) << report(run);
    }
}

}  // namespace
