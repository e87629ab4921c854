// console_probe.exe: runs a program in this console as a command interpreter would, and
// says afterwards what the program left of the console: its code pages, its output mode,
// and what its screen shows. For the console tests under Wine.
//
//   console_probe.exe PROGRAM [ARGUMENT]...
//
// Before it starts PROGRAM it sets both code pages to 850 (the OEM code page of a Western
// European Windows). The console is as wide as its terminal. Ctrl+C typed on the
// console reaches PROGRAM; the probe itself goes on. At the end it prints one line
//   probe: exit N input-cp N output-cp N mode-kept yes|no columns N
// and then every line of the screen, as "screen: " and the line without its trailing
// blanks.

#include <windows.h>

#include <cstdio>
#include <string>

#include "platform/windows_text.h"

namespace {

BOOL WINAPI goOn(DWORD)
{
    return TRUE;
}

std::wstring quoted(const wchar_t* argument)
{
    std::wstring text = L"\"";
    for (const wchar_t* c = argument; *c; ++c) {
        if (*c == L'"')
            text += L'\\';
        text += *c;
    }
    return text + L"\"";
}

// Goes to standard error, which the test keeps apart from the console: a pipe.
void say(const std::string& line)
{
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        say("usage: console_probe.exe PROGRAM [ARGUMENT]...");
        return 2;
    }
    HANDLE screen = GetStdHandle(STD_OUTPUT_HANDLE);
    SetConsoleCP(850);
    SetConsoleOutputCP(850);
    DWORD modeBefore = 0;
    GetConsoleMode(screen, &modeBefore);
    SetConsoleCtrlHandler(goOn, TRUE);

    std::wstring command;
    for (int i = 1; i < argc; ++i)
        command += (command.empty() ? L"" : L" ") + quoted(argv[i]);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        say("probe: cannot start " + Utf8_FromWide(argv[1]) + ": error " + std::to_string(GetLastError()));
        return 1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);

    DWORD modeAfter = 0;
    GetConsoleMode(screen, &modeAfter);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    GetConsoleScreenBufferInfo(screen, &info);
    say("probe: exit " + std::to_string(exitCode) + " input-cp " +
        std::to_string(GetConsoleCP()) + " output-cp " + std::to_string(GetConsoleOutputCP()) +
        " mode-kept " + (modeAfter == modeBefore ? "yes" : "no") + " columns " +
        std::to_string(info.dwSize.X));
    for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
        std::wstring line(static_cast<std::size_t>(info.dwSize.X), L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, line.data(), info.dwSize.X, {0, row}, &read);
        line.resize(read);
        line.erase(line.find_last_not_of(L' ') + 1);
        say("screen: " + Utf8_FromWide(line));
    }
    return 0;
}
