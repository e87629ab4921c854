/*
 * Loads a DLL the user names, with the loader's search narrowed to a few folders. searchFor turns
 * the name or path into a loader target, search flags and a list of candidate files.
 * Load_UserLibrary hands the target and flags to Windows, while Find_UserLibrary only inspects the
 * candidates and loads nothing. After a failed load the candidates' PE headers are read for a
 * clearer reason, and Windows's own error text is the fallback.
 */
#include "windows_library.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "i18n/fill_message.h"
#include "i18n/translate.h"
#include "windows_text.h"

namespace {

bool isPath(const std::string& name)
{
    return name.find_first_of("/\\") != std::string::npos;
}

std::wstring systemFolder()
{
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // On success the length excludes the final null; when the buffer is too small it is the size
    // needed, so MAX_PATH or more counts as failure and gives an empty folder.
    return length && length < MAX_PATH ? std::wstring(folder, length) : std::wstring();
}

// The PE header's machine field of a file: 0x14c for a 32-bit, 0x8664 for a 64-bit
// Windows DLL; 0 when it is no Windows executable at all.
std::uint16_t peMachine(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    unsigned char header[4096] = {};
    DWORD got = 0;
    ReadFile(file, header, sizeof header, &got, nullptr);
    CloseHandle(file);
    // The DOS header is 64 bytes long and holds the PE header's offset at 0x3c, so a shorter file
    // cannot be an executable; a failed read leaves `got` at 0 and ends here too.
    if (got < 64 || header[0] != 'M' || header[1] != 'Z')
        return 0;
    std::uint32_t peOffset;
    std::memcpy(&peOffset, header + 0x3c, 4);
    if (peOffset + 6 > got || std::memcmp(header + peOffset, "PE\0\0", 4) != 0)
        return 0;
    std::uint16_t machine;
    std::memcpy(&machine, header + peOffset + 4, 2);
    return machine;
}

constexpr std::uint16_t MachineI386 = 0x14c;
constexpr std::uint16_t MachineAmd64 = 0x8664;
constexpr std::uint16_t ownMachine = sizeof(void*) == 8 ? MachineAmd64 : MachineI386;

// Why a file that exists could not be loaded, when the file itself says more than
// Windows's "not a valid Win32 application".
std::string fileProblem(const std::wstring& path)
{
    // With no file there is nothing to explain; the empty text sends Load_UserLibrary on to the
    // next candidate.
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
        return {};
    const std::uint16_t machine = peMachine(path);
    const std::string file = Utf8_FromWide(path);
    if (machine == 0)
        return Fill_Message(Tr("%1 is not a Windows DLL"), {file});
    if (machine != ownMachine) {
        const char* its = machine == MachineAmd64 ? "64-bit"
                          : machine == MachineI386 ? "32-bit"
                                                   : Tr("foreign");
        // Fill_Message fills each marker once, so this program's bitness is passed three times,
        // for %3, %4 and %5, and the DLL's own twice, for %2 and %6.
        return Fill_Message(Tr("%1 is a %2 DLL, and this program is %3: it can load only a %4 "
                              "DLL. Put the %5 DLL there, or use the %6 program"),
                           {file, its, Program_Bitness(), Program_Bitness(), Program_Bitness(),
                            its});
    }
    // The machine matches, so the cause lies elsewhere, such as another DLL that this one needs;
    // Windows's error has to tell.
    return {};
}

}  // namespace

void Restrict_DllSearch()
{
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

std::string Program_Folder()
{
    std::wstring path(MAX_PATH, L'\0');
    // A path that does not fit is cut and the buffer's size returned, so only a length below the
    // size is a whole path. Otherwise the buffer doubles: 260, 520, 1040 characters.
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    // Cuts before the last backslash: "C:\Tools\program.exe" gives "C:\Tools".
    return Utf8_FromWide(path.substr(0, path.rfind(L'\\')));
}

const char* Program_Bitness()
{
    return sizeof(void*) == 8 ? "64-bit" : "32-bit";
}

namespace {

// Where the loader looks for a name or path, and the flags that make it look only there.
struct Search {
    std::wstring target;
    std::vector<std::wstring> candidates;  // where the file may be, to explain a failure
    DWORD flags = 0;
    std::string tried;
};

Search searchFor(const std::string& nameOrPath)
{
    Search search;
    if (isPath(nameOrPath)) {
        // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR takes only a full path.
        const std::wstring given = Wide_FromUtf8(nameOrPath);
        wchar_t full[MAX_PATH * 2];
        const DWORD length = GetFullPathNameW(given.c_str(), MAX_PATH * 2, full, nullptr);
        // A path that cannot be made full, or does not fit in the buffer, is passed on as it was
        // given.
        search.target = length && length < MAX_PATH * 2 ? std::wstring(full, length) : given;
        search.candidates.push_back(search.target);
        search.flags = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;
        search.tried = Fill_Message(Tr("\"%1\""), {Utf8_FromWide(search.target)});
    } else {
        search.target = Wide_FromUtf8(nameOrPath);
        const std::string folder = Program_Folder();
        // The order follows the loader's, the program's folder before the system folder.
        // Find_UserLibrary stops at the first file present, so swapping these two could make it
        // report a file the loader would not take.
        search.candidates.push_back(Wide_FromUtf8(folder) + L"\\" + search.target);
        search.candidates.push_back(systemFolder() + L"\\" + search.target);
        search.flags = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;
        search.tried = Fill_Message(Tr("\"%1\" in the program's folder %2 and in the system folder "
                                       "(never the current directory)"),
                                    {nameOrPath, folder});
    }
    return search;
}

}  // namespace

UserLibraryFile Find_UserLibrary(const std::string& nameOrPath)
{
    const Search search = searchFor(nameOrPath);
    UserLibraryFile file;
    file.tried = search.tried;
    for (const auto& candidate : search.candidates) {
        // The first file present decides, even when its bitness is wrong, because the loader would
        // meet it first as well.
        if (GetFileAttributesW(candidate.c_str()) == INVALID_FILE_ATTRIBUTES)
            continue;
        const std::uint16_t machine = peMachine(candidate);
        file.path = Utf8_FromWide(candidate);
        // A DLL for another machine, such as ARM64, gives 0 too, but its path is still set.
        file.bits = machine == MachineAmd64 ? 64 : machine == MachineI386 ? 32 : 0;
        break;
    }
    return file;
}

LoadedLibrary Load_UserLibrary(const std::string& nameOrPath)
{
    Restrict_DllSearch();
    const Search search = searchFor(nameOrPath);
    LoadedLibrary result;
    result.tried = search.tried;
    const std::wstring& target = search.target;
    const DWORD flags = search.flags;

    // No box from Windows about a DLL it cannot load: the program says why itself. The
    // modes already set stay (the stick library's helper wants no crash box either).
    const UINT previousMode = SetErrorMode(0);
    SetErrorMode(previousMode | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    result.module = LoadLibraryExW(target.c_str(), nullptr, flags);
    // Read at once, since SetErrorMode and the file checks below make further Windows calls that
    // may overwrite the thread's last error.
    const DWORD error = GetLastError();
    SetErrorMode(previousMode);
    if (result.module)
        return result;

    // The files are examined only after a failure, and the first one with a problem of its own
    // supplies the reason.
    for (const auto& candidate : search.candidates) {
        if (std::string problem = fileProblem(candidate); !problem.empty()) {
            result.reason = problem;
            return result;
        }
    }
    result.reason = Windows_ErrorText(error);
    return result;
}

void* Library_Function(HINSTANCE__* module, const char* name)
{
    return reinterpret_cast<void*>(GetProcAddress(module, name));
}
