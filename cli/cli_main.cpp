// varokeyupdate-cli: the terminal front end. It asks the window's questions in words,
// shows the stick's identity and runs the same update through the same flow, reporting on
// standard output.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "console.h"
#include "exit_status.h"
#include "flow/failure_reason.h"
#include "flow/plain_text.h"
#include "flow/run_outcome_text.h"
#include "flow/update_flow.h"
#include "flow/update_history.h"
#include "frontend/front_end_options.h"
#include "frontend/front_end_session.h"
#include "frontend/platform_options.h"
#include "i18n/translate.h"
#include "json_line.h"
#include "report/diagnostics.h"
#include "report/main_window_outputs.h"
#include "run_signals.h"
#include "serial/ftdi_messages.h"
#include "terminal_outputs.h"
#include "terminal_questions.h"
#include "transfer/firmware_payload.h"
#include "transfer/run_failure.h"
#include "transfer/update_run.h"

namespace {

constexpr const char* Program = "varokeyupdate-cli";

bool jsonOutput = false;
// With --json: an "error" or "result" object has been printed, which a script reads as
// how the program ended.
bool endingPrinted = false;

// Each line made harmless for the terminal: the text may hold a --port argument or a
// backend's words about it. The same message twice in a row is said once (a backend's
// diagnostic that is also the failure's reason). With --json an error that ends the
// program is an "error" object, and a note the program goes on after (a stick library
// that cannot be loaded, a history that cannot be written) a "warning"; an error whose
// words came as a warning just before is printed all the same, as the end it is.
void printMessage(const std::string& message, const char* jsonType)
{
    static std::string lastMessage;
    static std::string lastType;
    if (message == lastMessage && (!jsonOutput || lastType == jsonType))
        return;
    lastMessage = message;
    lastType = jsonType;
    if (jsonOutput) {
        JsonLine(jsonType).Text("message", message).Print(stdout);
        endingPrinted = endingPrinted || lastType == "error";
        return;
    }
    const std::string shown = Neutralise_ControlCharacters(message, /*keepLineBreaks=*/true);
    Print_Text(stderr, "%s: %s\n", Program, shown.c_str());
    std::fflush(stderr);
}

void printError(const std::string& message)
{
    printMessage(message, "error");
}

// The first sentence of a backend's reason for not listing: --list says only that the
// backend cannot be used and why in short.
std::string firstSentence(const std::string& text)
{
    // The reason's first clause: up to its first ". " or ": " (what could not be loaded,
    // without the loader's own words and the fix).
    const std::size_t end = std::min(text.find(". "), text.find(": "));
    return end == std::string::npos ? text : text.substr(0, end);
}

int listConverters(const FrontEndOptions& options)
{
    const std::vector<std::string> backends =
        options.backendGiven ? std::vector<std::string>{options.serial.backend}
                             : Available_SerialBackends();
    std::vector<ConverterInfo> all;
    std::vector<std::string> unusable;
    for (const auto& backend : backends) {
        std::vector<std::string> notes;
        const auto found = List_FtdiConverters(options.serial, backend, &notes);
        all.insert(all.end(), found.begin(), found.end());
        for (const auto& note : notes) {
            const std::string prefix = backend + ": ";
            const std::string reason = note.starts_with(prefix) ? note.substr(prefix.size()) : note;
            if (jsonOutput)
                JsonLine("backend").Text("backend", backend).Flag("available", false)
                    .Text("reason", reason).Print(stdout);
            else
                unusable.push_back(FtdiMessage(Tr("%1: not available (%2)"),
                                               {backend, firstSentence(reason)}));
        }
    }
    if (jsonOutput) {
        for (const auto& c : all) {
            JsonLine("converter").Text("backend", c.backend).Text("port", c.port)
                .Text("by_id", c.byId).Text("product", c.product).Text("serial", c.serial)
                .Print(stdout);
        }
    } else if (!all.empty()) {
        Write_Text(stdout, Neutralise_ControlCharacters(Format_Converters(all), true));
    }
    if (!jsonOutput) {
        for (const auto& line : unusable)
            Write_Text(stdout, line + "\n");
    }
    // Without --backend an update may go another way than the listing's backend.
    if (!options.backendGiven) {
        for (const DefaultWay& way : Default_Ways(options.serial, all)) {
            if (jsonOutput)
                JsonLine("way").Text("port", way.converter.port).Text("backend", way.backend)
                    .Text("reason", way.why).Print(stdout);
            else
                Write_Text(stdout, Neutralise_ControlCharacters(Describe_DefaultWay(way), true) + "\n");
        }
    }
    if (all.empty()) {
        printError(Platform_NoConverterMessage());
        return FrontEndExitFailed;
    }
    std::fflush(stdout);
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
    const bool found = flow.Show_Identity();
    if (jsonOutput) {
        JsonLine line("info");
        line.Flag("stick_found", found);
        if (found)
            line.Text("serial", questions.SerialText()).Text("firmware", questions.FirmwareText());
        line.Text("firmware_new", FirmwareVersion).Flag("newer", found && !flow.NotNewer());
        line.Print(stdout);
    }
    if (!found) {
        printError("Fehler: kein VaroStick am System angeschlossen!");
        return FrontEndExitFailed;
    }
    return FrontEndExitDone;
}

// The one line after "Fehler": what happened and what usually fixes it (the backend's
// words on a port that cannot be opened name who holds it where the system shows it).
std::string failureLine(const RunFailure& failure)
{
    std::string line = Describe_RunFailure(failure);
    if (line.empty())
        line = Tr("The update failed.");
    if (Stop_Signal() != 0 && failure.kind != RunFailureKind::eStopped) {
        line += std::string(" ") +
                Tr("The update was stopped; the stick stays in its boot loader, and a new "
                   "run mends it.");
    }
    return line;
}

const char* afterName(StickReading reading)
{
    switch (reading) {
    case StickReading::eNewFirmware: return "new_firmware";
    case StickReading::eOtherFirmware: return "other_firmware";
    case StickReading::eNoLibrary: return "no_library";
    case StickReading::eOtherStick: return "other_stick";
    case StickReading::eNotRead:
    case StickReading::eNotAttempted: return "not_read";
    }
    return "not_read";
}

// Where the program ended before an update ran, and what that means, for the one line on
// standard error (or the "result" object of --json): no question ends the program without
// saying so.
enum class EndedAt { eConditions, eNoStick, eGoAhead, eDownloadMode };

int endBeforeTheUpdate(EndedAt where, const TerminalQuestions& questions)
{
    struct Place {
        const char* name;
        const char* sentence;
    };
    static const Place places[] = {
        {"conditions", N_("The conditions were not accepted, so nothing was written to the "
                          "stick.")},
        {"no_stick", N_("No VaroStick was found, and the program ended there, as OK at "
                        "\"kein VaroStick\" does: plug the VARO-Key into its VARO-Adapter and "
                        "start again. Nothing was written to the stick.")},
        {"go_ahead", N_("The update was not started; nothing was written to the stick.")},
        {"download_mode", N_("The update was ended at \"Firmware-Update nicht "
                             "initialisierbar\"; nothing was written to the stick.")},
    };
    const Place& place = places[static_cast<int>(where)];
    std::string reason = Tr(place.sentence);
    if (questions.AnsweredWithoutTerminal())
        reason += std::string(" ") + Tr("Standard input is not a terminal and --yes was not "
                                        "given, so every question was answered with the "
                                        "choice that stops; give --yes to update without "
                                        "questions.");
    const int exitCode = Stop_Signal() ? FrontEndExitStopped : FrontEndExitFailed;
    if (jsonOutput) {
        JsonLine("result").Text("result", "not_started").Text("ended_at", place.name)
            .Text("reason", reason).Number("exit", exitCode).Print(stdout);
        endingPrinted = true;
    } else if (!Stop_Signal()) {
        printError(reason);
    }
    return exitCode;
}

int runUpdate(const FrontEndOptions& options, TerminalQuestions& questions,
              TerminalOutputs& outputs)
{
    FrontEndSession session;
    std::string error;
    if (!session.Open(options, &error)) {
        printError(error);
        return SessionFailure_ExitStatus(session);
    }

    UpdateFlow flow(questions);
    if (flow.Start_Up() == FlowResult::EndProgram)
        return endBeforeTheUpdate(questions.LastBox() == &NoStickBox ? EndedAt::eNoStick
                                                                     : EndedAt::eConditions,
                                  questions);
    // The window waits at "Update" and "Ende"; so does the terminal. After the warning
    // that the stick's firmware is not older, Enter means Ende.
    const GoAhead goAhead = questions.Ask_GoAhead(flow.NotNewer() ? GoAhead::End : GoAhead::Update);
    if (goAhead == GoAhead::End || Stop_Signal())
        return endBeforeTheUpdate(EndedAt::eGoAhead, questions);

    const ConverterInfo& converter = session.Converter();
    if (!jsonOutput && !options.quiet && (!converter.port.empty() || !converter.serial.empty()))
        Print_Text(stdout, Tr("\nPort: %s\n"),
                   Neutralise_ControlCharacters(Describe_Converter(converter)).c_str());
    std::fflush(stdout);

    const UpdateOutcome outcome = flow.Update_Click();
    if (outcome.flow == FlowResult::EndProgram)
        return endBeforeTheUpdate(EndedAt::eDownloadMode, questions);
    outputs.FinishLine();

    const int exitCode = Update_ExitStatus(outcome, Stop_Signal() != 0);
    JsonLine result("result");
    result.Text("result", outcome.done ? "done" : "failed").Text("status", outputs.LastStatus());
    if (options.quiet)
        Print_Text(stdout, "Status: %s\n", outputs.LastStatus().c_str());
    if (!outcome.done) {
        const std::string line = failureLine(outcome.failure);
        result.Text("failure", FailureCase_Name(Classify_RunFailure(outcome.failure)))
            .Number("packet", outcome.failure.packet)
            .Number("timeouts", outcome.failure.timeouts)
            .Text("reason", line);
        if (!jsonOutput)
            printError(line);
    }
    // What the stick reports after a success, or after a failure that left the whole
    // verified image in the boot loader, as the flow read it: the serial numbers name a
    // stick that is not the one written.
    const AfterReading& after = outcome.after;
    result.Text("after", afterName(after.result)).Text("firmware_after", after.firmwareText)
        .Text("serial_before", after.serialBefore).Text("serial_after", after.serialText);
    if (const std::string line = Describe_AfterReading(after, ReadAgainBy::eInfoOption);
        !line.empty()) {
        // Another stick is no outcome to read past: standard error too, with the failures.
        if (after.result == StickReading::eOtherStick && !jsonOutput)
            printError(line);
        else if (!jsonOutput)
            Write_Text(stdout, line + "\n");
        std::fflush(stdout);
    }
    if (jsonOutput) {
        result.Number("exit", exitCode).Print(stdout);
        endingPrinted = true;
    }
    return exitCode;
}

// Output that could not be written whole (a full disk, a file-size limit) does not change
// the exit status; it is said on standard error, with how the program ended.
void noteLostOutput(const TerminalOutputs& outputs)
{
    std::string reason;
    if (!Output_Failed(stdout, &reason))
        return;
    char text[1024];
    if (outputs.LastStatus().empty())
        std::snprintf(text, sizeof text,
                      Tr("Standard output could not be written whole (%s), so part of what "
                         "this program printed is missing."),
                      reason.c_str());
    else
        std::snprintf(text, sizeof text,
                      Tr("Standard output could not be written whole (%s), so part of what "
                         "this program printed is missing; the update ended with \"%s\"."),
                      reason.c_str(), outputs.LastStatus().c_str());
    Print_Text(stderr, "%s: %s\n", Program, text);
    std::fflush(stderr);
}

// Whether --json (or a shortening of it, --js, ...) is among the arguments, for a usage
// error that ends the program before the options are known.
bool jsonAskedFor(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--")
            break;
        if (argument.size() >= 3 && std::string_view("--json").starts_with(argument))
            return true;
    }
    return false;
}

// With --json, a program that ends with a non-zero status has said how in an "error" or
// "result" object; where nothing else did (a stop while the history was printed, say),
// this says it.
void endJson(int exitCode)
{
    if (!jsonOutput || exitCode == FrontEndExitDone || endingPrinted)
        return;
    const std::string message =
        exitCode == FrontEndExitStopped
            ? Tr("The program was stopped (Ctrl+C or SIGTERM) before it had finished.")
            : Tr("The program ended without finishing what it was asked to do.");
    JsonLine("error").Text("message", message).Number("exit", exitCode).Print(stdout);
    endingPrinted = true;
}

}  // namespace

int main(int argc, char** argv)
{
    Init_Translations();
    Setup_Console();
    Install_RunSignals();

    FrontEndOptions options;
    if (const StartAnswer answer = Answer_StartOptions(argc, argv, FrontEnd::Terminal, &options);
        answer.exitCode >= 0) {
        Write_Text(stdout, answer.text);
        Write_Text(stderr, answer.error);
        // A script that asked for JSON reads the usage error as one, too.
        if (!answer.error.empty() && jsonAskedFor(argc, argv))
            JsonLine("error").Text("message", answer.error).Number("exit", answer.exitCode)
                .Print(stdout);
        return answer.exitCode;
    }

    jsonOutput = options.json;
    Set_DiagnosticSink([](const std::string& message) { printMessage(message, "warning"); });
    if (options.history) {
        // An empty history is an answer too, not a failure.
        Print_UpdateHistory([](const std::string& line) { Write_Text(stdout, line); },
                            options.json);
        std::fflush(stdout);
        const int result = Stop_Signal() != 0 ? FrontEndExitStopped : FrontEndExitDone;
        endJson(result);
        return result;
    }
    if (options.list) {
        const int result = listConverters(options);
        endJson(result);
        return result;
    }

    // With --json standard output holds only JSON: the questions go to standard error.
    // With --quiet and --yes nothing asks, so nothing of the questions is shown; the
    // identity that --info shows is its outcome, and stays.
    std::FILE* silent = options.quiet && !options.info && (options.yes || !Input_IsTerminal())
                            ? Open_Discard()
                            : nullptr;
    std::FILE* questionsOut = options.json ? stderr : silent ? silent : stdout;
    const OutputStyle style = options.json    ? OutputStyle::Json
                              : options.quiet ? OutputStyle::Quiet
                                              : OutputStyle::Text;
    TerminalOutputs outputs(stdout, Output_IsTerminal(),
                            Colour_Wanted(std::getenv("NO_COLOR"), std::getenv("TERM")) &&
                                Colour_Possible(),
                            options.verbose, style);
    Set_MainWindowOutputs(&outputs);
    TerminalQuestions questions(std::cin, questionsOut, options.yes, Input_IsTerminal());
    questions.Set_Outputs(&outputs);

    int result = options.info ? showInfo(options, questions)
                              : runUpdate(options, questions, outputs);
    outputs.FinishLine();
    Set_MainWindowOutputs(nullptr);
    if (silent)
        std::fclose(silent);
    noteLostOutput(outputs);
    if (Stop_Signal() != 0)
        result = FrontEndExitStopped;
    endJson(result);
    return result;
}
