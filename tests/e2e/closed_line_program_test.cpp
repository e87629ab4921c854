// The terminal front end as a user runs it, when the converter goes away in the middle of
// an update: the virtual stick closes its line after packet 60, and the program must end
// in "Fehler" with exit 1 at once, not after its answer time-outs.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "run_program.h"
#include "sim_child.h"

using namespace std::chrono_literals;

TEST(TerminalFrontEnd, ClosedLineAtPacket60EndsWithExit1WithinTwoSecondsOfTheClose)
{
    // Paced like a real line, so the run is in the middle of its transfer at the close.
    SimChild sim({"--download-mode", "--close-after", "60"});
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;

    ProgramOptions options;
    options.unsetEnv = {"VAROKEY_STICK_LIBRARY", "VAROKEY_SIM_SOCKET", "NO_COLOR"};
    options.timeout = 30s;
    // No stick library: the stick is already in download mode, and --yes goes on.
    const ProgramRun run = Run_Program({VAROKEY_CLI_PATH, "--yes", "--port", sim.PtyPath(),
                                        "--stick-library", "/nonexistent/varokey/libkorva.so"},
                                       options);
    const auto ended = std::filesystem::file_time_type::clock::now();

    EXPECT_EQ(run.exitCode, 1) << run.out << "\n--- stderr\n" << run.err;
    EXPECT_FALSE(run.timedOut);
    EXPECT_NE(run.out.find("Fehler"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("Lost the connection on the serial port " + sim.PtyPath()),
              std::string::npos)
        << run.err;

    // The virtual stick writes its report as it ends, right after closing the line.
    ASSERT_EQ(sim.WaitForExit(5000ms), 0);
    const auto closed = std::filesystem::last_write_time(sim.ReportPath());
    EXPECT_LT(ended - closed, 2s) << "the program ended "
                                  << std::chrono::duration_cast<std::chrono::milliseconds>(ended - closed).count()
                                  << " ms after the line was closed";
    EXPECT_EQ(JsonField(sim.Report(), "packets"), "60");
}
