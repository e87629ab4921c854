// varokeyupdate: the window front end.

#include <QApplication>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

#include "converter_chooser.h"
#include "diagnostic_log.h"
#include "display_check.h"
#include "flow/plain_text.h"
#include "frontend/front_end_options.h"
#include "frontend/front_end_session.h"
#include "frontend/platform_options.h"
#include "frontend/window_converter.h"
#include "i18n/translate.h"
#include "report/diagnostics.h"
#include "start_up.h"
#include "toolkit/application.h"
#include "transfer/run_failure.h"
#include "user_download_unit.h"

namespace {

// Ctrl+C and SIGTERM reach the window through this pipe, so that the handler only does
// what is safe in a signal handler.
int stopPipe[2] = {-1, -1};
volatile std::sig_atomic_t stopped = 0;
FrontEndSession* session = nullptr;

extern "C" void onStopSignal(int)
{
    stopped = 1;
    Request_RunStop();
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(stopPipe[1], &byte, 1);
}

// A hang-up of the terminal the window was started from, a closed pipe, or a message to
// standard error beyond the file-size limit never ends a transfer. Ctrl+C and SIGTERM stop a running update at its next step (the stick stays in
// its boot loader) and then end the program; outside a run they end it at once, with the
// virtual stick's folder removed.
void installSignals(QApplication& application)
{
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGHUP, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
    if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(stopPipe[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        char byte;
        while (read(stopPipe[0], &byte, 1) > 0) {
        }
        if (Form2 && Form2->Run_InProgress()) {
            // The run ends at its next step; the program ends when it has.
            Request_Termination();
            return;
        }
        if (session)
            session->Close();
        std::fprintf(stderr, "varokeyupdate: %s\n", Tr("stopped"));
        _exit(FrontEndExitStopped);
    });
    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    Init_WindowTranslations();
    // Help (also "/?"), version and usage errors are answered before a display is needed.
    FrontEndOptions options;
    if (const StartAnswer answer = Answer_StartOptions(argc, argv, FrontEnd::Window, &options);
        answer.exitCode >= 0) {
        std::fputs(answer.text.c_str(), stdout);
        std::fputs(answer.error.c_str(), stderr);
        return answer.exitCode;
    }

    // QApplication takes its own arguments (-platform, -display, ...) out of argv; the
    // arguments that are neither ours nor its own are the argument text searched for the
    // debug switch.
    Watch_DisplayStart();
    QApplication application(argc, argv);
    Display_Opened();
    std::string error;
    Set_ApplicationTitle();
    Install_DiagnosticLog();

    FrontEndSession frontEndSession;
    session = &frontEndSession;
    installSignals(application);
    // Several converters and no --port: the user picks the VARO-Adapter's in a box.
    if (!frontEndSession.Open(options, &error, /*serial=*/true, Ask_ForConverter)) {
        // The user cancelled the choice: the program ends as after Cancel in a box.
        if (frontEndSession.ChoiceCancelled())
            return FrontEndExitDone;
        error = Neutralise_ControlCharacters(error, /*keepLineBreaks=*/true);
        std::fprintf(stderr, "varokeyupdate: %s\n", error.c_str());
        Show_Exception(QString::fromStdString(Window_Words(error)));
        return frontEndSession.NeedsChoice() ? FrontEndExitUsage : FrontEndExitFailed;
    }
    // None found: said below the window's controls once it is there, in the window's words;
    // "Update" looks for the converter again.
    if (frontEndSession.NoConverterFound())
        Report_Diagnostic(Platform_WindowNoConverterMessage());
    const int result = Run_StartUp(Argument_Text(options.rest), Window_Converter(frontEndSession));
    // Stops the virtual stick of --simulate and unloads the stick library.
    frontEndSession.Close();
    session = nullptr;
    return stopped ? FrontEndExitStopped : result;
}
