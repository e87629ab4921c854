// The stick library's helper on Linux: varokey-stick-host in the private library folder,
// started with posix_spawn over a socket pair, watched through a pidfd (or waitpid where
// the kernel has none), and ended with SIGKILL.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include "i18n/fill_message.h"
#include "i18n/translate.h"
#include "stick_host_process.h"
#include "stick_library.h"

extern char** environ;

namespace StickHostProcess {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* HostProgram = "varokey-stick-host";
// A helper whose pipe has closed has ended or is about to; one that is still there after
// this is ended.
constexpr auto ReapLimit = std::chrono::milliseconds(2000);
// A helper asked to end by closing its pipe (the library unloads) gets this long.
constexpr auto CloseLimit = std::chrono::milliseconds(500);

struct Helper {
    pid_t pid = -1;
    int fd = -1;
    int printed = -1;     // the library's standard output and error
    int pidfd = -1;       // readable once the helper has ended; -1 where the kernel has none
    bool reaped = false;  // waitpid already took its status
    int status = 0;
};

Helper helper;

// Through the system call rather than glibc's wrapper: Debian 12's <sys/pidfd.h> before
// 2.36-9+deb12u15 declares it without C linkage, so C++ cannot link against it. -1 where
// the kernel has none (before 5.3); the kernel sets close-on-exec on a pidfd itself.
int Open_Pidfd(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Waits for the helper to end, at most `limit`, and kills it if it is still there.
bool reap(Clock::duration limit)
{
    if (helper.reaped)
        return true;
    const auto end = Clock::now() + limit;
    for (;;) {
        const pid_t done = waitpid(helper.pid, &helper.status, WNOHANG);
        if (done == helper.pid)
            return helper.reaped = true;
        if (done < 0 && errno != EINTR)
            return false;
        if (Clock::now() >= end) {
            kill(helper.pid, SIGKILL);
            while (waitpid(helper.pid, &helper.status, 0) < 0) {
                if (errno != EINTR)
                    return false;
            }
            return helper.reaped = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool helperEnded(const pollfd& pidWatch)
{
    if (helper.pidfd >= 0)
        return (pidWatch.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    const pid_t done = waitpid(helper.pid, &helper.status, WNOHANG);
    if (done == helper.pid)
        helper.reaped = true;
    return helper.reaped;
}

// What the library printed so far, without waiting.
void takePrinted(std::string& printed)
{
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(helper.printed, chunk, sizeof chunk);
        if (n > 0)
            printed.append(chunk, static_cast<std::size_t>(n));
        else if (!(n < 0 && errno == EINTR))
            return;
    }
}

// Whatever the helper wrote before it ended, without waiting for a pipe that a process
// the library started may still hold.
void drain(std::string& into, std::string& printed)
{
    takePrinted(printed);
    char chunk[4096];
    for (;;) {
        const ssize_t n = recv(helper.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0)
            into.append(chunk, static_cast<std::size_t>(n));
        else if (!(n < 0 && errno == EINTR))
            return;
    }
}

}  // namespace

const char* Default_LibraryName()
{
    return "libkorva.so";
}

const char* Loader_Name()
{
    return "dlopen";
}

LibraryChoice Choose_Library(const std::string& name, const std::string& source)
{
    // A bare name (no slash) goes to the system's library search, which does not look in
    // the current directory; a name with a slash is the user's own path and is used as
    // given (the helper runs in the program's current directory). No bare name is ever
    // turned into ./name.
    LibraryChoice choice;
    choice.name = name;
    choice.tried = name.find('/') == std::string::npos
        ? Fill_Message(Tr("\"%1\" (%2, looked for through the system's library search, not in "
                          "the current directory)"),
                       {name, source})
        : Fill_Message(Tr("\"%1\" (%2)"), {name, source});
    choice.host = Find_StickHost();
    return choice;
}

const char* HowToFix_Library()
{
    return N_("Install the stick maker's library, or name it with --stick-library PATH or the "
              "environment variable VAROKEY_STICK_LIBRARY.");
}

const char* HowToFix_Host()
{
    return N_("It belongs beside the virtual stick's library; reinstalling varokeyupdate-cli "
              "puts it back.");
}

bool Start(const std::string& host, std::string* why)
{
    if (host.empty() || access(host.c_str(), X_OK) != 0) {
        *why = Fill_Message(Tr("The stick library's helper program %1 cannot be run: %2."),
                            {host.empty() ? HostProgram : host,
                             host.empty() ? "/proc/self/exe" : std::strerror(errno)});
        return false;
    }
    int ends[2];
    int printed[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        *why = Fill_Message(Tr("The stick library's helper program %1 could not be started: %2."),
                            {host, std::strerror(errno)});
        return false;
    }
    if (pipe2(printed, O_CLOEXEC | O_NONBLOCK) != 0) {
        *why = Fill_Message(Tr("The stick library's helper program %1 could not be started: %2."),
                            {host, std::strerror(errno)});
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    // What the library prints is read here and passed on in measure; a pipe the program
    // does not read fast enough loses the rest rather than holding the library up.
    posix_spawn_file_actions_adddup2(&actions, printed[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, printed[1], STDERR_FILENO);
    // The library gets none of the program's other descriptors: an inherited port would
    // stay locked for as long as the helper lives.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGTERM, SIGHUP, SIGCHLD})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::string parent = std::to_string(getpid());
    std::string programArgument = host;
    char* argv[] = {programArgument.data(), parent.data(), nullptr};
    pid_t pid = -1;
    const int error = posix_spawn(&pid, host.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(ends[1]);
    close(printed[1]);
    if (error != 0) {
        close(ends[0]);
        close(printed[0]);
        *why = Fill_Message(Tr("The stick library's helper program %1 could not be started: %2."),
                            {host, std::strerror(error)});
        return false;
    }
    helper = Helper{};
    helper.pid = pid;
    helper.fd = ends[0];
    helper.printed = printed[0];
    // The helper itself is watched, not only its pipe: a process the library forked keeps
    // the pipe open after the helper has crashed.
    helper.pidfd = Open_Pidfd(pid);
    return true;
}

bool Running()
{
    return helper.pid > 0;
}

bool Send(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(helper.fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

Received Receive(std::string& into, std::string& printed, int sliceMs)
{
    // The printed pipe last, so that the pidfd's place does not depend on it; once the
    // library's processes have all closed it, it is no longer watched.
    pollfd watch[3] = {{helper.fd, POLLIN, 0}, {helper.pidfd, POLLIN, 0}, {helper.printed, POLLIN, 0}};
    nfds_t count = 1;
    if (helper.pidfd >= 0)
        count = 2;
    if (helper.printed >= 0)
        watch[count++] = watch[2];
    const int ready = poll(watch, count, sliceMs);
    if (ready < 0)
        return errno == EINTR ? Received::Nothing : Received::Ended;
    const pollfd& printedWatch = watch[count - 1];
    if (helper.printed >= 0 && printedWatch.fd == helper.printed && printedWatch.revents != 0) {
        if (printedWatch.revents & POLLIN) {
            takePrinted(printed);
        } else {
            close(helper.printed);
            helper.printed = -1;
        }
    }
    if (watch[0].revents & (POLLIN | POLLHUP | POLLERR)) {
        char chunk[4096];
        const ssize_t n = recv(helper.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            into.append(chunk, static_cast<std::size_t>(n));
            return Received::Bytes;
        }
        if (n == 0 || !(errno == EINTR || errno == EAGAIN))
            return Received::Ended;
    }
    if (helperEnded(watch[1])) {
        drain(into, printed);
        return Received::Ended;
    }
    return Received::Nothing;
}

Ending End(bool now)
{
    Ending ending;
    if (helper.pid > 0) {
        if (now && !helper.reaped)
            kill(helper.pid, SIGKILL);
        if (helper.fd >= 0)
            close(helper.fd);
        helper.fd = -1;
        ending.known = reap(now ? ReapLimit : CloseLimit);
    }
    if (ending.known) {
        if (WIFSIGNALED(helper.status)) {
            const int signal = WTERMSIG(helper.status);
            const char* name = strsignal(signal);
            ending.crashed = true;
            ending.crash = Fill_Message(Tr("signal %1, %2"),
                                        {std::to_string(signal), name ? name : ""});
        } else if (WIFEXITED(helper.status)) {
            ending.exitStatus = WEXITSTATUS(helper.status);
        }
    }
    if (helper.fd >= 0)
        close(helper.fd);
    if (helper.pidfd >= 0)
        close(helper.pidfd);
    if (helper.printed >= 0)
        close(helper.printed);
    helper = Helper{};
    return ending;
}

}  // namespace StickHostProcess

std::string Find_StickHost()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return (exe.parent_path().parent_path() / VAROKEY_PRIVATE_LIBDIR / "varokey-stick-host")
        .string();
}
