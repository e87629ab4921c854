#include "console.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/windows_text.h"

namespace {

DWORD outputModeBefore = 0;
bool outputModeChanged = false;
bool virtualTerminal = false;

bool isConsole(DWORD which)
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

void restoreOutputMode()
{
    if (outputModeChanged)
        SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), outputModeBefore);
}

// The console behind standard output or error, or nullptr when it is a pipe or a file.
HANDLE consoleOf(std::FILE* out)
{
    if (out != stdout && out != stderr)
        return nullptr;
    HANDLE handle = GetStdHandle(out == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) ? handle : nullptr;
}

std::string& writeFailure(std::FILE* out)
{
    static std::string reasons[2];
    return reasons[out == stderr ? 1 : 0];
}

}  // namespace

void Setup_Console()
{
    // The texts are UTF-8; the console shows them right in its UTF-8 code page, whatever
    // the system's OEM code page is. Answers typed in come in UTF-8 too.
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);

    // Colours need the console's virtual-terminal mode (Windows 10 and later). A console
    // that refuses it gets plain text; the mode is put back at exit.
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(output, &mode))
        return;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) {
        virtualTerminal = true;
        return;
    }
    if (SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
        outputModeBefore = mode;
        outputModeChanged = true;
        virtualTerminal = true;
        std::atexit(restoreOutputMode);
    }
}

void Write_Text(std::FILE* out, std::string_view text)
{
    HANDLE console = consoleOf(out);
    if (!console) {
        if (std::fwrite(text.data(), 1, text.size(), out) != text.size() && writeFailure(out).empty() &&
            (out == stdout || out == stderr))
            writeFailure(out) = Windows_ErrorText(GetLastError());
        return;
    }
    // What stdio still holds comes first.
    std::fflush(out);
    const std::wstring wide = Wide_FromUtf8(std::string(text));
    // In pieces: older consoles refuse a single write of more than 64 KiB.
    constexpr std::size_t Piece = 8192;
    for (std::size_t at = 0; at < wide.size(); at += Piece) {
        const DWORD length = static_cast<DWORD>(std::min(Piece, wide.size() - at));
        DWORD written = 0;
        if (!WriteConsoleW(console, wide.data() + at, length, &written, nullptr))
            break;
    }
}

bool Output_Failed(std::FILE* out, std::string* reason)
{
    if (std::fflush(out) != 0 && writeFailure(out).empty())
        writeFailure(out) = Windows_ErrorText(GetLastError());
    if (!std::ferror(out) && writeFailure(out).empty())
        return false;
    *reason = writeFailure(out).empty() ? Windows_ErrorText(ERROR_WRITE_FAULT) : writeFailure(out);
    return true;
}

// A console shows typed keys only while a program reads them: during the update they wait
// in the console's input buffer, which is emptied afterwards so that the command
// interpreter does not get them.
void Hold_TypedInput() {}

bool Release_TypedInput()
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode))
        return false;
    bool typed = false;
    INPUT_RECORD records[64];
    DWORD count = 0;
    if (PeekConsoleInputW(input, records, 64, &count)) {
        for (DWORD i = 0; i < count; ++i)
            typed = typed || (records[i].EventType == KEY_EVENT && records[i].Event.KeyEvent.bKeyDown);
    }
    FlushConsoleInputBuffer(input);
    return typed;
}

bool Output_IsTerminal()
{
    return isConsole(STD_OUTPUT_HANDLE);
}

bool Input_IsTerminal()
{
    return isConsole(STD_INPUT_HANDLE);
}

bool Colour_Possible()
{
    return virtualTerminal;
}

int Output_Columns(std::FILE* out)
{
    if (out != stdout && out != stderr)
        return 0;
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const HANDLE handle = GetStdHandle(out == stdout ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (!GetConsoleScreenBufferInfo(handle, &info))
        return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

std::FILE* Open_Discard()
{
    return std::fopen("NUL", "w");
}
