// The terminal front end never surprises its user: it shows the stick without writing it,
// no word that means stop starts an update, a closed pipe does not end an update, and
// Ctrl+C stops one cleanly. The real program on a pseudo-terminal, with the real virtual
// stick.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_test_support.h"

namespace {

using namespace std::chrono_literals;

// The virtual stick's own count of the packets it received, from its --report.
struct StickReport {
    std::string json;
    bool receivedNothing() const
    {
        return contains(json, "\"packets\": 0,") && contains(json, "\"download_mode\": false");
    }
};

class ReportedStick {
public:
    explicit ReportedStick(const std::string& name, std::vector<std::string> extra = {})
        : reportFile_(Fresh_Folder(name) + "/report.json"), stick_([&] {
              extra.insert(extra.end(), {"--no-pacing", "--report", reportFile_});
              return extra;
          }())
    {
    }
    VirtualStick& stick() { return stick_; }
    std::vector<std::string> args(std::vector<std::string> more) const
    {
        std::vector<std::string> all{cli, "--port", stick_.pty(), "--stick-library",
                                     Find_SimulatorStickLibrary()};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }
    ProgramOptions options(const std::string& typed = {}) const
    {
        auto options = isolated();
        options.setEnv.push_back(stick_.socketEnv());
        options.stdinTerminal = !typed.empty();
        options.terminalInput = typed;
        return options;
    }
    StickReport stop()
    {
        stick_.stop();
        return {Read_File(reportFile_)};
    }

private:
    std::string reportFile_;
    VirtualStick stick_;
};

TEST(CliTerminal, InfoShowsTheIdentityAndNeverWritesTheStick)
{
    ReportedStick reported("info");
    ASSERT_TRUE(reported.stick().started()) << reported.stick().error();
    const auto run = Run_Program(reported.args({"--info"}), reported.options());
    EXPECT_EQ(run.exitCode, 0) << report(run);
    EXPECT_TRUE(contains(run.out, "Stick-Firmware:  FW-0111\nneue Firmware:  FW-0112\n"))
        << report(run);
    EXPECT_FALSE(contains(run.out, "Wichtige Bedingungen:")) << report(run);
    EXPECT_FALSE(contains(run.out, "Status:")) << report(run);
    const StickReport stick = reported.stop();
    EXPECT_TRUE(stick.receivedNothing()) << stick.json;

    // Without a stick: the same lines with " ---", and exit 1.
    const auto none = Run_Program({cli, "--info", "--stick-library", missingLibrary}, isolated());
    EXPECT_EQ(none.exitCode, 1) << report(none);
    EXPECT_TRUE(contains(none.out, "VaroStick Seriennummer:  ---\n")) << report(none);
    EXPECT_TRUE(contains(none.err, std::string("varokeyupdate-cli: ") + noStickText))
        << report(none);
}

TEST(CliTerminal, NotNewerStickAndEnterAtTheGoAheadSendsNothing)
{
    ReportedStick reported("not-newer", {"--firmware", " FW-0112"});
    ASSERT_TRUE(reported.stick().started()) << reported.stick().error();
    const auto run = Run_Program(reported.args({}), reported.options("ok\n\n"));
    EXPECT_EQ(run.exitCode, 1) << report(run);
    EXPECT_TRUE(contains(run.out, notNewerWarning)) << report(run);
    EXPECT_TRUE(contains(run.out, "Start the update: update  |  End the program: quit  "
                                  "[Enter = quit]"))
        << report(run);
    EXPECT_FALSE(contains(run.out, "Status:")) << report(run);
    const StickReport stick = reported.stop();
    EXPECT_TRUE(stick.receivedNothing()) << stick.json;
}

// "abbrechen" at each question in turn: the program ends there, says so on standard
// error, and the stick never hears a packet. At the no-stick box, whose text asks for
// <Abbrechen> to go on, the word is asked about again; "continue" then goes on to the
// go-ahead, where "abbrechen" ends the program.
TEST(CliTerminal, AbbrechenAtAnyQuestionNeverLeadsToATransfer)
{
    ReportedStick reported("abbrechen");
    ASSERT_TRUE(reported.stick().started()) << reported.stick().error();
    const std::string simLibrary = Find_SimulatorStickLibrary();
    struct Case {
        const char* question;
        std::string library;
        std::string typed;
        const char* lastShown;
        const char* endedWith;  // the line on standard error
    } const cases[] = {
        {"conditions", simLibrary, "abbrechen\n", "Wichtige Bedingungen:",
         "The conditions were not accepted"},
        {"no stick", missingLibrary, "ok\nabbrechen\nok\n", "\"abbrechen\" also means stop",
         "No VaroStick was found, and the program ended there"},
        {"no stick, then go on", missingLibrary, "ok\nabbrechen\ncontinue\nabbrechen\n",
         "Start the update: update", "The update was not started"},
        {"go-ahead", simLibrary, "ok\nabbrechen\n", "Start the update: update",
         "The update was not started"},
        {"download mode", REFUSING_STICK_LIBRARY, "ok\nupdate\nabbrechen\n",
         "Fehler: Firmware-Update nicht initialisierbar!",
         "The update was ended at \"Firmware-Update nicht initialisierbar\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question);
        const auto run = Run_Program(
            {cli, "--port", reported.stick().pty(), "--stick-library", c.library},
            reported.options(c.typed));
        EXPECT_EQ(run.exitCode, 1) << report(run);
        EXPECT_TRUE(contains(run.out, c.lastShown)) << report(run);
        EXPECT_FALSE(contains(run.out, "Status:")) << report(run);
        EXPECT_TRUE(contains(run.err, std::string("varokeyupdate-cli: ") + c.endedWith))
            << report(run);
    }
    const StickReport stick = reported.stop();
    EXPECT_TRUE(stick.receivedNothing()) << stick.json;
}

// `--verbose | head -3`: head exits after three lines; the update goes on to the end.
TEST(CliTerminal, AClosedOutputPipeDoesNotEndTheUpdate)
{
    ReportedStick reported("pipe");
    ASSERT_TRUE(reported.stick().started()) << reported.stick().error();
    std::string command = "\"$0\"";
    for (const auto& arg : reported.args({"--yes", "--verbose"}))
        if (arg != cli)
            command += " '" + arg + "'";
    command += " | head -3; exit ${PIPESTATUS[0]}";
    const auto run = Run_Program({"/bin/bash", "-c", command, cli}, reported.options());
    EXPECT_EQ(run.exitCode, 0) << report(run);
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3) << report(run);

    const auto info = Run_Program(reported.args({"--info"}), reported.options());
    EXPECT_TRUE(contains(info.out, "Stick-Firmware:  FW-0112\n")) << report(info);
    const StickReport stick = reported.stop();
    EXPECT_TRUE(contains(stick.json, "\"header_verified\": true")) << stick.json;
    EXPECT_TRUE(contains(stick.json, "\"booted\": true")) << stick.json;
}

// Ctrl+C typed on the terminal during the transfer reaches the program and the virtual
// stick alike. The run stops, the user is told the stick stays in its boot loader, the
// exit status is 130, the virtual stick's private folder is gone and the failed run is
// in the history.
TEST(CliTerminal, CtrlCDuringTheTransferStopsCleanly)
{
    const std::string tmp = Fresh_Folder("tmp");
    auto options = isolated();
    const std::string stateHome = options.setEnv.front().substr(std::string("XDG_STATE_HOME=").size());
    options.setEnv.push_back("TMPDIR=" + tmp);
    options.stdinTerminal = true;
    options.terminalInput = "ok\nupdate\n";
    options.typeWhenSeen = "Fortschritt: 10%";
    options.typeText = "\x03";
    const auto run = Run_Program({cli, "--simulate"}, options);
    EXPECT_EQ(run.exitCode, 130) << report(run);
    EXPECT_TRUE(contains(run.out, "Status: Fehler\n")) << report(run);
    EXPECT_FALSE(contains(run.out, "Fortschritt: 99%")) << report(run);
    EXPECT_TRUE(contains(run.err, "varokeyupdate-cli: ")) << report(run);
    EXPECT_TRUE(contains(run.err, "boot loader")) << report(run);
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "left behind in " << tmp;

    const std::string history = Read_File(stateHome + "/varokeyupdate/history");
    EXPECT_TRUE(contains(history, "\tFehler\t")) << history;
}

// Keys typed during the update are not carried out by the shell once the program has
// ended: the program throws them away and says so. The shell behind it reads what is left
// on the terminal for a second.
TEST(CliTerminal, KeysTypedDuringTheUpdateDoNotReachTheShell)
{
    auto options = isolated();
    options.stdinTerminal = true;
    options.terminalInput = "ok\nupdate\n";
    options.typeWhenSeen = "Fortschritt: 10%";
    options.typeText = "rm -rf ~/x\n";
    const auto run = Run_Program(
        {"/bin/bash", "-c",
         "\"$0\" --simulate; code=$?; IFS= read -r -t 1 left; echo \"left=[$left] exit=$code\"",
         cli},
        options);
    EXPECT_TRUE(contains(run.out, "Status: Datentransfer abgeschlossen\n")) << report(run);
    EXPECT_TRUE(contains(run.out, "(Keys typed during the update were thrown away")) << report(run);
    EXPECT_TRUE(run.out.ends_with("left=[] exit=0\n")) << report(run);
}

// A successful run leaves its line in the history, which --history shows with what the
// stick reported when read again.
TEST(CliTerminal, HistoryKeepsEachUpdate)
{
    auto options = isolated();
    const auto empty = Run_Program({cli, "--history"}, options);
    EXPECT_EQ(empty.exitCode, 0) << report(empty);
    EXPECT_TRUE(contains(empty.out, "No update has been recorded yet")) << report(empty);

    const auto update = Run_Program({cli, "--simulate", "--yes"}, options);
    ASSERT_EQ(update.exitCode, 0) << report(update);
    const auto history = Run_Program({cli, "--history"}, options);
    EXPECT_EQ(history.exitCode, 0) << report(history);
    EXPECT_TRUE(contains(history.out, " FW-0111 ->  FW-0112  Datentransfer abgeschlossen  "
                                      "(virtual stick)  (read again: FW-0112)\n"))
        << report(history);
    EXPECT_TRUE(contains(history.out, "/dev/pts/")) << report(history);
}

}  // namespace
