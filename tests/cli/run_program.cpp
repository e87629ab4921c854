/*
 * Runs a program in a child process and collects its output, exit status and running time. The
 * child gets a filtered copy of the environment, pipes or a pseudo-terminal for its output, and
 * /dev/null or a second pseudo-terminal as standard input. One poll loop then reads both outputs,
 * types into the terminal, and kills the child on a seen text or at the deadline. The loop ends
 * when both outputs have closed, and the child is reaped after it.
 */
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "../support/temp_folder.h"

extern char** environ;

namespace {

std::vector<std::string> childEnvironment(const ProgramOptions& options)
{
    // Compares whole names up to the equals sign, so a setting "LANG=C.UTF-8" replaces LANG but
    // leaves LANGUAGE alone. An entry without an equals sign is taken as a name.
    auto overridden = [&](const std::string& entry) {
        const std::string name = entry.substr(0, entry.find('='));
        for (const auto& unset : options.unsetEnv) {
            if (unset == name)
                return true;
        }
        for (const auto& set : options.setEnv) {
            if (set.substr(0, set.find('=')) == name)
                return true;
        }
        return false;
    };
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        if (!overridden(*entry))
            env.emplace_back(*entry);
    }
    // Appended after the filtering, so a name that is both unset and set ends up with the set
    // value.
    env.insert(env.end(), options.setEnv.begin(), options.setEnv.end());
    // A program under test never writes the history of whoever runs the tests: without a
    // state folder of the test's own, it gets one in the test program's temporary folder.
    if (!overridden("XDG_STATE_HOME="))
        env.push_back("XDG_STATE_HOME=" + (Test_Temp_Folder() / "state").string());
    return env;
}

// The pointers lead into the strings themselves: the vector must outlive the result and stay
// unchanged. execve needs the closing null pointer to find the end.
std::vector<char*> pointers(std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (auto& s : strings)
        result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

// Does a single read that may block, so it is called only once poll has reported the descriptor.
// Zero is a pipe's end; a pseudo-terminal master on Linux fails with EIO instead once its last
// slave is closed, and that counts as the end too.
void drainInto(int fd, std::string* text, bool* open)
{
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0)
        text->append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        *open = false;
}

// A pseudo-terminal `columns` wide for standard output: its master to read, its slave to
// write, as a pipe's two ends. Line ends come through as they are written (no "\r" added).
bool openOutputTerminal(int columns, int ends[2])
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return false;
    const int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0)
        return false;
    termios settings{};
    tcgetattr(slave, &settings);
    settings.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    tcsetattr(slave, TCSANOW, &settings);
    winsize size{};
    size.ws_row = 50;
    size.ws_col = static_cast<unsigned short>(columns);
    ioctl(slave, TIOCSWINSZ, &size);
    ends[0] = master;
    ends[1] = slave;
    return true;
}

}  // namespace

// The first argument is the program's path, taken as it is without a search in PATH. When the
// setup or the fork fails, the run comes back with its default values.
ProgramRun Run_Program(const std::vector<std::string>& args, const ProgramOptions& options)
{
    ProgramRun run;
    int outPipe[2];
    int errPipe[2];
    const bool outOnTerminal = options.outputTerminalColumns > 0;
    if ((outOnTerminal ? !openOutputTerminal(options.outputTerminalColumns, outPipe)
                       : pipe2(outPipe, O_CLOEXEC) != 0) ||
        pipe2(errPipe, O_CLOEXEC) != 0)
        return run;

    int terminalMaster = -1;
    std::string terminalSlave = "/dev/null";
    if (options.stdinTerminal) {
        terminalMaster = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (terminalMaster < 0 || grantpt(terminalMaster) != 0 || unlockpt(terminalMaster) != 0)
            return run;
        terminalSlave = ptsname(terminalMaster);
    }

    // Arguments and environment are built before the fork, which leaves the child only plain
    // system calls to make before execve.
    std::vector<std::string> argStrings = args;
    std::vector<std::string> envStrings = childEnvironment(options);
    auto argv = pointers(argStrings);
    auto envp = pointers(envStrings);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // A session of its own, so that a pseudo-terminal on stdin is its controlling
        // terminal, as in a login shell.
        setsid();
        // Without O_NOCTTY, and only after setsid, this open makes the terminal the child's
        // controlling one.
        const int in = open(terminalSlave.c_str(), O_RDWR);
        dup2(in, STDIN_FILENO);
        // The copies made by dup2 lack the close-on-exec flag, so they survive execve while the
        // original descriptors close.
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        execve(argv[0], argv.data(), envp.data());
        // _exit skips the exit handlers and stream buffers inherited from the test program; 127
        // tells that execve failed.
        _exit(127);
    }
    // The parent must give up its own write ends, or the outputs would never report their end and
    // each run would last until the timeout.
    close(outPipe[1]);
    close(errPipe[1]);
    if (pid < 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        if (terminalMaster >= 0)
            close(terminalMaster);
        return run;
    }

    // Sent at once, this input waits in the terminal until the program reads it, unlike typeText,
    // which waits for a text and a delay.
    if (terminalMaster >= 0 && !options.terminalInput.empty()) {
        const ssize_t written =
            write(terminalMaster, options.terminalInput.data(), options.terminalInput.size());
        (void)written;
    }

    bool outOpen = true;
    bool errOpen = true;
    std::string echo;
    bool terminalOpen = terminalMaster >= 0;
    bool typed = false;
    std::optional<std::chrono::steady_clock::time_point> seenAt;
    std::optional<std::chrono::steady_clock::time_point> killAt;
    const auto deadline = start + options.timeout;
    while (outOpen || errOpen) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            run.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        // poll ignores a descriptor of -1, so a closed stream does not wake the loop again and
        // again.
        pollfd fds[3] = {{outOpen ? outPipe[0] : -1, POLLIN, 0},
                         {errOpen ? errPipe[0] : -1, POLLIN, 0},
                         {terminalOpen ? terminalMaster : -1, POLLIN, 0}};
        // Waits 20 ms at most, so the typing and killing times are checked even while the program
        // is silent; with 7 ms left it waits only 7.
        if (poll(fds, 3, static_cast<int>(std::min<long>(left.count(), 20))) < 0 &&
            errno != EINTR)
            break;
        if (fds[0].revents)
            drainInto(outPipe[0], &run.out, &outOpen);
        // Searches all output so far, so a text split over two reads is still found. An empty
        // typeWhenSeen starts the delay on the first pass.
        if (!typed && terminalMaster >= 0 && !options.typeText.empty() && !seenAt &&
            (options.typeWhenSeen.empty() ||
             run.out.find(options.typeWhenSeen) != std::string::npos))
            seenAt = std::chrono::steady_clock::now();
        if (!typed && seenAt && std::chrono::steady_clock::now() >= *seenAt + options.typeDelay) {
            typed = true;
            const ssize_t written =
                write(terminalMaster, options.typeText.data(), options.typeText.size());
            (void)written;
        }
        if (!killAt && !options.killWhenSeen.empty() &&
            run.out.find(options.killWhenSeen) != std::string::npos)
            killAt = std::chrono::steady_clock::now() + options.killDelay;
        // The loop goes on after this kill and reads what is left until the outputs close, whereas
        // the timeout above leaves it at once.
        if (!run.killed && killAt && std::chrono::steady_clock::now() >= *killAt) {
            run.killed = true;
            kill(pid, SIGKILL);
        }
        if (fds[1].revents)
            drainInto(errPipe[0], &run.err, &errOpen);
        if (fds[2].revents) {
            // The terminal's echo of what we typed; read so that it never fills up.
            drainInto(terminalMaster, &echo, &terminalOpen);
        }
    }

    int status = 0;
    waitpid(pid, &status, 0);
    run.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    // A program ended by a signal has no exit status, so exitCode keeps its default after a kill.
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    close(outPipe[0]);
    close(errPipe[0]);
    if (terminalMaster >= 0)
        close(terminalMaster);
    return run;
}
