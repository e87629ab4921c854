// varokeyupdate-cli: the terminal front end. It asks the window's questions in words,
// shows the stick's identity and runs the same update through the same flow, reporting on
// standard output.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "after_update.h"
#include "console.h"
#include "flow/failure_reason.h"
#include "flow/update_flow.h"
#include "flow/update_history.h"
#include "frontend/front_end_options.h"
#include "frontend/front_end_session.h"
#include "i18n/translate.h"
#include "report/main_window_outputs.h"
#include "run_signals.h"
#include "stick/diagnostics.h"
#include "terminal_outputs.h"
#include "terminal_questions.h"
#include "transfer/run_failure.h"
#include "transfer/update_run.h"

namespace {

constexpr const char* Program = "varokeyupdate-cli";
// How long a stick may take to come back from its reboot before it is read again.
constexpr std::chrono::milliseconds RereadLimit{10000};
constexpr std::chrono::milliseconds RereadInterval{250};

void printError(const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", Program, message.c_str());
    std::fflush(stderr);
}

int listConverters(const FrontEndOptions& options)
{
    std::vector<std::string> notes;
    const auto converters = List_FtdiConverters(options.serial, {}, &notes);
    if (converters.empty())
        std::fputs(Tr("No FTDI converter found.\n"), stdout);
    else
        std::fputs(Format_Converters(converters).c_str(), stdout);
    for (const auto& note : notes)
        printError(note);
    return FrontEndExitDone;
}

// The stick's identity and the not-newer warning; the serial line is never opened.
int showInfo(const FrontEndOptions& options, TerminalQuestions& questions)
{
    FrontEndSession session;
    std::string error;
    if (!session.Open(options, &error, /*serial=*/false)) {
        printError(error);
        return FrontEndExitFailed;
    }
    UpdateFlow flow(questions);
    if (!flow.Show_Identity()) {
        printError("Fehler: kein VaroStick am System angeschlossen!");
        return FrontEndExitFailed;
    }
    return FrontEndExitDone;
}

// The one line after "Fehler": what happened and what usually fixes it, and who holds
// the port when another program does.
void reportFailure(const ConverterInfo& converter)
{
    const RunFailure& failure = Last_RunFailure();
    std::string line = Describe_RunFailure(failure);
    if (line.empty())
        line = Tr("The update failed.");
    if (failure.kind == RunFailureKind::eOpenFailed) {
        if (const std::string holders = Port_HolderNote(converter); !holders.empty())
            line += " " + holders;
    }
    if (Stop_Signal() != 0 && failure.kind != RunFailureKind::eStopped) {
        line += std::string(" ") +
                Tr("The update was stopped; the stick stays in its boot loader, and a new "
                   "run mends it.");
    }
    printError(line);
}

int runUpdate(const FrontEndOptions& options, TerminalQuestions& questions,
              TerminalOutputs& outputs)
{
    FrontEndSession session;
    std::string error;
    if (!session.Open(options, &error)) {
        printError(error);
        return session.NeedsChoice() ? FrontEndExitUsage : FrontEndExitFailed;
    }

    UpdateFlow flow(questions);
    if (flow.Start_Up() == FlowResult::EndProgram)
        return Stop_Signal() ? FrontEndExitStopped : FrontEndExitFailed;
    // The window waits at "Update" and "Ende"; so does the terminal. After the warning
    // that the stick's firmware is not older, Enter means Ende.
    const GoAhead goAhead = questions.Ask_GoAhead(flow.NotNewer() ? GoAhead::End : GoAhead::Update);
    if (goAhead == GoAhead::End || Stop_Signal())
        return Stop_Signal() ? FrontEndExitStopped : FrontEndExitFailed;

    const bool stickWasFound = StickFound == 1;
    const ConverterInfo& converter = session.Converter();
    if (!converter.port.empty() || !converter.serial.empty())
        std::printf(Tr("\nPort: %s\n"), Describe_Converter(converter).c_str());
    std::fflush(stdout);

    if (flow.Update_Click() == FlowResult::EndProgram)
        return Stop_Signal() ? FrontEndExitStopped : FrontEndExitFailed;
    outputs.FinishLine();

    if (DownloadState != eStateDone) {
        reportFailure(converter);
        return Stop_Signal() ? FrontEndExitStopped : FrontEndExitFailed;
    }
    if (stickWasFound && !Stop_Signal())
        Print_AfterUpdate(stdout, Read_StickAfterUpdate(RereadLimit, RereadInterval), RereadLimit);
    return FrontEndExitDone;
}

}  // namespace

int main(int argc, char** argv)
{
    Init_Translations();
    Setup_Console();
    Install_RunSignals();

    FrontEndOptions options;
    if (const int exitCode = Answer_StartOptions(argc, argv, FrontEnd::Terminal, &options);
        exitCode >= 0)
        return exitCode;

    Set_DiagnosticSink([](const std::string& message) { printError(message); });
    if (options.history) {
        // An empty history is an answer too, not a failure.
        Print_UpdateHistory(stdout);
        return FrontEndExitDone;
    }
    if (options.list)
        return listConverters(options);

    TerminalOutputs outputs(stdout, Output_IsTerminal(),
                            Colour_Wanted(std::getenv("NO_COLOR"), std::getenv("TERM")) &&
                                Colour_Possible(),
                            options.verbose);
    Set_MainWindowOutputs(&outputs);
    TerminalQuestions questions(std::cin, stdout, options.yes, Input_IsTerminal());

    const int result = options.info ? showInfo(options, questions)
                                    : runUpdate(options, questions, outputs);
    outputs.FinishLine();
    Set_MainWindowOutputs(nullptr);
    if (Stop_Signal() != 0) {
        return FrontEndExitStopped;
    }
    return result;
}
