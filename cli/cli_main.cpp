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
#include "../transfer/main_window_outputs.h"
#include "../transfer/update_run.h"

namespace {

constexpr int exitDone = 0;
constexpr int exitFailed = 1;
constexpr int exitUsage = 2;

}  // namespace

int main(int argc, char** argv)
{
    FrontEndOptions options;
    std::string error;
    if (!Parse_FrontEndOptions(argc, argv, FrontEnd::Terminal, &options, &error)) {
        std::fprintf(stderr, "varokeyupdate-cli: %s\nTry 'varokeyupdate-cli --help'.\n",
                     error.c_str());
        return exitUsage;
    }
    if (options.help) {
        std::fputs(FrontEnd_Usage(FrontEnd::Terminal).c_str(), stdout);
        return exitDone;
    }
    if (options.version) {
        std::printf("varokeyupdate-cli %s\nVaro Key FirmwareUpdate\n", VAROKEY_VERSION);
        return exitDone;
    }

    const bool stdoutIsTerminal = isatty(STDOUT_FILENO) == 1;
    const bool colour = std::getenv("NO_COLOR") == nullptr;
    TerminalOutputs outputs(stdout, stdoutIsTerminal, colour, options.verbose);
    Set_MainWindowOutputs(&outputs);

    FrontEndSession session;
    if (!session.Open(options, &error)) {
        std::fprintf(stderr, "varokeyupdate-cli: %s\n", error.c_str());
        Set_MainWindowOutputs(nullptr);
        return exitFailed;
    }

    TerminalQuestions questions(std::cin, stdout, options.yes, isatty(STDIN_FILENO) == 1);
    TerminalMainWindow window(questions, stdout);
    int result = exitFailed;
    if (window.FormShow() && window.ButtonUpgradeClick())
        result = DownloadState == eStateDone ? exitDone : exitFailed;

    outputs.FinishLine();
    Set_MainWindowOutputs(nullptr);
    session.Close();
    return result;
}
