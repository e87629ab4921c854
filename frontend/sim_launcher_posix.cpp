#include "sim_launcher.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef VAROKEY_PRIVATE_LIBDIR
#error "VAROKEY_PRIVATE_LIBDIR (the private library folder, relative to the prefix) must be defined"
#endif

extern char** environ;

namespace {

using namespace std::chrono_literals;

// The virtual stick writes its path file only once the pty and the control socket are
// ready; starting takes milliseconds, so this bound only matters when something is wrong.
constexpr auto readyTimeout = 10s;
// After SIGTERM it removes its socket and exits; a child that ignores it is killed.
constexpr auto stopTimeout = 3s;
constexpr auto pollInterval = 5ms;

const char* const socketEnvironment = "VAROKEY_SIM_SOCKET";

std::string errnoText(int error)
{
    return std::strerror(error);
}

std::filesystem::path ownDirectory()
{
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return exe.parent_path();
}

std::string describeExit(int status)
{
    if (WIFEXITED(status))
        return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("was ended by signal ") + strsignal(WTERMSIG(status));
    return "stopped";
}

// Removes the private folder and what the virtual stick left in it (socket, path file).
void removeWorkDir(const std::string& dir)
{
    if (dir.empty())
        return;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

bool readFirstLine(const std::string& file, std::string* line)
{
    std::ifstream in(file);
    if (!in)
        return false;
    std::getline(in, *line);
    return !line->empty();
}

}  // namespace

SimulatorProcess::~SimulatorProcess()
{
    Stop();
}

bool SimulatorProcess::Start(const SimulatorLaunch& launch, std::string* error)
{
    auto fail = [&](const std::string& message) {
        if (error)
            *error = message;
        Stop();
        return false;
    };
    Stop();

    const std::string program = Find_SimulatorExecutable();
    if (program.empty() || access(program.c_str(), X_OK) != 0) {
        return fail("the virtual stick program " +
                    (program.empty() ? std::string("varokey-stick-sim") : program) +
                    " cannot be run (" + errnoText(errno) +
                    "); it is installed next to this program");
    }

    // A private folder (mode 0700) for the control socket and the path file, so that no
    // other user can take the socket's name or read the path before we do.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/varokey-sim-XXXXXX";
    if (!mkdtemp(pattern.data()))
        return fail("cannot create a private folder for the virtual stick in " +
                    std::filesystem::path(pattern).parent_path().string() + ": " +
                    errnoText(errno));
    workDir_ = pattern;
    const std::string socketPath = workDir_ + "/stick.sock";
    const std::string pathFile = workDir_ + "/pty-path";

    std::vector<std::string> args{program, "--socket", socketPath, "--path-file", pathFile};
    if (launch.downloadMode)
        args.push_back("--download-mode");
    args.insert(args.end(), launch.extraArgs.begin(), launch.extraArgs.end());
    std::vector<char*> argv;
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    // The child's own banner (pty path, how to connect) is for people who start it by
    // hand; here it would only mix into our output. Its errors still reach stderr.
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0)
        return fail(std::string("cannot open /dev/null: ") + errnoText(errno));
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec. The virtual stick must not
        // outlive the front end that started it, however that front end ends.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(127);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        execve(program.c_str(), argv.data(), environ);
        _exit(127);
    }
    const int forkError = errno;
    close(devNull);
    if (pid < 0)
        return fail("cannot start " + program + ": " + errnoText(forkError));
    pid_ = pid;

    const auto deadline = std::chrono::steady_clock::now() + readyTimeout;
    std::string pty;
    while (!readFirstLine(pathFile, &pty)) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return fail(program + " " + describeExit(status) + " before its port was ready");
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return fail(program + " did not report its port within " +
                        std::to_string(std::chrono::seconds(readyTimeout).count()) + " s");
        std::this_thread::sleep_for(pollInterval);
    }
    ptyPath_ = pty;
    socketPath_ = socketPath;
    // The virtual stick's library, loaded into this process, finds the socket here.
    setenv(socketEnvironment, socketPath_.c_str(), 1);
    return true;
}

void SimulatorProcess::Stop()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + stopTimeout;
        bool reaped = false;
        while (!reaped && std::chrono::steady_clock::now() < deadline) {
            const pid_t done = waitpid(pid_, nullptr, WNOHANG);
            reaped = done == pid_ || (done < 0 && errno == ECHILD);
            if (!reaped)
                std::this_thread::sleep_for(pollInterval);
        }
        if (!reaped) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }
    if (!socketPath_.empty()) {
        const char* current = std::getenv(socketEnvironment);
        if (current && socketPath_ == current)
            unsetenv(socketEnvironment);
    }
    removeWorkDir(workDir_);
    workDir_.clear();
    ptyPath_.clear();
    socketPath_.clear();
}

std::string Find_SimulatorExecutable()
{
    const auto dir = ownDirectory();
    if (dir.empty())
        return {};
    return (dir / "varokey-stick-sim").string();
}

std::string Find_SimulatorStickLibrary()
{
    const auto dir = ownDirectory();
    if (dir.empty())
        return {};
    return (dir.parent_path() / VAROKEY_PRIVATE_LIBDIR / "libvarokey-sim-stick.so").string();
}
