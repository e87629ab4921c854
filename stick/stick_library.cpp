#include "stick_library.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "host/stick_host_protocol.h"
#include "report/diagnostics.h"
#include "serial/ftdi_messages.h"
#include "i18n/translate.h"
#include "transfer/run_failure.h"

extern char** environ;

char StickInfo[StickInfoSize] = {};

namespace {

using namespace StickHost;
using Clock = std::chrono::steady_clock;

constexpr const char* DefaultLibraryName = "libkorva.so";
constexpr const char* LibraryEnvironmentVariable = "VAROKEY_STICK_LIBRARY";
constexpr const char* HostProgram = "varokey-stick-host";
constexpr const char* HowToFix =
    N_("Install the stick maker's library, or name it with --stick-library PATH or the "
       "environment variable VAROKEY_STICK_LIBRARY.");
constexpr const char* ReinstallHint =
    N_("It belongs beside the virtual stick's library; reinstalling varokeyupdate-cli puts it "
       "back.");

// How often a waiting call looks at a stop request and lets the window paint.
constexpr int WaitSliceMs = 20;
// A host whose pipe has closed has ended or is about to; one that is still there after
// this is ended.
constexpr auto ReapLimit = std::chrono::milliseconds(2000);
// A host asked to end by closing its pipe (the library unloads) gets this long.
constexpr auto CloseLimit = std::chrono::milliseconds(500);

struct Host {
    pid_t pid = -1;
    int fd = -1;
    std::string received;
};

Host host;
// Bumped whenever the host is ended, so that a call waiting while the window's events
// run notices when one of them unloaded the library under it.
unsigned hostGeneration = 0;

bool loaded = false;
std::string libraryName;   // as handed to the loader
std::string libraryTried;  // the name and where it came from, for messages
std::string lastFailure;
std::function<void()> whileWaiting;

enum class Outcome { Answered, Failed };

std::string describeSignal(int signal)
{
    const char* name = strsignal(signal);
    return name ? name : "";
}

void setDiagnostic(std::string* diagnostic, const std::string& text)
{
    if (diagnostic)
        *diagnostic = text;
}

// Waits for the host to end, at most `limit`, and ends it if it is still there. Returns
// the wait status, or -1 when there was no host.
int reap(pid_t pid, Clock::duration limit, int* status)
{
    const auto end = Clock::now() + limit;
    for (;;) {
        const pid_t done = waitpid(pid, status, WNOHANG);
        if (done == pid)
            return 0;
        if (done < 0 && errno != EINTR)
            return -1;
        if (Clock::now() >= end) {
            kill(pid, SIGKILL);
            while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
            }
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Ends the host: at once (a hang, a stop, a protocol fault) or by closing its pipe, which
// lets the library end in order. Returns the host's wait status where it had one.
int endHost(bool killNow, int* statusOut = nullptr)
{
    int status = 0;
    bool reaped = false;
    if (host.pid > 0) {
        if (killNow)
            kill(host.pid, SIGKILL);
        if (host.fd >= 0) {
            close(host.fd);
            host.fd = -1;
        }
        reaped = reap(host.pid, killNow ? ReapLimit : CloseLimit, &status) == 0;
    }
    if (host.fd >= 0)
        close(host.fd);
    host = Host{};
    ++hostGeneration;
    if (statusOut)
        *statusOut = reaped ? status : -1;
    return reaped ? status : -1;
}

bool startHost(std::string* why)
{
    const std::string program = Find_StickHost();
    if (program.empty() || access(program.c_str(), X_OK) != 0) {
        *why = FtdiMessage(Tr("The stick library's helper program %1 cannot be run: %2."),
                           {program.empty() ? HostProgram : program,
                            program.empty() ? "/proc/self/exe" : std::strerror(errno)}) +
               " " + Tr(ReinstallHint);
        return false;
    }
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        *why = FtdiMessage(Tr("The stick library's helper program %1 could not be started: "
                              "%2."),
                           {program, std::strerror(errno)});
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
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
    std::string programArgument = program;
    char* argv[] = {programArgument.data(), parent.data(), nullptr};
    pid_t pid = -1;
    const int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(ends[1]);
    if (error != 0) {
        close(ends[0]);
        *why = FtdiMessage(Tr("The stick library's helper program %1 could not be started: "
                              "%2."),
                           {program, std::strerror(error)});
        return false;
    }
    host.pid = pid;
    host.fd = ends[0];
    host.received.clear();
    return true;
}

bool sendAll(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = send(host.fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string protocolFault(const char* call)
{
    return FtdiMessage(Tr("The stick library's helper program answered %1 with something that "
                          "is no answer to it and was ended."),
                       {call});
}

// The host ended while a call was in it: the library crashed or ended the process.
std::string describeEnd(int status, const char* call)
{
    if (status >= 0 && WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        return FtdiMessage(Tr("The stick library crashed (signal %1, %2) in %3, so the call "
                              "failed; the program goes on. The library: %4. Unplug the "
                              "VARO-Adapter, plug it in again and try once more; if it crashes "
                              "again, the stick maker's library does not work on this system."),
                           {std::to_string(signal), describeSignal(signal), call, libraryTried});
    }
    const int code = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return FtdiMessage(Tr("The stick library ended its helper program (exit status %1) in %2, "
                          "so the call failed; the program goes on. The library: %3."),
                       {std::to_string(code), call, libraryTried});
}

// Sends one request and waits for its answer. A stop request ends the wait at once and
// the host with it; so does a host that answers out of turn.
Outcome exchange(Kind request, const std::string& payload, Kind expected, const char* call,
                 Frame* answer)
{
    if (Run_StopRequested()) {
        lastFailure = FtdiMessage(Tr("The call %1 of the stick library was not made: the program "
                                     "was asked to stop."),
                                  {call});
        return Outcome::Failed;
    }
    const unsigned generation = hostGeneration;
    if (!sendAll(Encode(request, payload))) {
        lastFailure = describeEnd(endHost(false), call);
        return Outcome::Failed;
    }
    for (;;) {
        if (Run_StopRequested()) {
            endHost(true);
            lastFailure = FtdiMessage(Tr("The call %1 of the stick library was stopped; its "
                                         "helper program was ended."),
                                      {call});
            return Outcome::Failed;
        }
        pollfd watch{host.fd, POLLIN, 0};
        const int ready = poll(&watch, 1, WaitSliceMs);
        if (ready > 0) {
            char chunk[4096];
            const ssize_t n = recv(host.fd, chunk, sizeof chunk, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0) {
                int status = -1;
                endHost(false, &status);
                lastFailure = describeEnd(status, call);
                return Outcome::Failed;
            }
            host.received.append(chunk, static_cast<std::size_t>(n));
            bool malformed = false;
            if (auto frame = Take_Frame(host.received, &malformed)) {
                if (frame->kind == expected || frame->kind == Kind::ExceptionAnswer) {
                    *answer = std::move(*frame);
                    return Outcome::Answered;
                }
                malformed = true;
            }
            if (malformed) {
                endHost(true);
                lastFailure = protocolFault(call);
                return Outcome::Failed;
            }
        }
        if (whileWaiting) {
            whileWaiting();
            if (generation != hostGeneration) {
                lastFailure = FtdiMessage(Tr("The call %1 of the stick library was stopped; its "
                                             "helper program was ended."),
                                          {call});
                return Outcome::Failed;
            }
        }
    }
}

// Starts a host and has it load the library; the diagnostic says why not.
bool startAndLoad(std::string* diagnostic)
{
    std::string why;
    if (!startHost(&why)) {
        setDiagnostic(diagnostic, why);
        return false;
    }
    Frame answer;
    if (exchange(Kind::LoadRequest, Encode_U32(ProtocolVersion) + libraryName,
                 Kind::LoadAnswer, "dlopen", &answer) != Outcome::Answered) {
        setDiagnostic(diagnostic,
                      FtdiMessage(Tr("The stick library could not be loaded, so no stick can be "
                                     "found. Tried %1: %2."),
                                  {libraryTried, lastFailure}));
        endHost(true);
        return false;
    }
    if (answer.kind != Kind::LoadAnswer || answer.payload.empty()) {
        endHost(true);
        setDiagnostic(diagnostic, Tr("The stick library's helper program gave no answer to "
                                     "loading the library."));
        return false;
    }
    const auto status = static_cast<LoadStatus>(answer.payload[0]);
    std::string reason = answer.payload.substr(1);
    if (status == LoadStatus::Loaded)
        return true;
    endHost(true);
    switch (status) {
    case LoadStatus::OpenFailed:
        if (reason.empty())
            reason = Tr("no reason given by the loader");
        setDiagnostic(diagnostic,
                      FtdiMessage(Tr("The stick library could not be loaded, so no stick can be "
                                     "found. Tried %1: %2."),
                                  {libraryTried, reason})
                          + " " + Tr(HowToFix));
        break;
    case LoadStatus::NoGetSerialNumber:
    case LoadStatus::NoInitSwDownLoad:
    {
        const char* missing =
            status == LoadStatus::NoGetSerialNumber ? "getSerialNumber" : "initSwDownLoad";
        setDiagnostic(diagnostic,
                      FtdiMessage(Tr("The stick library %1 was loaded but does not export %2 "
                                     "(tried %3 and _%4: %5), so it is not the stick maker's "
                                     "library."),
                                  {libraryTried, missing, missing, missing, reason})
                          + " " + Tr(HowToFix));
        break;
    }
    default:
        setDiagnostic(diagnostic,
                      FtdiMessage(Tr("The stick library's helper program %1 belongs to another "
                                     "version of this program."),
                                  {Find_StickHost()})
                          + " " + Tr(ReinstallHint));
        break;
    }
    return false;
}

// The host of the session, started again (and the library loaded again) after a crash or
// a stop ended the last one.
bool hostReady()
{
    if (host.pid > 0)
        return true;
    std::string diagnostic;
    if (startAndLoad(&diagnostic))
        return true;
    lastFailure = diagnostic;
    return false;
}

// A call that got no answer of the library's own fails like the library's own failure,
// and says why.
int failed()
{
    Report_Diagnostic(lastFailure);
    return -1;
}

}  // namespace

bool Load_StickLibrary(const std::string& path, std::string* diagnostic)
{
    Unload_StickLibrary();

    // A bare name (no slash) goes to the system's library search, which does not look in
    // the current directory; a name with a slash is the user's own path and is used as
    // given (the host runs in the program's current directory). No bare name is ever
    // turned into ./name.
    std::string name = path;
    std::string source = Tr("named with --stick-library");
    if (name.empty()) {
        const char* fromEnvironment = std::getenv(LibraryEnvironmentVariable);
        if (fromEnvironment && *fromEnvironment) {
            name = fromEnvironment;
            source = FtdiMessage(Tr("named by %1"), {LibraryEnvironmentVariable});
        } else {
            name = DefaultLibraryName;
            source = Tr("the default name");
        }
    }
    libraryName = name;
    libraryTried = name.find('/') == std::string::npos
        ? FtdiMessage(Tr("\"%1\" (%2, looked for through the system's library search, not in "
                         "the current directory)"),
                      {name, source})
        : FtdiMessage(Tr("\"%1\" (%2)"), {name, source});

    if (!startAndLoad(diagnostic))
        return false;
    loaded = true;
    setDiagnostic(diagnostic, std::string());
    return true;
}

void Unload_StickLibrary()
{
    loaded = false;
    endHost(false);
}

bool StickLibrary_Loaded()
{
    return loaded;
}

const std::string& StickLibrary_LastFailure()
{
    return lastFailure;
}

void Set_StickLibraryWaiting(std::function<void()> callback)
{
    whileWaiting = std::move(callback);
}

int getSerialNumber(char* info)
{
    lastFailure.clear();
    // Without the library there is no stick: the same answer as the library's own failure.
    if (!loaded || !info)
        return -1;
    if (!hostReady())
        return failed();
    Frame answer;
    if (exchange(Kind::QueryRequest, std::string(info, StickInfoSize), Kind::QueryAnswer,
                 "getSerialNumber", &answer) != Outcome::Answered)
        return failed();
    if (answer.kind == Kind::ExceptionAnswer)
        throw std::runtime_error(answer.payload);
    if (answer.payload.size() != 4 + StickInfoSize) {
        endHost(true);
        lastFailure = protocolFault("getSerialNumber");
        return failed();
    }
    // Exactly the record's 100 bytes come back, whatever the library wrote beyond them.
    std::memcpy(info, answer.payload.data() + 4, StickInfoSize);
    return static_cast<int>(Decode_U32(answer.payload, 0));
}

int initSwDownLoad()
{
    lastFailure.clear();
    if (!loaded)
        return -1;
    if (!hostReady())
        return failed();
    Frame answer;
    if (exchange(Kind::SwitchRequest, {}, Kind::SwitchAnswer, "initSwDownLoad", &answer)
        != Outcome::Answered)
        return failed();
    if (answer.kind == Kind::ExceptionAnswer)
        throw std::runtime_error(answer.payload);
    if (answer.payload.size() != 4) {
        endHost(true);
        lastFailure = protocolFault("initSwDownLoad");
        return failed();
    }
    return static_cast<int>(Decode_U32(answer.payload, 0));
}

std::string Find_StickHost()
{
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    return (exe.parent_path().parent_path() / VAROKEY_PRIVATE_LIBDIR / HostProgram).string();
}
