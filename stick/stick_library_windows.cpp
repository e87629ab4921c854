#include "stick_library.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "serial/ftdi_messages.h"
#include "i18n/translate.h"
#include "platform/windows_library.h"

char StickInfo[StickInfoSize] = {};

namespace {

// The maker's two functions: plain C functions with the C calling convention (the caller
// removes the argument), unlike FTDI's, which use WINAPI. In the 32-bit program a wrong
// convention would corrupt the stack, so it is spelled out.
extern "C" {
using GetSerialNumberFunction = int(__cdecl*)(char* info);
using InitSwDownLoadFunction = int(__cdecl*)(void);
}

constexpr const char* DefaultLibraryName = "KORVADLL.DLL";
constexpr const char* LibraryEnvironmentVariable = "VAROKEY_STICK_LIBRARY";
constexpr const char* HowToFix =
    N_("Put the stick maker's KORVADLL.DLL into the program's folder, or name it with "
       "--stick-library PATH.");

HMODULE libraryHandle = nullptr;
GetSerialNumberFunction boundGetSerialNumber = nullptr;
InitSwDownLoadFunction boundInitSwDownLoad = nullptr;

// The maker's DLL exports its C functions with a leading underscore ("_getSerialNumber");
// a DLL built with other tools may export the plain names. Either is accepted.
void* resolve(HMODULE handle, const std::string& name)
{
    for (const std::string& candidate : {"_" + name, name}) {
        if (void* function = Library_Function(handle, candidate.c_str()))
            return function;
    }
    return nullptr;
}

// The library is handed no size and trusted to write at most 100 bytes. It writes into a
// scratch area of its own instead of StickInfo: 64 KiB between two inaccessible pages, so
// a library that writes more than the record overwrites nothing of the program's, and one
// that runs past the scratch area stops at a guard page instead of in our data.
constexpr std::size_t ScratchSize = 64 * 1024;

char* scratchArea()
{
    static char* area = [] {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        const std::size_t page = system.dwPageSize;
        auto* reserved = static_cast<char*>(
            VirtualAlloc(nullptr, page + ScratchSize + page, MEM_RESERVE, PAGE_NOACCESS));
        if (!reserved)
            return static_cast<char*>(nullptr);
        if (!VirtualAlloc(reserved + page, ScratchSize, MEM_COMMIT, PAGE_READWRITE)) {
            VirtualFree(reserved, 0, MEM_RELEASE);
            return static_cast<char*>(nullptr);
        }
        return reserved + page;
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

    std::string name = path;
    if (name.empty()) {
        const char* fromEnvironment = std::getenv(LibraryEnvironmentVariable);
        name = fromEnvironment && *fromEnvironment ? fromEnvironment : DefaultLibraryName;
    }
    LoadedLibrary loaded = Load_UserLibrary(name);
    if (!loaded.module) {
        setDiagnostic(diagnostic,
                      FtdiMessage(Tr("The stick library could not be loaded, so no stick can be "
                                     "found. Tried %1: %2."),
                                  {loaded.tried, loaded.reason})
                          + " " + Tr(HowToFix));
        return false;
    }

    void* getSerial = resolve(loaded.module, "getSerialNumber");
    void* initDownload = getSerial ? resolve(loaded.module, "initSwDownLoad") : nullptr;
    if (!getSerial || !initDownload) {
        const char* missing = getSerial ? "initSwDownLoad" : "getSerialNumber";
        FreeLibrary(loaded.module);
        setDiagnostic(diagnostic,
                      FtdiMessage(Tr("The stick library %1 was loaded but exports neither _%2 "
                                     "nor %3, so it is not the stick maker's library."),
                                  {loaded.tried, missing, missing})
                          + " " + Tr(HowToFix));
        return false;
    }

    libraryHandle = loaded.module;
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
        FreeLibrary(libraryHandle);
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

// The maker's DLL runs in this process on Windows: a call cannot be waited on from
// outside, so there is nothing to call back and no failure of a helper to report.
const std::string& StickLibrary_LastFailure()
{
    static const std::string none;
    return none;
}

void Set_StickLibraryWaiting(std::function<void()>)
{
}
