// varokey-stick-host32.exe, varokey-stick-host64.exe: loads the stick maker's KORVADLL.DLL
// in a process of its own and answers the program's getSerialNumber and initSwDownLoad over
// the pipe the program hands it as its standard input. A DLL that hangs is ended with this
// process; one that crashes, throws or calls abort() ends only this process, by the
// exception's code, which the program names. Started by the program only, with the handle
// of the program's own process as the one argument.

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <signal.h>

#include <cstdint>
#include <cstdlib>

#include "i18n/translate.h"
#include "platform/windows_library.h"
#include "platform/windows_text.h"
#include "stick_host_serve.h"

namespace {

using namespace StickHost;

// What abort() ends this process with: the code Windows gives a program that ends itself
// with a fatal error (what a current C runtime's abort() does as well).
constexpr UINT AbortedCode = 0xC0000409u;

class WindowsHost final : public HostPlatform {
public:
    explicit WindowsHost(HANDLE pipe) : pipe_(pipe) {}

    void* Open(const std::string& name, std::string* reason) override
    {
        const LoadedLibrary loaded = Load_UserLibrary(name);
        if (!loaded.module)
            *reason = loaded.reason;
        return loaded.module;
    }

    void* Function(void* library, const char* name, std::string* reason) override
    {
        void* function = Library_Function(static_cast<HMODULE>(library), name);
        if (!function)
            *reason = Windows_ErrorText(GetLastError());
        return function;
    }

    void Close(void* library) override { FreeLibrary(static_cast<HMODULE>(library)); }

    char* Scratch() override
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

    std::size_t Read(char* into, std::size_t size) override
    {
        DWORD got = 0;
        if (!ReadFile(pipe_, into, static_cast<DWORD>(size), &got, nullptr))
            return 0;
        return got;
    }

    bool Write(const std::string& bytes) override
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            DWORD wrote = 0;
            if (!WriteFile(pipe_, bytes.data() + done, static_cast<DWORD>(bytes.size() - done),
                           &wrote, nullptr) ||
                wrote == 0)
                return false;
            done += wrote;
        }
        return true;
    }

private:
    HANDLE pipe_;
};

// The end of this process is made by a thread of its own, on a stack of its own: the
// thread that crashed may have no stack left (a stack overflow).
HANDLE endNow = nullptr;
volatile LONG endCode = 0;

[[noreturn]] void endWith(UINT code)
{
    endCode = static_cast<LONG>(code);
    SetEvent(endNow);
    for (;;)
        Sleep(INFINITE);
}

// An exception no one handles ends this process at once with its code, before Windows
// Error Reporting or Wine's debugger could be asked to show it: the program names it.
LONG WINAPI endByException(EXCEPTION_POINTERS* exception)
{
    endWith(exception->ExceptionRecord->ExceptionCode);
}

void endByAbort(int)
{
    endWith(AbortedCode);
}

// Ctrl+C and Ctrl+Break belong to the program, which decides what a stop means for the
// call and ends this process itself.
BOOL WINAPI ignoreConsoleEvent(DWORD event)
{
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

// Ends this process when it crashed, and when the program has ended: it never outlives the
// program, also where no job object ends it with the program.
DWORD WINAPI watchProgram(void* program)
{
    HANDLE events[2] = {endNow, static_cast<HANDLE>(program)};
    const DWORD woke = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    TerminateProcess(GetCurrentProcess(), woke == WAIT_OBJECT_0 ? static_cast<UINT>(endCode) : 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    endNow = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(endByException);
    // A stack overflow leaves room for the handler above to run.
    ULONG guarantee = 64 * 1024;
    SetThreadStackGuarantee(&guarantee);
    // msvcrt's abort() raises SIGABRT first; the handler ends the process before the
    // runtime would print its message and exit with 3, which tells nothing.
    signal(SIGABRT, endByAbort);
    SetConsoleCtrlHandler(ignoreConsoleEvent, TRUE);
    Init_Translations();

    HANDLE program = reinterpret_cast<HANDLE>(
        static_cast<std::uintptr_t>(std::strtoull(argv[1], nullptr, 10)));
    if (WaitForSingleObject(program, 0) != WAIT_TIMEOUT)
        return 3;
    SetHandleInformation(program, HANDLE_FLAG_INHERIT, 0);
    HANDLE watcher = CreateThread(nullptr, 0, watchProgram, program, 0, nullptr);
    if (!endNow || !watcher)
        return 4;
    CloseHandle(watcher);

    // The pipe is moved off standard input, and not inherited by anything the DLL starts,
    // so that only this process reads the program's requests and writes the answers.
    HANDLE given = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE pipe = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), given, GetCurrentProcess(), &pipe, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return 5;
    SetHandleInformation(given, HANDLE_FLAG_INHERIT, 0);
    const int nothing = _open("NUL", _O_RDONLY | _O_BINARY);
    if (nothing >= 0) {
        _dup2(nothing, 0);  // closes the inherited handle of the pipe
        _close(nothing);
    }
    SetStdHandle(STD_INPUT_HANDLE,
                 reinterpret_cast<HANDLE>(_get_osfhandle(0)));

    WindowsHost host(pipe);
    return Serve(host);
}
