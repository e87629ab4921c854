// varokeyupdate-cli: the terminal front end. It asks the same questions as the window,
// shows the stick's identity and runs the same update, reporting on standard output.

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <unistd.h>

#include "front_end_options.h"
#include "terminal_outputs.h"
#include "terminal_questions.h"
#include "update_flow.h"
#include "../report/main_window_outputs.h"
#include "../transfer/update_run.h"

int main(int argc, char** argv)
{
    FrontEndOptions options;
    if (const int exitCode = Answer_StartOptions(argc, argv, FrontEnd::Terminal, &options);
        exitCode >= 0)
        return exitCode;

    const bool stdoutIsTerminal = isatty(STDOUT_FILENO) == 1;
    const bool colour = std::getenv("NO_COLOR") == nullptr;
    TerminalOutputs outputs(stdout, stdoutIsTerminal, colour, options.verbose);
    Set_MainWindowOutputs(&outputs);

    FrontEndSession session;
    std::string error;
    if (!session.Open(options, &error)) {
        std::fprintf(stderr, "varokeyupdate-cli: %s\n", error.c_str());
        Set_MainWindowOutputs(nullptr);
        return FrontEndExitFailed;
    }

    TerminalQuestions questions(std::cin, stdout, options.yes, isatty(STDIN_FILENO) == 1);
    TerminalMainWindow window(questions, stdout);
    int result = FrontEndExitFailed;
    if (window.FormShow() && window.ButtonUpgradeClick())
        result = DownloadState == eStateDone ? FrontEndExitDone : FrontEndExitFailed;

    outputs.FinishLine();
    Set_MainWindowOutputs(nullptr);
    session.Close();
    return result;
}
