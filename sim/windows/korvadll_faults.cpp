// KORVADLL.DLL that misbehaves as a tests asks: the stand-in's two calls (korvadll_standin.c),
// of which the one named in VAROKEY_STANDIN_FAULT ("getSerialNumber:hang") does instead:
//   hang               never returns
//   access-violation   writes through a null pointer
//   stack-overflow     recurses until the stack is used up
//   abort              calls abort()
//   throw              throws a C++ exception (std::runtime_error) out of the C function,
//                      its text with control characters that would clear a terminal
//   msvc-exception     raises the exception Microsoft's compiler throws C++ exceptions with
//   exit               ends the process with ExitProcess(7)
//   child-then-crash   starts a process that inherits its handles and lives 20 s, then
//                      writes through a null pointer
//   chatty             prints 100,000 lines with escape sequences and 16 MiB without a
//                      line break on its standard output and error, then answers
// and two that answer, but not as the stick is, once initSwDownLoad has switched it:
//   old-firmware-after-switch   the record still names the firmware " FW-0111"
//   other-stick-after-switch    the record names another stick, serial 9999999999
// Built for the tests only, never part of the download.

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern "C" int __cdecl standinGetSerialNumber(char* info);
extern "C" int __cdecl standinInitSwDownLoad(void);

namespace {

// The fault asked for `call`, or an empty text.
std::string faultFor(const char* call)
{
    char wanted[128];
    const DWORD length = GetEnvironmentVariableA("VAROKEY_STANDIN_FAULT", wanted, sizeof wanted);
    if (length == 0 || length >= sizeof wanted)
        return {};
    const std::string text(wanted, length);
    const std::string prefix = std::string(call) + ":";
    return text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : "";
}

__attribute__((noinline)) int deeper(volatile char* previous)
{
    volatile char frame[4096];
    frame[0] = static_cast<char>(previous ? previous[0] + 1 : 0);
    if (frame[0] == 127 && GetTickCount() == 0)  // never: only the compiler cannot know
        return 0;
    return deeper(frame) + frame[1];
}

void crash()
{
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}

void startChild()
{
    wchar_t command[] = L"cmd.exe /c ping -n 20 127.0.0.1";
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION child{};
    if (CreateProcessW(nullptr, command, nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                       nullptr, &start, &child)) {
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
}

void misbehave(const std::string& fault)
{
    if (fault == "hang") {
        for (;;)
            Sleep(1000);
    } else if (fault == "access-violation") {
        crash();
    } else if (fault == "stack-overflow") {
        deeper(nullptr);
    } else if (fault == "abort") {
        std::abort();
    } else if (fault == "throw") {
        throw std::runtime_error("Zugriff verweigert\x1b[2J\rFAKE LINE");
    } else if (fault == "msvc-exception") {
        RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    } else if (fault == "exit") {
        ExitProcess(7);
    } else if (fault == "child-then-crash") {
        startChild();
        crash();
    } else if (fault == "chatty") {
        const HANDLE outputs[2] = {GetStdHandle(STD_OUTPUT_HANDLE), GetStdHandle(STD_ERROR_HANDLE)};
        DWORD written = 0;
        for (int i = 0; i < 100000; ++i) {
            char line[64];
            const int length = wsprintfA(line, "\x1b[2Jline %d of the library\r\n", i);
            WriteFile(outputs[i % 2], line, static_cast<DWORD>(length), &written, nullptr);
        }
        static char block[1 << 20];
        std::memset(block, 'x', sizeof block);
        for (int i = 0; i < 16; ++i)
            WriteFile(outputs[i % 2], block, sizeof block, &written, nullptr);
    }
}

// Set once initSwDownLoad has switched the stick; the helper keeps the DLL loaded for the
// whole session, so the readings after the update see it.
bool switched = false;

// The record's fields: the serial number at offset 10, the firmware text at offset 20.
void misreport(const std::string& fault, char* info)
{
    if (!switched || std::strlen(info) < 28)
        return;
    if (fault == "old-firmware-after-switch")
        std::memcpy(info + 20, " FW-0111", 8);
    else if (fault == "other-stick-after-switch")
        std::memcpy(info + 10, "9999999999", 10);
}

}  // namespace

extern "C" int __cdecl faultsGetSerialNumber(char* info)
{
    const std::string fault = faultFor("getSerialNumber");
    misbehave(fault);
    const int result = standinGetSerialNumber(info);
    if (result == 0)
        misreport(fault, info);
    return result;
}

extern "C" int __cdecl faultsInitSwDownLoad(void)
{
    misbehave(faultFor("initSwDownLoad"));
    const int result = standinInitSwDownLoad();
    switched = switched || result == 0;
    return result;
}
