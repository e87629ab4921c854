#include "console.h"

#include <windows.h>

#include <cstdlib>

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

// Windows does not tell which program holds a COM port; the message of the open already
// names the usual ones.
std::string Port_HolderNote(const ConverterInfo&)
{
    return {};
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
