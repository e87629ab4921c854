// varokeyupdate: the window front end.

#include <QApplication>

#include <cstdio>
#include <string>

#include "diagnostic_log.h"
#include "frontend/front_end_options.h"
#include "frontend/front_end_session.h"
#include "i18n/translate.h"
#include "start_up.h"
#include "toolkit/application.h"

int main(int argc, char** argv)
{
    Init_Translations();
    // Help, version and usage errors are answered before a display is needed.
    FrontEndOptions options;
    if (const int exitCode = Answer_StartOptions(argc, argv, FrontEnd::Window, &options);
        exitCode >= 0)
        return exitCode;

    // QApplication takes its own arguments (-platform, -display, ...) out of argv; what is
    // left after our options is the argument text searched for the debug switch.
    QApplication application(argc, argv);
    std::string error;
    if (!Parse_FrontEndOptions(argc, argv, FrontEnd::Window, &options, &error)) {
        std::fprintf(stderr, "varokeyupdate: %s\n", error.c_str());
        return FrontEndExitUsage;
    }
    Set_ApplicationTitle();
    Install_DiagnosticLog();

    FrontEndSession session;
    if (!session.Open(options, &error)) {
        std::fprintf(stderr, "varokeyupdate: %s\n", error.c_str());
        Show_Exception(QString::fromStdString(error));
        return session.NeedsChoice() ? FrontEndExitUsage : FrontEndExitFailed;
    }

    const int result = Run_StartUp(Argument_Text(options.rest));
    // Stops the virtual stick of --simulate and unloads the stick library.
    session.Close();
    return result;
}
