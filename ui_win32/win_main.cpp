// VAROKeyUpdate.exe: the window front end for Windows, of the platform's own controls.

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstdio>
#include <exception>
#include <utility>
#include <string>
#include <vector>

#include "converter_chooser.h"
#include "frontend/front_end_options.h"
#include "frontend/front_end_session.h"
#include "frontend/platform_options.h"
#include "frontend/window_converter.h"
#include "help_box.h"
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

// Whether `which` (STD_OUTPUT_HANDLE, ...) was given a file or a pipe by whoever started
// the program (a script asking for the help); a program started by a double click, or
// from a console without redirection, has none.
bool redirected(DWORD which)
{
    const HANDLE given = GetStdHandle(which);
    if (given == nullptr || given == INVALID_HANDLE_VALUE)
        return false;
    const DWORD type = GetFileType(given);
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
}

// The help (also "/?"), the version or a usage error: in a box, or where the output was
// redirected to (a script asking), there.
void showStartAnswer(const StartAnswer& answer)
{
    const std::string& text = answer.error.empty() ? answer.text : answer.error;
    const DWORD which = answer.error.empty() ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    if (redirected(which)) {
        DWORD written = 0;
        WriteFile(GetStdHandle(which), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    Show_StartAnswer(text, !answer.error.empty());
}

int runWindows(const FrontEndOptions& options, WindowConverter converter)
{
    // CmdLineArgs points into this copy for as long as the windows live.
    static std::string storedArguments;
    storedArguments = Argument_Text(options.rest);
    CmdLineArgs = storedArguments.c_str();

    TForm2::Register_Class();
    TFormInfo::Register_Class();
    Form2 = new TForm2(std::move(converter));
    FormInfo = new TFormInfo();
    for (const auto& diagnostic : earlyDiagnostics)
        Form2->Add_Diagnostic(diagnostic);
    earlyDiagnostics.clear();

    // FormShow runs before the main window reaches the screen; its boxes run their own
    // loops.
    Form2->Show_AtStartUp();
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (Form2->Filter_Input(message))
            continue;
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
    Init_WindowTranslations();
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&controls);

    std::vector<std::string> arguments = utf8Arguments();
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    FrontEndOptions options;
    if (const StartAnswer answer = Answer_StartOptions(static_cast<int>(arguments.size()),
                                                       argv.data(), FrontEnd::Window, &options);
        answer.exitCode >= 0) {
        showStartAnswer(answer);
        return answer.exitCode;
    }

    Set_DiagnosticSink([](const std::string& message) {
        if (Form2)
            Form2->Add_Diagnostic(message);
        else
            earlyDiagnostics.push_back(message);
    });

    // Several converters and no --port: the user picks the VARO-Adapter's in a box.
    FrontEndSession session;
    std::string error;
    if (!session.Open(options, &error, /*serial=*/true, Ask_ForConverter)) {
        // The user cancelled the choice: the program ends as after Cancel in a box.
        if (session.ChoiceCancelled())
            return FrontEndExitDone;
        Show_Exception(nullptr, Wide(Window_Words(error)));
        return session.NeedsChoice() ? FrontEndExitUsage : FrontEndExitFailed;
    }
    // None found: said below the window's controls, in the window's words; "Update" looks
    // for the converter again.
    if (session.NoConverterFound())
        Report_Diagnostic(Platform_WindowNoConverterMessage());

    int result = 0;
    try {
        result = runWindows(options, Window_Converter(session));
    } catch (const std::exception& exception) {
        Show_Exception(nullptr, Wide(exception.what()));
    } catch (...) {
        Show_Exception(nullptr, L"Unbekannter Fehler");
    }
    session.Close();
    return result;
}
