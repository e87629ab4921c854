// varokey-stick-host: loads the stick maker's library in a process of its own and answers
// the program's getSerialNumber and initSwDownLoad over the pipe on its standard input.
// A library that hangs is ended with this process, and one that crashes takes only this
// process with it; the program then reports it and goes on. Started by the program only,
// with its own id as the one argument.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "stick_host_protocol.h"

namespace {

using namespace StickHost;

extern "C" {
using GetSerialNumberFunction = int (*)(char* info);
using InitSwDownLoadFunction = int (*)(void);
}

int pipeFd = -1;
GetSerialNumberFunction boundGetSerialNumber = nullptr;
InitSwDownLoadFunction boundInitSwDownLoad = nullptr;

bool writeAll(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(pipeFd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The next request; nothing when the program has gone or sent something that is no frame.
bool readFrame(std::string& buffer, Frame* frame)
{
    for (;;) {
        bool malformed = false;
        if (auto taken = Take_Frame(buffer, &malformed)) {
            *frame = std::move(*taken);
            return true;
        }
        if (malformed)
            return false;
        char chunk[4096];
        const ssize_t n = read(pipeFd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

std::string loaderError()
{
    const char* reason = dlerror();
    return reason ? reason : "";
}

// The Windows library exports its C functions with a leading underscore; a library built
// for Linux exports the plain names. Either is accepted, the plain name first.
void* resolve(void* handle, const std::string& name, std::string* reason)
{
    for (const std::string& candidate : {name, "_" + name}) {
        dlerror();
        if (void* symbol = dlsym(handle, candidate.c_str()))
            return symbol;
        *reason = loaderError();
    }
    return nullptr;
}

std::string loadAnswer(LoadStatus status, const std::string& reason)
{
    return Encode(Kind::LoadAnswer, std::string(1, static_cast<char>(status)) + reason);
}

// All symbols or none: a library without both calls is unloaded again.
std::string load(const std::string& payload)
{
    if (payload.size() < 4 || Decode_U32(payload, 0) != ProtocolVersion)
        return loadAnswer(LoadStatus::WrongVersion, std::to_string(ProtocolVersion));
    const std::string name = payload.substr(4);
    dlerror();
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return loadAnswer(LoadStatus::OpenFailed, loaderError());
    std::string reason;
    void* getSerial = resolve(handle, "getSerialNumber", &reason);
    if (!getSerial) {
        dlclose(handle);
        return loadAnswer(LoadStatus::NoGetSerialNumber, reason);
    }
    void* initDownload = resolve(handle, "initSwDownLoad", &reason);
    if (!initDownload) {
        dlclose(handle);
        return loadAnswer(LoadStatus::NoInitSwDownLoad, reason);
    }
    boundGetSerialNumber = reinterpret_cast<GetSerialNumberFunction>(getSerial);
    boundInitSwDownLoad = reinterpret_cast<InitSwDownLoadFunction>(initDownload);
    return loadAnswer(LoadStatus::Loaded, {});
}

// The library is handed no size and trusted to write at most 100 bytes. It writes into a
// scratch area between two inaccessible pages: a library that writes somewhat more than
// the record overwrites nothing, and one that runs past the area (or writes before it)
// stops at a guard page, which ends this process and tells the program so.
constexpr std::size_t ScratchSize = 64 * 1024;

char* scratchArea()
{
    static char* area = [] {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t total = page + ScratchSize + page;
        void* mapped = mmap(nullptr, total, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return static_cast<char*>(nullptr);
        char* usable = static_cast<char*>(mapped) + page;
        if (mprotect(usable, ScratchSize, PROT_READ | PROT_WRITE) != 0)
            return static_cast<char*>(nullptr);
        return usable;
    }();
    return area;
}

std::string result(Kind kind, int value, const std::string& rest = {})
{
    return Encode(kind, Encode_U32(static_cast<std::uint32_t>(value)) + rest);
}

std::string query(const std::string& payload)
{
    std::string record = payload.substr(0, RecordSize);
    record.resize(RecordSize, '\0');
    char* scratch = scratchArea();
    // Without the library, or without memory for a safe call: the answer of no stick.
    if (!boundGetSerialNumber || !scratch)
        return result(Kind::QueryAnswer, -1, record);
    // The record keeps what it held, as if the library wrote into it directly.
    std::memset(scratch, 0, ScratchSize);
    std::memcpy(scratch, record.data(), RecordSize);
    const int value = boundGetSerialNumber(scratch);
    return result(Kind::QueryAnswer, value, std::string(scratch, RecordSize));
}

std::string switchToDownload()
{
    if (!boundInitSwDownLoad)
        return result(Kind::SwitchAnswer, -1);
    return result(Kind::SwitchAnswer, boundInitSwDownLoad());
}

std::string answer(const Frame& request)
{
    // A C++ library may throw through its C functions; the program shows the text as it
    // would have shown the exception itself.
    try {
        switch (request.kind) {
        case Kind::LoadRequest:
            return load(request.payload);
        case Kind::QueryRequest:
            return query(request.payload);
        case Kind::SwitchRequest:
            return switchToDownload();
        default:
            return {};
        }
    } catch (const std::exception& error) {
        return Encode(Kind::ExceptionAnswer, std::string(error.what()).substr(0, MaxPayload));
    } catch (...) {
        return Encode(Kind::ExceptionAnswer, "unknown exception");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Never outlive the program that started it, however that program ends.
    if (argc != 2)
        return 2;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != static_cast<pid_t>(std::atoll(argv[1])))
        return 3;
    // Ctrl+C in the terminal reaches the whole process group; the program decides what a
    // stop means for the call and ends this process itself.
    signal(SIGINT, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    // A crash must end this process by its signal, so that the program can name it; a
    // handler installed by the runtime (a sanitizer's, say) would turn it into an exit.
    for (int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        signal(crash, SIG_DFL);

    // The pipe is moved off the standard descriptors, so that whatever the library prints
    // goes to standard error and never into the answers.
    pipeFd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    if (pipeFd < 0)
        return 4;
    const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull >= 0)
        dup2(devNull, STDIN_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);

    std::string buffer;
    Frame request;
    while (readFrame(buffer, &request)) {
        const std::string reply = answer(request);
        if (reply.empty() || !writeAll(reply))
            return 5;
    }
    return 0;
}
