// An update that is cut off (the program killed at 30 %, in the quiet before the header,
// after the header), and the README's advice followed: plug the stick in again and run
// the update again, going on at "kein VaroStick" when the stick library no longer finds
// the stick. The virtual stick keeps its flash and mode in a state file between its runs,
// as a stick does while unplugged, so the second run meets a stick in its boot loader,
// holding what the first one sent.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "run_program.h"
#include "sim_child.h"

using namespace std::chrono_literals;

namespace {

struct Interruption {
    const char* name;
    std::vector<std::string> faults;  // the virtual stick's, for the first run only
    const char* killWhenSeen;         // in the first run's JSON lines
    std::chrono::milliseconds killDelay;
    bool wholeImageSent;
    bool headerTaken;  // the boot loader had verified the header when the program was cut
};

// The case by its name, in test names and failures.
void PrintTo(const Interruption& cut, std::ostream* out)
{
    *out << cut.name;
}

class InterruptedUpdate : public testing::TestWithParam<Interruption> {};

ProgramOptions programOptions(const SimChild& stick, const std::string& state)
{
    ProgramOptions options;
    options.unsetEnv = {"VAROKEY_STICK_LIBRARY", "NO_COLOR", "LC_ALL", "LC_MESSAGES", "LANGUAGE"};
    options.setEnv = {"VAROKEY_SIM_SOCKET=" + stick.SocketPath(), "XDG_STATE_HOME=" + state,
                      "LANG=C.UTF-8"};
    options.timeout = 25s;
    return options;
}

std::vector<std::string> update(const SimChild& stick)
{
    return {VAROKEY_CLI_PATH, "--yes", "--json", "--verbose", "--port", stick.PtyPath(),
            "--stick-library", VAROKEY_SIM_STICK_LIBRARY};
}

TEST_P(InterruptedUpdate, RunningTheUpdateAgainAsTheReadmeSaysWritesTheVerifiedImage)
{
    const Interruption& cut = GetParam();
    const std::filesystem::path folder =
        std::filesystem::path(testing::TempDir()) / ("varokey-interrupted-" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::string stateFile = (folder / "stick-state").string();

    // The first update, killed where the case says.
    std::vector<std::string> firstArgs{"--no-pacing", "--state", stateFile};
    firstArgs.insert(firstArgs.end(), cut.faults.begin(), cut.faults.end());
    SimChild first(firstArgs);
    std::string error;
    ASSERT_TRUE(first.Start(&error)) << error;
    ProgramOptions killed = programOptions(first, (folder / "home").string());
    killed.killWhenSeen = cut.killWhenSeen;
    killed.killDelay = cut.killDelay;
    const ProgramRun cutOff = Run_Program(update(first), killed);
    ASSERT_TRUE(cutOff.killed) << cutOff.out << "\n--- stderr\n" << cutOff.err;
    EXPECT_EQ(cutOff.out.find("\"type\":\"result\""), std::string::npos) << "it ended before it was cut";

    // Unplugged: what the stick held when the program was killed.
    ASSERT_EQ(first.Stop(), 0);
    const std::string held = first.Report();
    EXPECT_EQ(JsonField(held, "download_mode"), "true") << held;
    EXPECT_EQ(JsonField(held, "booted"), "false") << held;
    EXPECT_NE(JsonField(held, "image_size"), "0") << held;
    EXPECT_EQ(JsonField(held, "header_verified"), cut.headerTaken ? "true" : "false") << held;
    if (!cut.wholeImageSent) {
        EXPECT_LT(std::stoul(JsonField(held, "image_size")), 32000u) << held;
    }

    // Plugged in again, and the update run again as the README says.
    SimChild second({"--no-pacing", "--state", stateFile});
    ASSERT_TRUE(second.Start(&error)) << error;
    const ProgramRun again = Run_Program(update(second), programOptions(second, (folder / "home").string()));
    const std::string shown = again.out + "\n--- stderr\n" + again.err;
    EXPECT_EQ(again.exitCode, 0) << shown;
    EXPECT_NE(again.err.find("Fehler: kein VaroStick am System angeschlossen!"), std::string::npos)
        << "the stick in its boot loader was found by the library: " << shown;
    EXPECT_NE(again.err.find("-> Abbrechen (--yes)"), std::string::npos) << shown;
    EXPECT_NE(again.out.find("\"result\":\"done\""), std::string::npos) << shown;
    EXPECT_NE(again.out.find("\"after\":\"new_firmware\""), std::string::npos) << shown;

    ASSERT_EQ(second.Stop(), 0);
    const std::string written = second.Report();
    EXPECT_EQ(JsonField(written, "header_verified"), "true") << written;
    EXPECT_EQ(JsonField(written, "booted"), "true") << written;
    EXPECT_EQ(JsonField(written, "firmware"), "\" FW-0112\"") << written;
    std::filesystem::remove_all(folder);
}

// The reboot command is packet 123: 121 data blocks, then the header.
INSTANTIATE_TEST_SUITE_P(
    Cuts, InterruptedUpdate,
    testing::Values(
        Interruption{"At30Percent", {}, "\"percent\":30}", 0ms, false, false},
        Interruption{"InTheQuietBeforeTheHeader", {}, "Header Block genereated", 1000ms, true,
                     false},
        Interruption{"AfterTheHeader", {"--silent", "123"}, "send eSystemReboot", 500ms, true,
                     true}),
    [](const testing::TestParamInfo<Interruption>& info) { return info.param.name; });

}  // namespace
