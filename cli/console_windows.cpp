#include "console.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "frontend/text_wrap.h"
#include "platform/windows_text.h"

namespace {

// What the console had before the program changed it, put back at exit: the console
// belongs to the command interpreter the program was started from, whose later programs
// would otherwise write in the code page and mode this one chose.
struct ConsoleBefore {
    UINT inputCodePage = 0;   // 0: not changed
    UINT outputCodePage = 0;
    DWORD outputMode = 0;
    bool outputModeChanged = false;
};
ConsoleBefore consoleBefore;
bool virtualTerminal = false;

bool isConsole(DWORD which)
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(which), &mode) != 0;
}

// Runs at every end that passes through exit(): main's return after an update, an error
// or a question answered with stop, and Ctrl+C or Ctrl+Break, which only ask the run to
// stop and so end through main as well. (A console window that is closed goes with the
// settings.)
void restoreConsole()
{
    if (consoleBefore.outputModeChanged)
        SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), consoleBefore.outputMode);
    if (consoleBefore.outputCodePage)
        SetConsoleOutputCP(consoleBefore.outputCodePage);
    if (consoleBefore.inputCodePage)
        SetConsoleCP(consoleBefore.inputCodePage);
}

// Switches one of the console's code pages (read with `get`, set with `set`) to UTF-8, and
// remembers in `before` the one it had when that was another and the switch took.
void useCodePage(UINT (WINAPI *get)(), BOOL (WINAPI *set)(UINT), UINT* before)
{
    const UINT was = get();
    if (was != 0 && was != CP_UTF8 && set(CP_UTF8))
        *before = was;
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

void writeConsole(HANDLE console, std::string_view text)
{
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

// A pipe or a file gets the bytes as they are.
void writeBytes(std::FILE* out, std::string_view text)
{
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() && writeFailure(out).empty() &&
        (out == stdout || out == stderr))
        writeFailure(out) = Windows_ErrorText(GetLastError());
}

// `text` to `out`; a console gets it as UTF-16, broken at word ends for its width when
// `wrap` says so.
void writeText(std::FILE* out, std::string_view text, bool wrap)
{
    HANDLE console = consoleOf(out);
    if (!console) {
        writeBytes(out, text);
        return;
    }
    // What stdio still holds comes first.
    std::fflush(out);
    // The console breaks a long line at its last column, inside a word: the text is broken
    // at word ends before that, from where the cursor stands, for the width the console has
    // now (one column less: a full line would leave the cursor in the next one, and the line
    // end after it an empty line).
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!wrap || !GetConsoleScreenBufferInfo(console, &info)) {
        writeConsole(console, text);
        return;
    }
    const int columns = std::min<int>(info.dwSize.X, info.srWindow.Right - info.srWindow.Left + 1);
    int column = info.dwCursorPosition.X;
    writeConsole(console, columns > 1 ? Wrap_Text(text, columns - 1, &column) : std::string(text));
}

}  // namespace

void Setup_Console()
{
    // The texts are UTF-8; answers typed in come in UTF-8 too, whatever the system's OEM
    // code page is (the texts themselves reach a console as UTF-16, see Write_Text).
    useCodePage(GetConsoleOutputCP, SetConsoleOutputCP, &consoleBefore.outputCodePage);
    useCodePage(GetConsoleCP, SetConsoleCP, &consoleBefore.inputCodePage);
    std::atexit(restoreConsole);

    // Colours need the console's virtual-terminal mode (Windows 10 and later). A console
    // that refuses it gets plain text.
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(output, &mode))
        return;
    if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) {
        virtualTerminal = true;
        return;
    }
    if (SetConsoleMode(output, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
        consoleBefore.outputMode = mode;
        consoleBefore.outputModeChanged = true;
        virtualTerminal = true;
    }
}

void Write_Text(std::FILE* out, std::string_view text)
{
    writeText(out, text, true);
}

void Write_Verbatim(std::FILE* out, std::string_view text)
{
    writeText(out, text, false);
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
