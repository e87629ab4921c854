// The terminal front end as a user runs it: the real program, the real virtual stick
// behind a pseudo-terminal, and the real stick library loaded with dlopen.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <poll.h>
#include <pty.h>
#include <thread>
#include <filesystem>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli_test_support.h"

namespace {

using namespace std::chrono_literals;

TEST(CliProgram, SimulateYesShowsTheVirtualStickAndFlashesIt)
{
    const auto run = Run_Program({cli, "--simulate", "--yes"}, isolated());
    EXPECT_EQ(run.exitCode, 0) << report(run);
    // The serial number label: SnrLead and the ten characters of StickSnr.
    EXPECT_TRUE(std::regex_search(run.out, std::regex("\nVaroStick Seriennummer: .{11}\n")))
        << report(run);
    EXPECT_TRUE(contains(run.out, "\nStick-Firmware:  FW-0111\n")) << report(run);
    EXPECT_TRUE(contains(run.out, "\nneue Firmware:  FW-0112\n")) << report(run);
    EXPECT_FALSE(contains(run.out, notNewerWarning)) << report(run);
    EXPECT_TRUE(contains(run.out, "Status: Datentransfer läuft\n")) << report(run);
    EXPECT_TRUE(contains(run.out, "Fortschritt: 99%\n")) << report(run);
    EXPECT_TRUE(contains(run.out, "\nPort: /dev/pts/")) << report(run);
    EXPECT_TRUE(contains(run.out, "Status: Datentransfer abgeschlossen\n"
                                  "The stick now reports the new firmware: FW-0112\n"))
        << report(run);
}

TEST(CliProgram, SecondRunOnTheSameVirtualStickFindsTheNewFirmware)
{
    VirtualStick stick({"--no-pacing", "--serial", "0123456789"});
    ASSERT_TRUE(stick.started()) << stick.error();
    auto options = isolated();
    options.setEnv.push_back(stick.socketEnv());
    const std::vector<std::string> args{cli, "--port", stick.pty(), "--stick-library",
                                        Find_SimulatorStickLibrary(), "--yes"};

    const auto first = Run_Program(args, options);
    ASSERT_EQ(first.exitCode, 0) << report(first);
    EXPECT_TRUE(contains(first.out, "0123456789\nStick-Firmware:  FW-0111\n")) << report(first);
    EXPECT_FALSE(contains(first.out, notNewerWarning)) << report(first);

    const auto second = Run_Program(args, options);
    EXPECT_EQ(second.exitCode, 0) << report(second);
    EXPECT_TRUE(contains(second.out, "0123456789\nStick-Firmware:  FW-0112\n")) << report(second);
    EXPECT_TRUE(contains(second.out, notNewerWarning)) << report(second);
    EXPECT_TRUE(contains(second.out, "Status: Datentransfer abgeschlossen\n")) << report(second);
}

// No stick library, so no stick is found, the user goes on, and the virtual stick is never
// switched into download mode: it stays silent like a real stick would, and the run ends
// at its fourth time-out of 3 s.
TEST(CliProgram, StickNeverSwitchedIntoDownloadModeFailsAfterTheTimeouts)
{
    VirtualStick stick({"--no-pacing"});
    ASSERT_TRUE(stick.started()) << stick.error();
    auto options = isolated();
    options.setEnv.push_back(stick.socketEnv());
    const auto run = Run_Program(
        {cli, "--port", stick.pty(), "--stick-library", missingLibrary, "--yes"}, options);
    EXPECT_EQ(run.exitCode, 1) << report(run);
    EXPECT_TRUE(contains(run.err, missingLibrary)) << report(run);
    EXPECT_TRUE(contains(run.out, noStickText)) << report(run);
    EXPECT_TRUE(contains(run.out, "VaroStick Seriennummer:  ---\nStick-Firmware:  ---\n"))
        << report(run);
    EXPECT_TRUE(contains(run.out, "Status: Datentransfer läuft\n")) << report(run);
    EXPECT_TRUE(run.out.ends_with("Status: Fehler\n")) << report(run);
    // The reason, on one line of standard error after the status.
    EXPECT_TRUE(std::regex_search(run.err,
                                  std::regex("\nvarokeyupdate-cli: The stick's boot loader never "
                                             "answered: no answer to packet 1 of 123; the run gave up "
                                             "after [0-9]+ time-outs\\. .*download mode.*\n$")))
        << report(run);
    EXPECT_GE(run.elapsed, 12s) << report(run);
}

TEST(CliProgram, PortsAndLibrariesThatCannotBeUsedEndWithExitOneAndSayWhich)
{
    struct Case {
        std::vector<std::string> args;
        const char* stderrNames;
    };
    const Case cases[] = {
        {{"--port", "/dev/ttyUSB-varokey-missing"}, "/dev/ttyUSB-varokey-missing"},
        {{"--backend", "d2xx", "--d2xx-library", "/nonexistent/varokey-test/libftd2xx.so"},
         "/nonexistent/varokey-test/libftd2xx.so"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{cli, "--yes", "--stick-library", missingLibrary};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto run = Run_Program(args, isolated());
        SCOPED_TRACE(c.stderrNames);
        EXPECT_EQ(run.exitCode, 1) << report(run);
        EXPECT_TRUE(contains(run.err, c.stderrNames)) << report(run);
        EXPECT_LT(run.elapsed, 10s) << report(run);
    }
}

// A port that is no FTDI converter's (here a pseudo-terminal whose other end, this test,
// refuses every packet) is not refused: it is named for what it is before the first
// question, and again in the run's log.
TEST(CliProgram, APortThatIsNoFtdiConvertersIsNamedBeforeTheGoAheadAndInTheLog)
{
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    // The slave stays open here too, or the pty hangs up between the program's opens.
    const std::string pty = ttyname(slave);
    std::atomic<bool> done{false};
    std::thread refuser([&] {
        // Every frame is answered 7, no sooner than the frame could have come through the
        // line at 115200 baud (an earlier answer belongs to no packet); the run gives up
        // after ten refusals in a row.
        while (!done) {
            pollfd watch{master, POLLIN, 0};
            if (poll(&watch, 1, 20) <= 0 || !(watch.revents & POLLIN))
                continue;
            unsigned char bytes[512];
            const ssize_t n = read(master, bytes, sizeof bytes);
            for (ssize_t i = 0; i < n; ++i) {
                if (bytes[i] == 0x01) {
                    std::this_thread::sleep_for(60ms);
                    const unsigned char refusal[] = {0x00, 0x07, 0x01};
                    [[maybe_unused]] const ssize_t sent = write(master, refusal, sizeof refusal);
                }
            }
        }
    });
    const auto run = Run_Program(
        {cli, "--yes", "--verbose", "--port", pty, "--stick-library", missingLibrary}, isolated());
    done = true;
    refuser.join();
    close(master);
    close(slave);

    const std::string note = "The port " + pty + " is a pseudo-terminal of cli_program_tests (pid " +
                             std::to_string(getpid()) + "), not an FTDI converter";
    EXPECT_EQ(run.exitCode, 1) << report(run);
    EXPECT_TRUE(contains(run.err, note)) << report(run);
    const std::size_t logged = run.out.find(note);
    EXPECT_NE(logged, std::string::npos) << report(run);
    EXPECT_GT(logged, run.out.find("Update (--yes)")) << "the log line belongs to the run";
    EXPECT_TRUE(contains(run.err, "refused data block 1")) << report(run);
}

TEST(CliProgram, D2xxBackendNamesFtdisLibraryWhenItIsMissingAndFlashesThroughIt)
{
    // FTDI's library is not part of Debian; on a machine that has it installed the first
    // half has nothing to show.
    if (void* installed = dlopen("libftd2xx.so", RTLD_NOW | RTLD_LOCAL)) {
        dlclose(installed);
        GTEST_SKIP() << "FTDI's libftd2xx.so is installed here, so it cannot be missing";
    }
    const auto missing = Run_Program(
        {cli, "--yes", "--stick-library", missingLibrary, "--backend", "d2xx"}, isolated());
    EXPECT_EQ(missing.exitCode, 1) << report(missing);
    EXPECT_TRUE(contains(missing.err, "libftd2xx.so")) << report(missing);
    // The loader's own reason comes with it.
    EXPECT_TRUE(contains(missing.err, "cannot open shared object file")) << report(missing);

    // The stand-in plays a boot loader that acknowledges every frame.
    const auto flashed = Run_Program({cli, "--yes", "--stick-library", missingLibrary,
                                      "--backend", "d2xx", "--d2xx-library", D2XX_STANDIN},
                                     isolated());
    EXPECT_EQ(flashed.exitCode, 0) << report(flashed);
    // Without a stick library the stick cannot be read again, and the line after the
    // status says so.
    EXPECT_TRUE(contains(flashed.out, "Status: Datentransfer abgeschlossen\n"
                                      "The stick could not be read again: the stick maker's "
                                      "library is not loaded"))
        << report(flashed);
}

TEST(CliProgram, UsageErrorsExitTwo)
{
    for (const auto& bad : std::vector<std::vector<std::string>>{
             {"--bogus"}, {"--port"}, {"--backend", "usb"}, {"/d"}}) {
        std::vector<std::string> args{cli};
        args.insert(args.end(), bad.begin(), bad.end());
        const auto run = Run_Program(args, isolated());
        SCOPED_TRACE(bad.front());
        EXPECT_EQ(run.exitCode, 2) << report(run);
        EXPECT_TRUE(contains(run.err, "--help")) << report(run);
        EXPECT_TRUE(run.out.empty()) << report(run);
    }
}

TEST(CliProgram, VersionAndHelp)
{
    const auto version = Run_Program({cli, "--version"}, isolated());
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "varokeyupdate-cli 1.12.0.1\nVaro Key FirmwareUpdate\n");

    const auto help = Run_Program({cli, "--help"}, isolated());
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(contains(help.out, "--simulate")) << help.out;
    EXPECT_TRUE(contains(help.out, "Exit status")) << help.out;
}

// Without a terminal to ask on and without --yes the conditions are not accepted: the
// program ends at once, says why, and never touches the stick.
TEST(CliProgram, WithoutTerminalOrYesItEndsAtTheConditions)
{
    const auto run = Run_Program({cli, "--simulate"}, isolated());
    EXPECT_EQ(run.exitCode, 1) << report(run);
    EXPECT_FALSE(run.timedOut);
    EXPECT_TRUE(contains(run.out, "Wichtige Bedingungen:\nSehr geehrter Kunde,")) << report(run);
    EXPECT_TRUE(contains(run.err, "not a terminal")) << report(run);
    EXPECT_FALSE(contains(run.out, "VaroStick Seriennummer:")) << report(run);
    EXPECT_FALSE(contains(run.out, "Status:")) << report(run);
}

// On a terminal, Enter alone does not accept the conditions; "a" ends the program there.
TEST(CliProgram, OnATerminalTheConditionsMustBeAnswered)
{
    auto options = isolated();
    options.stdinTerminal = true;
    options.terminalInput = "\na\n";
    const auto run = Run_Program({cli, "--simulate"}, options);
    EXPECT_EQ(run.exitCode, 1) << report(run);
    EXPECT_EQ(run.err.find("not a terminal"), std::string::npos) << report(run);
    EXPECT_TRUE(contains(run.out, "Please type one of the answers shown.")) << report(run);
    EXPECT_FALSE(contains(run.out, "VaroStick Seriennummer:")) << report(run);
}

// A stick that is found, runs FW-0113, and refuses download mode: the warning is shown,
// "update" at the go-ahead leads to the download-mode question with the library's answer
// below it, where Abbrechen ends without an update and OK goes on with it. (The virtual
// stick's boot loader refuses every packet, so the run that goes on ends at once.)
TEST(CliProgram, DownloadModeQuestionDecidesWhetherTheUpdateRuns)
{
    // The port must open: "Update" holds it before it asks for the switch.
    VirtualStick stick({"--no-pacing", "--reject-all"}, /*downloadMode=*/true);
    ASSERT_TRUE(stick.started()) << stick.error();
    auto options = isolated();
    options.stdinTerminal = true;
    options.terminalInput = "ok\nupdate\na\n";  // conditions, go-ahead, download mode
    const std::vector<std::string> args{cli, "--stick-library", REFUSING_STICK_LIBRARY,
                                        "--port", stick.pty()};
    const auto ended = Run_Program(args, options);
    EXPECT_EQ(ended.exitCode, 1) << report(ended);
    EXPECT_TRUE(contains(ended.out, "VaroStick Seriennummer: #0123456789\n"
                                    "Stick-Firmware:  FW-0113\n"
                                    "neue Firmware:  FW-0112\n"))
        << report(ended);
    EXPECT_TRUE(contains(ended.out, notNewerWarning)) << report(ended);
    EXPECT_TRUE(contains(ended.out, "Fehler: Firmware-Update nicht initialisierbar!"))
        << report(ended);
    EXPECT_TRUE(contains(ended.out, "initSwDownLoad answered")) << report(ended);
    EXPECT_FALSE(contains(ended.out, "Status:")) << report(ended);

    options.terminalInput = "ok\nupdate\nok\n";
    const auto goesOn = Run_Program(args, options);
    EXPECT_EQ(goesOn.exitCode, 1) << report(goesOn);
    EXPECT_TRUE(contains(goesOn.out, "Status: Datentransfer läuft\n")) << report(goesOn);
    EXPECT_TRUE(goesOn.out.ends_with("Status: Fehler\n")) << report(goesOn);
}

// Going on without a stick skips the download-mode switch altogether, as the window does.
TEST(CliProgram, WithoutAStickTheSwitchIntoDownloadModeIsNeverAskedFor)
{
    const std::string marker =
        testing::TempDir() + "varokey-cli-switch-marker-" + std::to_string(getpid());
    std::remove(marker.c_str());
    VirtualStick stick({"--no-pacing", "--reject-all"}, /*downloadMode=*/true);
    ASSERT_TRUE(stick.started()) << stick.error();
    auto options = isolated();
    options.setEnv.push_back("CLI_TEST_SWITCH_MARKER=" + marker);
    const auto run = Run_Program({cli, "--yes", "--stick-library", NO_STICK_LIBRARY, "--port",
                                  stick.pty()},
                                 options);
    EXPECT_EQ(run.exitCode, 1) << report(run);
    EXPECT_TRUE(contains(run.out, noStickText)) << report(run);
    EXPECT_FALSE(contains(run.out, "Firmware-Update nicht initialisierbar")) << report(run);
    EXPECT_TRUE(contains(run.out, "Status: Datentransfer läuft\n")) << report(run);
    EXPECT_TRUE(run.out.ends_with("Status: Fehler\n")) << report(run);
    EXPECT_FALSE(std::filesystem::exists(marker)) << "initSwDownLoad was called";
    std::remove(marker.c_str());
}

}  // namespace
