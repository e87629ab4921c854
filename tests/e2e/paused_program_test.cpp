// The terminal front end stopped in the middle of an update, as a suspended laptop, a
// debugger or an overloaded machine stops it (SIGSTOP, then SIGCONT), right after it sent a
// packet: the virtual stick answers meanwhile, at line pace, and the answer waits unread.
// The run must go on and end in the verified image, not wait for ever.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "sim_child.h"
#include "temp_folder.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

int count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

struct PausedRun {
    int exitCode = -1;
    bool paused = false;  // the moment came and the program was stopped
    std::string out;
    Clock::duration took{};
};

// Runs the terminal program against the virtual stick's pty, its output on a terminal of
// ours (so that every line comes as it is printed). Once the output shows `marker` for the
// `nth` time, the program is stopped for `pause` and then let go on.
PausedRun runPaused(const std::string& port, const std::string& marker, int nth,
                    std::chrono::milliseconds pause)
{
    PausedRun run;
    int master = -1;
    const std::string state = (Test_Temp_Folder() / "state").string();
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        ::setenv("NO_COLOR", "1", 1);
        ::unsetenv("VAROKEY_STICK_LIBRARY");
        ::unsetenv("VAROKEY_SIM_SOCKET");
        // No stick library: the virtual stick is already in download mode, and --yes goes on.
        execl(VAROKEY_CLI_PATH, VAROKEY_CLI_PATH, "--yes", "--verbose", "--port", port.c_str(),
              "--stick-library", "/nonexistent/varokey/libkorva.so", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0)
        return run;
    const auto start = Clock::now();
    const auto deadline = start + 60s;
    bool open = true;
    while (open && Clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) {
            open = n < 0 && errno == EINTR;
            continue;
        }
        run.out.append(buffer, static_cast<std::size_t>(n));
        if (!run.paused && count(run.out, marker) >= nth) {
            kill(pid, SIGSTOP);
            run.paused = true;
            std::this_thread::sleep_for(pause);
            kill(pid, SIGCONT);
        }
    }
    if (open)
        kill(pid, SIGKILL);  // the run did not end by itself: that is the failure
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    run.took = Clock::now() - start;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

struct PauseCase {
    const char* name;
    const char* marker;  // a log line of the run
    int nth;             // the how-manieth time it shows
};

class PausedRightAfterASend : public ::testing::TestWithParam<PauseCase> {};

TEST_P(PausedRightAfterASend, EndsInTheVerifiedImage)
{
    const PauseCase& c = GetParam();
    // Paced like a real line: the answer comes while the program stands still.
    SimChild sim({"--download-mode"});
    std::string error;
    ASSERT_TRUE(sim.Start(&error)) << error;

    const PausedRun run = runPaused(sim.PtyPath(), c.marker, c.nth, 4500ms);
    ASSERT_TRUE(run.paused) << run.out;
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.out.find("Datentransfer abgeschlossen"), std::string::npos) << run.out;
    std::printf("paused 4.5 s after %s #%d: the update took %.2f s\n", c.marker, c.nth,
                std::chrono::duration<double>(run.took).count());

    sim.Stop();
    const std::string report = sim.Report();
    EXPECT_EQ(JsonField(report, "header_verified"), "true") << report;
    EXPECT_EQ(JsonField(report, "booted"), "true") << report;
    EXPECT_EQ(JsonField(report, "firmware"), "\" FW-0112\"") << report;
}

INSTANTIATE_TEST_SUITE_P(
    TerminalFrontEnd, PausedRightAfterASend,
    ::testing::Values(
        // "block sent" is logged right after a frame was handed to the port.
        PauseCase{"Block40", "block sent", 40},
        // The header's frame: the 122nd send of a clean run.
        PauseCase{"Header", "block sent", 122},
        // The reboot: a boot loader that took it restarts and answers no resend.
        PauseCase{"Reboot", "block sent", 123}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
