// VAROKeyUpdate.exe: the window front end for Windows, of the platform's own controls.

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "frontend/front_end_options.h"
#include "frontend/front_end_session.h"
#include "i18n/translate.h"
#include "message_box.h"
#include "report/diagnostics.h"
#include "user_download_unit.h"
#include "varo_info.h"
#include "win_form.h"

namespace {

// Diagnostics reported before the main window exists (loading the stick library) wait
// here for its log.
std::vector<std::string> earlyDiagnostics;

std::vector<std::string> utf8Arguments()
{
    std::vector<std::string> arguments;
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i)
            arguments.push_back(Utf8(wide[i]));
        LocalFree(wide);
    }
    if (arguments.empty())
        arguments.emplace_back("VAROKeyUpdate.exe");
    return arguments;
}

std::string argumentText(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const auto& argument : arguments) {
        if (!text.empty())
            text += ' ';
        text += argument;
    }
    return text;
}

int runWindows(const FrontEndOptions& options, const std::string& converter)
{
    // CmdLineArgs points into this copy for as long as the windows live.
    static std::string storedArguments;
    storedArguments = argumentText(options.rest);
    CmdLineArgs = storedArguments.c_str();

    TForm2::Register_Class();
    TFormInfo::Register_Class();
    Form2 = new TForm2(converter);
    FormInfo = new TFormInfo();
    for (const auto& diagnostic : earlyDiagnostics)
        Form2->Add_Diagnostic(diagnostic);
    earlyDiagnostics.clear();

    // FormShow runs before the main window reaches the screen; its boxes run their own
    // loops.
    Form2->Show_AtStartUp();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(Form2->Handle, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    delete FormInfo;
    FormInfo = nullptr;
    delete Form2;
    Form2 = nullptr;
    return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    Init_Translations();
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&controls);

    std::vector<std::string> arguments = utf8Arguments();
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // --help, --version and usage errors are written where a GUI program has no output of
    // its own: to the console it was started from, unless its output is redirected.
    const HANDLE given = GetStdHandle(STD_OUTPUT_HANDLE);
    if ((given == nullptr || given == INVALID_HANDLE_VALUE) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        [[maybe_unused]] FILE* out = std::freopen("CONOUT$", "w", stdout);
        [[maybe_unused]] FILE* err = std::freopen("CONOUT$", "w", stderr);
    }
    FrontEndOptions options;
    if (const int exitCode =
            Answer_StartOptions(static_cast<int>(arguments.size()), argv.data(), FrontEnd::Window, &options);
        exitCode >= 0)
        return exitCode;

    Set_DiagnosticSink([](const std::string& message) {
        if (Form2)
            Form2->Add_Diagnostic(message);
        else
            earlyDiagnostics.push_back(message);
    });

    FrontEndSession session;
    std::string error;
    if (!session.Open(options, &error)) {
        Show_Exception(nullptr, Wide(error));
        return session.NeedsChoice() ? FrontEndExitUsage : FrontEndExitFailed;
    }
    // The converter the update writes to: the one chosen among those found, else the port
    // named with --port (a COM port that the system does not list as FTDI's).
    ConverterInfo converter = session.Converter();
    if (converter.port.empty() && converter.serial.empty() && !options.serial.port.empty())
        converter = {options.serial.backend, options.serial.port, {}, {}, {}};
    const std::string converterText =
        converter.port.empty() && converter.serial.empty() ? std::string() : Describe_Converter(converter);

    int result = 0;
    try {
        result = runWindows(options, converterText);
    } catch (const std::exception& exception) {
        Show_Exception(nullptr, Wide(exception.what()));
    } catch (...) {
        Show_Exception(nullptr, L"Unbekannter Fehler");
    }
    session.Close();
    return result;
}
