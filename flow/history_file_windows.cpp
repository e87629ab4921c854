#include "history_file.h"

#include <windows.h>

#include <ctime>

#include "platform/windows_text.h"
#include "update_history.h"

namespace {

// %LOCALAPPDATA%: the user's own application data on this machine, not roamed.
std::wstring localAppData()
{
    wchar_t value[MAX_PATH * 2];
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", value, MAX_PATH * 2);
    if (length == 0 || length >= MAX_PATH * 2)
        return {};
    return std::wstring(value, length);
}

// Makes every folder of `path` that does not exist yet; they inherit the user's profile's
// permissions, which keep other users out.
bool makeFolders(const std::wstring& path, DWORD* error)
{
    for (std::size_t slash = path.find(L'\\', 3);; slash = path.find(L'\\', slash + 1)) {
        const std::wstring part = path.substr(0, slash);
        if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            *error = GetLastError();
            return false;
        }
        if (slash == std::wstring::npos)
            return true;
    }
}

// After a write that stopped short (a full disk), the part written is cut off again while
// it still ends the file, so that the history holds whole lines only and no other
// program's line is touched. The append handle cannot truncate, so a second one does.
void takeBackPart(const std::wstring& path, const std::string& part)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file, &size) && size.QuadPart >= static_cast<LONGLONG>(part.size())) {
        LARGE_INTEGER start{};
        start.QuadPart = size.QuadPart - static_cast<LONGLONG>(part.size());
        std::string tail(part.size(), '\0');
        DWORD read = 0;
        if (SetFilePointerEx(file, start, nullptr, FILE_BEGIN)
            && ReadFile(file, tail.data(), static_cast<DWORD>(tail.size()), &read, nullptr)
            && read == tail.size() && tail == part
            && SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
            SetEndOfFile(file);
    }
    CloseHandle(file);
}

// Whether the file ends in the middle of a line: its last byte is no line break. Read
// through a handle of its own, as the append handle may only append.
bool endsMidLine(const std::wstring& path)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size{};
    char last = '\n';
    DWORD read = 0;
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        LARGE_INTEGER end{};
        end.QuadPart = size.QuadPart - 1;
        if (!SetFilePointerEx(file, end, nullptr, FILE_BEGIN) ||
            !ReadFile(file, &last, 1, &read, nullptr))
            read = 0;
    }
    CloseHandle(file);
    return read == 1 && last != '\n';
}

}  // namespace

std::string UpdateHistory_Path()
{
    const std::wstring base = localAppData();
    return base.empty() ? std::string() : Utf8_FromWide(base + L"\\VAROKeyUpdate\\history");
}

std::string History_NowUtc()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_s(&parts, &now);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

bool Append_HistoryLine(const std::string& path, const std::string& whole, std::string* reason)
{
    const std::wstring wide = Wide_FromUtf8(path);
    DWORD error = 0;
    if (!makeFolders(wide.substr(0, wide.rfind(L'\\')), &error)) {
        *reason = Windows_ErrorText(error);
        return false;
    }
    // After a line cut short (no line break at the end of the file) the record starts a
    // line of its own, or it would be glued onto that line and lost with it.
    const std::string line = endsMidLine(wide) ? '\n' + whole : whole;
    // FILE_APPEND_DATA alone makes every write land at the end, so two programs appending
    // at once do not mix their lines.
    HANDLE file = CreateFileW(wide.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *reason = Windows_ErrorText(GetLastError());
        return false;
    }
    // One write of the whole line, so that two programs appending at once do not mix their
    // lines; a write that stops short sets no error, and the next one says why.
    DWORD written = 0;
    bool ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    if (ok && written > 0 && written < line.size()) {
        DWORD more = 0;
        ok = WriteFile(file, line.data() + written, static_cast<DWORD>(line.size() - written),
                       &more, nullptr) && more == line.size() - written;
        written += more;
    }
    const DWORD writeError = ok ? 0 : GetLastError();
    ok = ok && written == line.size();
    CloseHandle(file);
    if (!ok) {
        *reason = Windows_ErrorText(writeError != 0 ? writeError : ERROR_WRITE_FAULT);
        if (written > 0)
            takeBackPart(wide, line.substr(0, written));
    }
    return ok;
}

std::FILE* Open_HistoryForReading(const std::string& path)
{
    const std::wstring wide = Wide_FromUtf8(path);
    return _wfopen(wide.c_str(), L"r");
}
