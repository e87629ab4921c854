// The terminal front end with stick libraries that crash or hang, a Ctrl+C while the
// stick is switched into download mode, and a second instance on a port that is in use.
// The libraries are real shared libraries (tests/stick_library/fake_stick_library.c);
// they count their calls in the file FAKE_STICK_CALLS names.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli_test_support.h"

namespace {

using namespace std::chrono_literals;

long countOf(const std::string& text, char c)
{
    return std::count(text.begin(), text.end(), c);
}

// --info with a library whose query crashes: "kein VaroStick" and the crash named, exit 1.
TEST(CliStickLibrary, InfoWithACrashingLibraryNamesTheCrashAndExitsOne)
{
    struct Case {
        const char* name;
        const char* library;
        const char* signal;
    };
    const Case cases[] = {
        {"SIGSEGV", FAKE_STICK_SEGV_GET, "(signal 11,"},
        {"abort", FAKE_STICK_ABORT_GET, "(signal 6,"},
        {"70000 bytes into the record", FAKE_STICK_OVERRUN_GET, "(signal 11,"},
        {"before the record", FAKE_STICK_UNDERRUN_GET, "(signal 11,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = Run_Program({cli, "--info", "--stick-library", c.library}, isolated());
        EXPECT_EQ(run.exitCode, 1) << report(run);
        EXPECT_TRUE(contains(run.err, std::string("the stick library crashed ") + c.signal) ||
                    contains(run.err, std::string("The stick library crashed ") + c.signal))
            << report(run);
        EXPECT_TRUE(contains(run.err, c.library)) << report(run);
        EXPECT_TRUE(contains(run.err, noStickText)) << report(run);
    }
}

// --info with a library whose query throws: the query's failure, exit 1, not the C++
// runtime's end of the program; the exception's text is named with its control
// characters made harmless, so that it cannot clear the terminal or fake a line.
TEST(CliStickLibrary, InfoWithAThrowingLibraryNamesTheExceptionHarmlessAndExitsOne)
{
    const auto run = Run_Program({cli, "--info", "--stick-library", FAKE_STICK_THROW_GET}, isolated());
    EXPECT_EQ(run.exitCode, 1) << report(run);
    EXPECT_TRUE(contains(run.err, "threw an exception in getSerialNumber")) << report(run);
    EXPECT_TRUE(contains(run.err, "\"Zugriff?[2J?verweigert\"")) << report(run);
    EXPECT_FALSE(contains(run.err, "\x1b") || contains(run.out, "\x1b")) << report(run);
    EXPECT_TRUE(contains(run.err, noStickText)) << report(run);
}

// Ctrl+C while the library's query hangs ends the program within a second or two.
TEST(CliStickLibrary, CtrlCEndsAHangingQuery)
{
    auto options = isolated();
    options.stdinTerminal = true;
    options.typeText = "\x03";
    options.typeDelay = 700ms;
    options.timeout = 20s;
    const auto run = Run_Program({cli, "--info", "--stick-library", FAKE_STICK_HANG_GET}, options);
    EXPECT_EQ(run.exitCode, 130) << report(run);
    EXPECT_FALSE(run.timedOut) << report(run);
    EXPECT_LT(run.elapsed, 700ms + 2s) << report(run);
    EXPECT_TRUE(contains(run.err, "getSerialNumber")) << report(run);
    EXPECT_TRUE(contains(run.err, "stopped")) << report(run);
}

// Ctrl+C while the stick is being switched into download mode: the run never starts, the
// virtual stick receives no frame, and the program exits 130.
TEST(CliStickLibrary, CtrlCDuringTheSwitchSendsNothing)
{
    const std::string folder = Fresh_Folder("slow-switch");
    const std::string reportFile = folder + "/report.json";
    const std::string calls = folder + "/calls";
    VirtualStick stick({"--no-pacing", "--download-mode", "--report", reportFile});
    ASSERT_TRUE(stick.started()) << stick.error();
    auto options = isolated();
    options.setEnv.push_back("FAKE_STICK_CALLS=" + calls);
    options.setEnv.push_back("FAKE_STICK_INIT_MS=5000");
    options.stdinTerminal = true;
    options.typeWhenSeen = "\nPort: ";
    options.typeText = "\x03";
    options.typeDelay = 500ms;
    const auto run = Run_Program(
        {cli, "--port", stick.pty(), "--stick-library", FAKE_STICK_SLOW_INIT, "--yes"}, options);
    stick.stop();
    EXPECT_EQ(run.exitCode, 130) << report(run);
    EXPECT_LT(run.elapsed, 4s) << report(run);
    EXPECT_EQ(countOf(Read_File(calls), 'i'), 1) << report(run);
    EXPECT_TRUE(contains(run.out, "Status: Fehler\n")) << report(run);
    EXPECT_FALSE(contains(run.out, "Datentransfer läuft")) << report(run);
    const std::string json = Read_File(reportFile);
    EXPECT_TRUE(contains(json, "\"packets\": 0,")) << json;
}

// While one instance updates the virtual stick, a second one on the same port fails at the
// port, which it checks before its first question, and names the first as its holder: it
// never reads the stick nor switches it, and the first one's update succeeds.
TEST(CliStickLibrary, SecondInstanceOnAPortInUseNeverSwitchesTheStick)
{
    const std::string folder = Fresh_Folder("two-instances");
    const std::string firstCalls = folder + "/first";
    const std::string secondCalls = folder + "/second";
    VirtualStick stick({"--no-pacing", "--download-mode"});
    ASSERT_TRUE(stick.started()) << stick.error();

    auto firstOptions = isolated();
    firstOptions.setEnv.push_back("FAKE_STICK_CALLS=" + firstCalls);
    firstOptions.setEnv.push_back("FAKE_STICK_INIT_MS=1500");
    ProgramRun first;
    std::thread firstRun([&] {
        first = Run_Program(
            {cli, "--port", stick.pty(), "--stick-library", FAKE_STICK_SLOW_INIT, "--yes"},
            firstOptions);
    });
    // The first instance holds the port once it is in its switch into download mode.
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (countOf(Read_File(firstCalls), 'i') == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(countOf(Read_File(firstCalls), 'i'), 1);

    auto secondOptions = isolated();
    secondOptions.setEnv.push_back("FAKE_STICK_CALLS=" + secondCalls);
    const auto second = Run_Program(
        {cli, "--port", stick.pty(), "--stick-library", FAKE_STICK_FULL, "--yes"}, secondOptions);
    firstRun.join();

    EXPECT_EQ(second.exitCode, 1) << report(second);
    EXPECT_EQ(countOf(Read_File(secondCalls), 'g'), 0) << report(second);
    EXPECT_EQ(countOf(Read_File(secondCalls), 'i'), 0) << report(second);
    EXPECT_TRUE(contains(second.err, stick.pty())) << report(second);
    // The holder is named, the first instance of this very program.
    EXPECT_TRUE(contains(second.err, "It is held by varokeyupdate-cli (pid ")) << report(second);
    EXPECT_FALSE(contains(second.out, "Datentransfer läuft")) << report(second);

    // The test's library reports the old firmware also after the update: the update itself
    // succeeded, and the re-read says the stick reports other firmware (exit 3).
    EXPECT_EQ(first.exitCode, 3) << report(first);
    EXPECT_TRUE(contains(first.out, "Status: Datentransfer abgeschlossen\n")) << report(first);
}

}  // namespace
