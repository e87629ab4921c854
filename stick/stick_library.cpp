#include "stick_library.h"

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "host/stick_host_protocol.h"
#include "i18n/fill_message.h"
#include "i18n/translate.h"
#include "library_output.h"
#include "library_text.h"
#include "report/diagnostics.h"
#include "stick_host_process.h"
#include "transfer/run_failure.h"

char StickInfo[StickInfoSize] = {};

// The binding of the stick maker's library, the same on every platform: the library runs
// in a helper process (stick_host_process.h) and each call is one request and one answer
// of the helper's protocol. A call waits for as long as the library takes, and ends at once
// when the program is asked to stop or the helper ends.

namespace {

using namespace StickHost;
namespace Process = StickHostProcess;
using Clock = std::chrono::steady_clock;

constexpr const char* LibraryEnvironmentVariable = "VAROKEY_STICK_LIBRARY";

// How often a waiting call looks at a stop request and lets the window paint.
constexpr int WaitSliceMs = 20;

// Bumped whenever the helper is ended, so that a call waiting while the window's events
// run notices when one of them unloaded the library under it.
unsigned hostGeneration = 0;

bool loaded = false;
Process::LibraryChoice library;
std::string received;  // bytes of the helper not yet taken as a frame
std::string lastFailure;
std::function<void()> whileWaiting;
// What the library prints, passed on in measure; `printed` holds what came in one slice.
LibraryOutput output;
std::string printed;
Clock::time_point callStarted{};
bool callUnderWay = false;

enum class Outcome { Answered, Failed };

void setDiagnostic(std::string* diagnostic, const std::string& text)
{
    if (diagnostic)
        *diagnostic = text;
}

Process::Ending endHost(bool now)
{
    const Process::Ending ending = Process::End(now);
    received.clear();
    ++hostGeneration;
    return ending;
}

std::string protocolFault(const char* call)
{
    return Fill_Message(Tr("The stick library's helper program answered %1 with something that "
                           "is no answer to it and was ended."),
                        {call});
}

std::string stopped(const char* call)
{
    return Fill_Message(Tr("The call %1 of the stick library was stopped; its helper program "
                           "was ended."),
                        {call});
}

// The helper ended while a call was in it: the library crashed or ended the process.
std::string describeEnd(const Process::Ending& ending, const char* call)
{
    if (ending.crashed) {
        return Fill_Message(Tr("The stick library crashed (%1) in %2, so the call failed; the "
                               "program goes on. The library: %3. Unplug the VARO-Adapter, plug "
                               "it in again and try once more; if it crashes again, the stick "
                               "maker's library does not work on this system."),
                            {ending.crash, call, library.tried});
    }
    return Fill_Message(Tr("The stick library ended its helper program (exit status %1) in %2, "
                           "so the call failed; the program goes on. The library: %3."),
                        {ending.known ? std::to_string(ending.exitStatus) : "?", call,
                         library.tried});
}

// A C++ exception that left the library: the call's failure, with the library's own text
// shown harmless.
std::string describeException(const std::string& text, const char* call)
{
    return Fill_Message(Tr("The stick library threw an exception in %1, so the call failed; the "
                           "program goes on. Its text: \"%2\". The library: %3."),
                        {call, text.empty() ? std::string(Tr("(none)")) : Library_Text(text),
                         library.tried});
}

class CallClock {
public:
    explicit CallClock(const char* call) : call_(call)
    {
        callStarted = Clock::now();
        callUnderWay = true;
    }
    ~CallClock()
    {
        callUnderWay = false;
        output.End_Call(call_);
    }
    CallClock(const CallClock&) = delete;
    CallClock& operator=(const CallClock&) = delete;

private:
    const char* call_;
};

// Sends one request and waits for its answer. A stop request ends the wait at once and
// the helper with it; so does a helper that answers out of turn.
Outcome exchange(Kind request, const std::string& payload, Kind expected, const char* call,
                 Frame* answer)
{
    if (Run_StopRequested()) {
        lastFailure = Fill_Message(Tr("The call %1 of the stick library was not made: the "
                                      "program was asked to stop."),
                                   {call});
        return Outcome::Failed;
    }
    const CallClock clock(call);
    const unsigned generation = hostGeneration;
    if (!Process::Send(Encode(request, payload))) {
        lastFailure = describeEnd(endHost(false), call);
        return Outcome::Failed;
    }
    for (;;) {
        if (Run_StopRequested()) {
            endHost(true);
            lastFailure = stopped(call);
            return Outcome::Failed;
        }
        const Process::Received got = Process::Receive(received, printed, WaitSliceMs);
        output.Take(printed);
        printed.clear();
        bool malformed = false;
        if (auto frame = Take_Frame(received, &malformed)) {
            if (frame->kind == expected || frame->kind == Kind::ExceptionAnswer) {
                *answer = std::move(*frame);
                // An answer the helper gave just before it ended still counts; the next
                // call starts a new helper.
                if (got == Process::Received::Ended)
                    endHost(false);
                return Outcome::Answered;
            }
            malformed = true;
        }
        if (malformed) {
            endHost(true);
            lastFailure = protocolFault(call);
            return Outcome::Failed;
        }
        if (got == Process::Received::Ended) {
            lastFailure = describeEnd(endHost(false), call);
            return Outcome::Failed;
        }
        if (whileWaiting) {
            whileWaiting();
            if (generation != hostGeneration) {
                lastFailure = stopped(call);
                return Outcome::Failed;
            }
        }
    }
}

std::string cannotLoad(const std::string& reason)
{
    return Fill_Message(Tr("The stick library could not be loaded, so no stick can be found. "
                           "Tried %1: %2."),
                        {library.tried, reason});
}

// Starts a helper and has it load the library; the diagnostic says why not.
bool startAndLoad(std::string* diagnostic)
{
    if (!library.noHost.empty()) {
        setDiagnostic(diagnostic, cannotLoad(library.noHost) + " " + Tr(Process::HowToFix_Library()));
        return false;
    }
    std::string why;
    if (!Process::Start(library.host, &why)) {
        setDiagnostic(diagnostic, why + " " + Tr(Process::HowToFix_Host()));
        return false;
    }
    received.clear();
    Frame answer;
    if (exchange(Kind::LoadRequest, Encode_U32(ProtocolVersion) + library.name,
                 Kind::LoadAnswer, Process::Loader_Name(), &answer) != Outcome::Answered) {
        setDiagnostic(diagnostic, cannotLoad(lastFailure));
        endHost(true);
        return false;
    }
    if (answer.kind != Kind::LoadAnswer || answer.payload.empty()) {
        endHost(true);
        setDiagnostic(diagnostic, Tr("The stick library's helper program gave no answer to "
                                     "loading the library."));
        return false;
    }
    const auto status = static_cast<LoadStatus>(answer.payload[0]);
    std::string reason = Library_Text(answer.payload.substr(1));
    if (status == LoadStatus::Loaded)
        return true;
    endHost(true);
    switch (status) {
    case LoadStatus::OpenFailed:
        if (reason.empty())
            reason = Tr("no reason given by the loader");
        setDiagnostic(diagnostic, cannotLoad(reason) + " " + Tr(Process::HowToFix_Library()));
        break;
    case LoadStatus::NoGetSerialNumber:
    case LoadStatus::NoInitSwDownLoad:
    {
        const char* missing =
            status == LoadStatus::NoGetSerialNumber ? "getSerialNumber" : "initSwDownLoad";
        setDiagnostic(diagnostic,
                      Fill_Message(Tr("The stick library %1 was loaded but does not export %2 "
                                      "(tried %3 and _%4: %5), so it is not the stick maker's "
                                      "library."),
                                   {library.tried, missing, missing, missing, reason})
                          + " " + Tr(Process::HowToFix_Library()));
        break;
    }
    default:
        setDiagnostic(diagnostic,
                      Fill_Message(Tr("The stick library's helper program %1 belongs to another "
                                      "version of this program."),
                                   {library.host})
                          + " " + Tr(Process::HowToFix_Host()));
        break;
    }
    return false;
}

// The helper of the session, started again (and the library loaded again) after a crash or
// a stop ended the last one.
bool hostReady()
{
    if (Process::Running())
        return true;
    std::string diagnostic;
    if (startAndLoad(&diagnostic))
        return true;
    lastFailure = diagnostic;
    return false;
}

// A call that got no answer of the library's own fails like the library's own failure,
// and says why.
int failed()
{
    Report_Diagnostic(lastFailure);
    return -1;
}

}  // namespace

bool Load_StickLibrary(const std::string& path, std::string* diagnostic)
{
    Unload_StickLibrary();

    std::string name = path;
    std::string source = Tr("named with --stick-library");
    if (name.empty()) {
        const char* fromEnvironment = std::getenv(LibraryEnvironmentVariable);
        if (fromEnvironment && *fromEnvironment) {
            name = fromEnvironment;
            source = Fill_Message(Tr("named by %1"), {LibraryEnvironmentVariable});
        } else {
            name = Process::Default_LibraryName();
            source = Tr("the default name");
        }
    }
    library = Process::Choose_Library(name, source);

    if (!startAndLoad(diagnostic))
        return false;
    loaded = true;
    setDiagnostic(diagnostic, std::string());
    return true;
}

void Unload_StickLibrary()
{
    loaded = false;
    endHost(false);
}

bool StickLibrary_Loaded()
{
    return loaded;
}

const std::string& StickLibrary_LastFailure()
{
    return lastFailure;
}

void Set_StickLibraryWaiting(std::function<void()> callback)
{
    whileWaiting = std::move(callback);
}

std::chrono::milliseconds StickLibrary_CallWaited()
{
    if (!callUnderWay)
        return std::chrono::milliseconds(0);
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - callStarted);
}

int getSerialNumber(char* info)
{
    lastFailure.clear();
    // Without the library there is no stick: the same answer as the library's own failure.
    if (!loaded || !info)
        return -1;
    if (!hostReady())
        return failed();
    Frame answer;
    if (exchange(Kind::QueryRequest, std::string(info, StickInfoSize), Kind::QueryAnswer,
                 "getSerialNumber", &answer) != Outcome::Answered)
        return failed();
    if (answer.kind == Kind::ExceptionAnswer) {
        lastFailure = describeException(answer.payload, "getSerialNumber");
        return failed();
    }
    if (answer.payload.size() != 4 + StickInfoSize) {
        endHost(true);
        lastFailure = protocolFault("getSerialNumber");
        return failed();
    }
    // Exactly the record's 100 bytes come back, whatever the library wrote beyond them.
    std::memcpy(info, answer.payload.data() + 4, StickInfoSize);
    return static_cast<int>(Decode_U32(answer.payload, 0));
}

int initSwDownLoad()
{
    lastFailure.clear();
    if (!loaded)
        return -1;
    if (!hostReady())
        return failed();
    Frame answer;
    if (exchange(Kind::SwitchRequest, {}, Kind::SwitchAnswer, "initSwDownLoad", &answer)
        != Outcome::Answered)
        return failed();
    if (answer.kind == Kind::ExceptionAnswer) {
        lastFailure = describeException(answer.payload, "initSwDownLoad");
        return failed();
    }
    if (answer.payload.size() != 4) {
        endHost(true);
        lastFailure = protocolFault("initSwDownLoad");
        return failed();
    }
    return static_cast<int>(Decode_U32(answer.payload, 0));
}
