#include "stick_library.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "serial/ftdi_messages.h"
#include "i18n/translate.h"

char StickInfo[StickInfoSize] = {};

namespace {

// The maker's two functions: plain C functions with the C calling convention.
extern "C" {
using GetSerialNumberFunction = int (*)(char* info);
using InitSwDownLoadFunction = int (*)(void);
}

constexpr const char* DefaultLibraryName = "libkorva.so";
constexpr const char* LibraryEnvironmentVariable = "VAROKEY_STICK_LIBRARY";
constexpr const char* HowToFix =
    N_("Install the stick maker's library, or name it with --stick-library PATH or the "
       "environment variable VAROKEY_STICK_LIBRARY.");

void* libraryHandle = nullptr;
GetSerialNumberFunction boundGetSerialNumber = nullptr;
InitSwDownLoadFunction boundInitSwDownLoad = nullptr;

std::string loaderError()
{
    const char* reason = dlerror();
    return reason ? reason : Tr("no reason given by the loader");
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

// The library is handed no size and trusted to write at most 100 bytes. It writes into a
// scratch area of its own instead of StickInfo: 64 KiB between two inaccessible pages, so
// a library that writes more than the record overwrites nothing of the program's, and
// one that runs past the scratch area stops at a guard page instead of in our data. The
// record's 100 bytes are copied in before the call and back after it.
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
        if (mprotect(usable, ScratchSize, PROT_READ | PROT_WRITE) != 0) {
            munmap(mapped, total);
            return static_cast<char*>(nullptr);
        }
        return usable;
    }();
    return area;
}

void setDiagnostic(std::string* diagnostic, const std::string& text)
{
    if (diagnostic)
        *diagnostic = text;
}

}  // namespace

bool Load_StickLibrary(const std::string& path, std::string* diagnostic)
{
    Unload_StickLibrary();

    // A bare name (no slash) goes to the system's library search, which does not look in
    // the current directory; a name with a slash is the user's own path and is used as
    // given. No bare name is ever turned into ./name.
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
    const std::string tried = name.find('/') == std::string::npos
        ? FtdiMessage(Tr("\"%1\" (%2, looked for through the system's library search, not in "
                         "the current directory)"),
                      {name, source})
        : FtdiMessage(Tr("\"%1\" (%2)"), {name, source});

    dlerror();
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        setDiagnostic(diagnostic,
                      FtdiMessage(Tr("The stick library could not be loaded, so no stick can be "
                                     "found. Tried %1: %2."),
                                  {tried, loaderError()})
                          + " " + Tr(HowToFix));
        return false;
    }

    std::string reason;
    void* getSerial = resolve(handle, "getSerialNumber", &reason);
    void* initDownload = getSerial ? resolve(handle, "initSwDownLoad", &reason) : nullptr;
    if (!getSerial || !initDownload) {
        const char* missing = getSerial ? "initSwDownLoad" : "getSerialNumber";
        dlclose(handle);
        setDiagnostic(diagnostic,
                      FtdiMessage(Tr("The stick library %1 was loaded but does not export %2 "
                                     "(tried %3 and _%4: %5), so it is not the stick maker's "
                                     "library."),
                                  {tried, missing, missing, missing, reason})
                          + " " + Tr(HowToFix));
        return false;
    }

    libraryHandle = handle;
    boundGetSerialNumber = reinterpret_cast<GetSerialNumberFunction>(getSerial);
    boundInitSwDownLoad = reinterpret_cast<InitSwDownLoadFunction>(initDownload);
    setDiagnostic(diagnostic, std::string());
    return true;
}

void Unload_StickLibrary()
{
    boundGetSerialNumber = nullptr;
    boundInitSwDownLoad = nullptr;
    if (libraryHandle) {
        dlclose(libraryHandle);
        libraryHandle = nullptr;
    }
}

bool StickLibrary_Loaded()
{
    return libraryHandle != nullptr;
}

int getSerialNumber(char* info)
{
    // Without the library there is no stick: the same answer as the library's own failure.
    if (!boundGetSerialNumber || !info)
        return -1;
    char* scratch = scratchArea();
    if (!scratch)
        return -1;  // no memory for a safe call: the same answer as no stick
    // The record keeps what it held, as if the library wrote into it directly.
    std::memset(scratch, 0, ScratchSize);
    std::memcpy(scratch, info, StickInfoSize);
    const int result = boundGetSerialNumber(scratch);
    std::memcpy(info, scratch, StickInfoSize);
    return result;
}

int initSwDownLoad()
{
    if (!boundInitSwDownLoad)
        return -1;
    return boundInitSwDownLoad();
}
