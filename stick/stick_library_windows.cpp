// The stick library's helper on Windows: varokey-stick-host32.exe or varokey-stick-host64.exe
// in the program's folder, of the DLL's bitness, so that a 64-bit program runs the maker's
// 32-bit KORVADLL.DLL through the 32-bit helper. The helper's standard input is one end of
// a named pipe whose name is random and which only this user may open; the program opens
// that end itself before the helper starts, so no one else can. The helper runs in a job
// object that ends it, and whatever the DLL started, when the program ends; and the
// program waits on the helper's process as well as on the pipe.

#include <windows.h>

#include <ntsecapi.h>
#include <sddl.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "i18n/fill_message.h"
#include "i18n/translate.h"
#include "platform/windows_library.h"
#include "platform/windows_text.h"
#include "stick_host_process.h"
#include "stick_library.h"

namespace StickHostProcess {

namespace {

constexpr int OwnBits = sizeof(void*) == 8 ? 64 : 32;
// A helper asked to end by closing its pipe (the library unloads) gets this long; one
// that was ended gets this long to be gone.
constexpr DWORD CloseLimitMs = 500;
constexpr DWORD ReapLimitMs = 2000;
// What a helper ended by the program ends with.
constexpr UINT EndedByProgram = 0xE0A10001u;

// One overlapped read at a time on the program's end of a pipe.
struct PipeRead {
    HANDLE pipe = nullptr;
    HANDLE done = nullptr;
    OVERLAPPED read{};
    bool reading = false;
    char buffer[4096];
};

struct Helper {
    HANDLE process = nullptr;
    HANDLE job = nullptr;
    PipeRead answers;            // the protocol's pipe, duplex
    HANDLE writeDone = nullptr;
    PipeRead printed;            // the library's standard output and error
};

Helper helper;

std::string hostName(int bits)
{
    return bits == 64 ? "varokey-stick-host64.exe" : "varokey-stick-host32.exe";
}

void closeHandle(HANDLE& handle)
{
    if (handle && handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    handle = nullptr;
}

std::string lastError()
{
    return Windows_ErrorText(GetLastError());
}

// A security descriptor that lets only this user (and the system) open the pipe.
PSECURITY_DESCRIPTOR userOnly()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return nullptr;
    BYTE user[SECURITY_MAX_SID_SIZE + sizeof(TOKEN_USER)];
    DWORD length = 0;
    const bool known = GetTokenInformation(token, TokenUser, user, sizeof user, &length);
    CloseHandle(token);
    if (!known)
        return nullptr;
    LPWSTR sid = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &sid))
        return nullptr;
    const std::wstring sddl = L"D:P(A;;GA;;;" + std::wstring(sid) + L")(A;;GA;;;SY)";
    LocalFree(sid);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return nullptr;
    return descriptor;
}

std::wstring randomPipeName()
{
    unsigned char bytes[16] = {};
    RtlGenRandom(bytes, sizeof bytes);
    wchar_t name[96];
    std::swprintf(name, 96, L"\\\\.\\pipe\\VAROKeyUpdate-stick-%lu-", GetCurrentProcessId());
    std::wstring text = name;
    for (unsigned char byte : bytes) {
        wchar_t hex[3];
        std::swprintf(hex, 3, L"%02x", byte);
        text += hex;
    }
    return text;
}

// Both ends of a new pipe: the program's (overlapped) and the helper's (inheritable);
// `duplex`, or else one that only the helper writes.
bool makePipe(HANDLE* ours, HANDLE* theirs, std::string* reason, bool duplex)
{
    const std::wstring name = randomPipeName();
    PSECURITY_DESCRIPTOR descriptor = userOnly();
    if (!descriptor) {
        *reason = lastError();
        return false;
    }
    SECURITY_ATTRIBUTES security{sizeof security, descriptor, FALSE};
    // One instance, made here first: a pipe of that name made by someone else fails this.
    *ours = CreateNamedPipeW(name.c_str(),
                             (duplex ? PIPE_ACCESS_DUPLEX : PIPE_ACCESS_INBOUND) |
                                 FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                             PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT |
                                 PIPE_REJECT_REMOTE_CLIENTS,
                             1, 65536, 65536, 0, &security);
    LocalFree(descriptor);
    if (*ours == INVALID_HANDLE_VALUE) {
        *reason = lastError();
        *ours = nullptr;
        return false;
    }
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    *theirs = CreateFileW(name.c_str(), duplex ? GENERIC_READ | GENERIC_WRITE : GENERIC_WRITE,
                          0, &inherited, OPEN_EXISTING, 0, nullptr);
    if (*theirs == INVALID_HANDLE_VALUE) {
        *reason = lastError();
        closeHandle(*ours);
        *theirs = nullptr;
        return false;
    }
    return true;
}

// A job that ends the helper and what it started when its last handle closes (the
// program's, also when the program is killed), and that takes an unhandled exception as
// the end of the process instead of asking Windows Error Reporting to show a box.
HANDLE makeJob()
{
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

// An inheritable copy of `handle` (GetCurrentProcess()'s pseudo handle included).
HANDLE inheritable(HANDLE handle, DWORD access, DWORD options)
{
    HANDLE copy = nullptr;
    if (!handle || !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, access, TRUE,
                         options))
        return nullptr;
    return copy;
}

// Starts the helper suspended, inheriting only `handles` where Windows lets the list be
// named (Vista and later; elsewhere every inheritable handle, and the program makes none
// but these).
bool createSuspended(const std::wstring& program, std::wstring commandLine, STARTUPINFOW start,
                     HANDLE* handles, DWORD count, PROCESS_INFORMATION* created)
{
    const DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::string storage(size, '\0');
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    if (size && InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
        const bool listed = UpdateProcThreadAttribute(attributes, 0,
                                                      PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                                      count * sizeof(HANDLE), nullptr, nullptr);
        STARTUPINFOEXW extended{};
        extended.StartupInfo = start;
        extended.StartupInfo.cb = sizeof extended;
        extended.lpAttributeList = attributes;
        const bool done =
            listed && CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                     flags | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                                     &extended.StartupInfo, created);
        DeleteProcThreadAttributeList(attributes);
        if (done)
            return true;
    }
    return CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags,
                          nullptr, nullptr, &start, created);
}

bool startRead(PipeRead& pipe)
{
    ResetEvent(pipe.done);
    pipe.read = OVERLAPPED{};
    pipe.read.hEvent = pipe.done;
    if (ReadFile(pipe.pipe, pipe.buffer, sizeof pipe.buffer, nullptr, &pipe.read) ||
        GetLastError() == ERROR_IO_PENDING) {
        pipe.reading = true;
        return true;
    }
    return false;
}

// The bytes of a finished read; false when the pipe has ended.
bool finishRead(PipeRead& pipe, std::string& into, bool wait)
{
    DWORD got = 0;
    const bool done = GetOverlappedResult(pipe.pipe, &pipe.read, &got, wait ? TRUE : FALSE);
    if (!done && GetLastError() == ERROR_IO_INCOMPLETE)
        return true;
    pipe.reading = false;
    if (!done)
        return false;
    into.append(pipe.buffer, got);
    return true;
}

// What is in a pipe once the helper has ended, without waiting for a process the DLL
// started that may hold the helper's end.
void drain(PipeRead& pipe, std::string& into)
{
    if (!pipe.pipe)
        return;
    if (pipe.reading) {
        if (WaitForSingleObject(pipe.done, 0) != WAIT_OBJECT_0)
            CancelIo(pipe.pipe);
        finishRead(pipe, into, true);
    }
    DWORD waiting = 0;
    while (PeekNamedPipe(pipe.pipe, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
        if (!startRead(pipe) || !finishRead(pipe, into, true))
            return;
    }
}

void drain(std::string& into, std::string& printed)
{
    drain(helper.printed, printed);
    drain(helper.answers, into);
}

void closePipe(PipeRead& pipe)
{
    if (pipe.reading) {
        CancelIo(pipe.pipe);
        DWORD got = 0;
        GetOverlappedResult(pipe.pipe, &pipe.read, &got, TRUE);
        pipe.reading = false;
    }
    closeHandle(pipe.pipe);
}

// The exception codes a library's crash ends the helper with, in words.
struct KnownException {
    DWORD code;
    const char* words;
};

constexpr KnownException KnownExceptions[] = {
    {0xC0000005, N_("an access violation")},
    {0xC00000FD, N_("a stack overflow")},
    {0xC0000409, N_("abort() or a fatal error check of the library")},
    {0xE06D7363, N_("a C++ exception of Microsoft's compiler")},
    {0x20474343, N_("a C++ exception of GCC")},
    {0x0EEDFAE6, N_("a C++ exception of Borland's compiler")},
    {0x0EEDFADE, N_("a Delphi exception")},
    {0xC000001D, N_("an illegal instruction")},
    {0xC0000094, N_("an integer division by zero")},
    {0xC0000096, N_("a privileged instruction")},
    {0x80000003, N_("a breakpoint")},
    {0xC0000006, N_("a page that could not be read in")},
    {0xC0000374, N_("a corrupted heap")},
};

void describe(DWORD code, Ending* ending)
{
    if (code == EndedByProgram)
        return;  // ended here: nothing to say about the library
    ending->known = true;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08lX", static_cast<unsigned long>(code));
    for (const KnownException& known : KnownExceptions) {
        if (known.code == code) {
            ending->crashed = true;
            ending->crash = Fill_Message(Tr("exception 0x%1, %2"), {hex, Tr(known.words)});
            return;
        }
    }
    // Error statuses (0xC...) and the codes compilers raise for their own exceptions (0xE...).
    if (code >= 0xC0000000u) {
        ending->crashed = true;
        ending->crash = Fill_Message(Tr("exception 0x%1"), {hex});
        return;
    }
    ending->exitStatus = static_cast<long>(code);
}

}  // namespace

const char* Default_LibraryName()
{
    return "KORVADLL.DLL";
}

const char* Loader_Name()
{
    return "LoadLibrary";
}

LibraryChoice Choose_Library(const std::string& name, const std::string& /*source*/)
{
    const UserLibraryFile file = Find_UserLibrary(name);
    LibraryChoice choice;
    choice.name = name;
    choice.tried = file.tried;
    const int bits = file.bits ? file.bits : OwnBits;
    choice.host = Program_Folder() + "\\" + hostName(bits);
    if (bits != OwnBits &&
        GetFileAttributesW(Wide_FromUtf8(choice.host).c_str()) == INVALID_FILE_ATTRIBUTES) {
        choice.noHost =
            Fill_Message(Tr("%1 is a %2-bit DLL, which only the helper program %3 can load, and "
                            "that is not in the program's folder %4"),
                         {file.path, std::to_string(bits), hostName(bits), Program_Folder()});
    }
    return choice;
}

const char* HowToFix_Library()
{
    return N_("Put the stick maker's KORVADLL.DLL into the program's folder, or name it with "
              "--stick-library PATH.");
}

const char* HowToFix_Host()
{
    return N_("It belongs in the program's folder, as the download has it; unpacking the "
              "download again puts it back.");
}

bool Start(const std::string& host, std::string* why)
{
    const std::wstring program = Wide_FromUtf8(host);
    if (GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES) {
        *why = Fill_Message(Tr("The stick library's helper program %1 cannot be run: %2."),
                            {host, lastError()});
        return false;
    }
    const auto cannotStart = [&](const std::string& reason) {
        *why = Fill_Message(Tr("The stick library's helper program %1 could not be started: %2."),
                            {host, reason});
        return false;
    };

    HANDLE ours = nullptr;
    HANDLE theirs = nullptr;
    std::string reason;
    if (!makePipe(&ours, &theirs, &reason, true))
        return cannotStart(reason);
    // What the library prints comes to the program through a pipe of its own, which is
    // read as it comes and passed on in measure.
    HANDLE printedOurs = nullptr;
    HANDLE printedTheirs = nullptr;
    if (!makePipe(&printedOurs, &printedTheirs, &reason, false)) {
        closeHandle(ours);
        closeHandle(theirs);
        return cannotStart(reason);
    }
    // The helper watches the program through this handle and ends when it ends, also
    // where the job could not be had.
    HANDLE parent = inheritable(GetCurrentProcess(), SYNCHRONIZE, 0);
    HANDLE handles[3] = {theirs, parent, printedTheirs};
    const DWORD count = 3;

    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = theirs;
    start.hStdOutput = printedTheirs;
    start.hStdError = printedTheirs;
    wchar_t parentArgument[32];
    std::swprintf(parentArgument, 32, L"%llu",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(parent)));
    const std::wstring commandLine = L"\"" + program + L"\" " + parentArgument;

    PROCESS_INFORMATION created{};
    const bool started = parent && createSuspended(program, commandLine, start, handles, count,
                                                   &created);
    const std::string startError = started ? std::string() : lastError();
    closeHandle(theirs);
    closeHandle(parent);
    closeHandle(printedTheirs);
    if (!started) {
        closeHandle(ours);
        closeHandle(printedOurs);
        return cannotStart(startError);
    }
    helper = Helper{};
    helper.process = created.hProcess;
    helper.answers.pipe = ours;
    helper.printed.pipe = printedOurs;
    helper.job = makeJob();
    // A program that already runs in a job of someone else's that allows no other (Windows
    // 7) starts its helper without one; the helper still ends with the program.
    if (helper.job && !AssignProcessToJobObject(helper.job, created.hProcess))
        closeHandle(helper.job);
    ResumeThread(created.hThread);
    CloseHandle(created.hThread);
    helper.answers.done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    helper.printed.done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    helper.writeDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The helper's end was opened above, which connected the pipe: no ConnectNamedPipe.
    return true;
}

bool Running()
{
    return helper.process != nullptr;
}

bool Send(const std::string& bytes)
{
    OVERLAPPED write{};
    write.hEvent = helper.writeDone;
    ResetEvent(helper.writeDone);
    DWORD done = 0;
    if (!WriteFile(helper.answers.pipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr,
                   &write) &&
        GetLastError() != ERROR_IO_PENDING)
        return false;
    return GetOverlappedResult(helper.answers.pipe, &write, &done, TRUE) && done == bytes.size();
}

Received Receive(std::string& into, std::string& printed, int sliceMs)
{
    if (!helper.answers.reading && !startRead(helper.answers)) {
        drain(into, printed);
        return Received::Ended;
    }
    // Once every process of the library has closed the printed pipe, it is no longer
    // watched.
    if (helper.printed.pipe && !helper.printed.reading && !startRead(helper.printed))
        closePipe(helper.printed);
    HANDLE events[3] = {helper.answers.done, helper.process, helper.printed.done};
    const DWORD count = helper.printed.pipe ? 3 : 2;
    const DWORD woke = WaitForMultipleObjects(count, events, FALSE, static_cast<DWORD>(sliceMs));
    if (woke == WAIT_OBJECT_0) {
        const std::size_t before = into.size();
        if (!finishRead(helper.answers, into, false)) {
            drain(into, printed);
            return Received::Ended;
        }
        return into.size() > before ? Received::Bytes : Received::Nothing;
    }
    if (woke == WAIT_OBJECT_0 + 1) {
        drain(into, printed);
        return Received::Ended;
    }
    if (woke == WAIT_OBJECT_0 + 2 && !finishRead(helper.printed, printed, false))
        closePipe(helper.printed);
    return Received::Nothing;
}

Ending End(bool now)
{
    Ending ending;
    if (!helper.process)
        return ending;
    const auto endNow = [] {
        if (!helper.job || !TerminateJobObject(helper.job, EndedByProgram))
            TerminateProcess(helper.process, EndedByProgram);
    };
    if (now)
        endNow();
    // Closing its pipe lets the helper end in order (the library unloads).
    closePipe(helper.answers);
    closePipe(helper.printed);
    if (!now && WaitForSingleObject(helper.process, CloseLimitMs) != WAIT_OBJECT_0)
        endNow();
    DWORD code = 0;
    if (WaitForSingleObject(helper.process, ReapLimitMs) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(helper.process, &code))
        describe(code, &ending);
    // Whatever the library started ends with the helper's job.
    if (helper.job)
        TerminateJobObject(helper.job, EndedByProgram);
    closeHandle(helper.job);
    closeHandle(helper.process);
    closeHandle(helper.answers.done);
    closeHandle(helper.printed.done);
    closeHandle(helper.writeDone);
    helper = Helper{};
    return ending;
}

}  // namespace StickHostProcess

std::string Find_StickHost()
{
    return Program_Folder() + "\\" + StickHostProcess::hostName(StickHostProcess::OwnBits);
}
