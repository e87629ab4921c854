#include "update_flow.h"

#include <thread>

#include "failure_reason.h"
#include "report/main_window_outputs.h"
#include "report/diagnostics.h"
#include "serial/port_kind.h"
#include "serial/serial_channel.h"
#include "serial/serial_port.h"
#include "stick/stick_info.h"
#include "stick/stick_library.h"
#include "transfer/firmware_payload.h"
#include "transfer/run_failure.h"
#include "transfer/update_run.h"
#include "update_history.h"

std::uint8_t StickFound = 0;

namespace {

// Where the version digits stand in the embedded firmware's label " FW-0112".
constexpr std::size_t FirmwareVersionDigits = 4;

// While the flow waits for the stick library, the front end gets its turn.
class LibraryWaiting {
public:
    explicit LibraryWaiting(FlowFrontEnd& frontEnd)
    {
        Set_StickLibraryWaiting([&frontEnd] { frontEnd.While_StickLibraryWaits(); });
    }
    ~LibraryWaiting() { Set_StickLibraryWaiting(nullptr); }
    LibraryWaiting(const LibraryWaiting&) = delete;
    LibraryWaiting& operator=(const LibraryWaiting&) = delete;
};

}  // namespace

void Record_PortNotOpened(const std::string& reason)
{
    UpdateRecord record;
    record.port = ChosenPort_Name();
    record.virtualStick = Chosen_Port().virtualStick;
    record.newFirmware = FirmwareVersion;
    record.reason = reason;
    Append_UpdateHistory(record);
}

bool FlowFrontEnd::Wait_ForStick(std::chrono::milliseconds interval)
{
    std::this_thread::sleep_for(interval);
    return true;
}

bool UpdateFlow::queryStick()
{
    const LibraryWaiting waiting(frontEnd_);
    if (getSerialNumber(StickInfo) != 0)
        return false;
    StickFound = 1;
    // The readers stop at the text's zero byte and at the end of the record, also when a
    // library left no zero byte at all.
    StickIdentity identity;
    identity.serialText = Cp1252_ToUtf8(StickInfo_SerialText(StickInfo, StickInfoSize));
    identity.firmwareText = Cp1252_ToUtf8(StickInfo_FirmwareText(StickInfo, StickInfoSize));
    identity.stickIdText = StickInfo_StickIdText(StickInfo, StickInfoSize);
    frontEnd_.Show_StickIdentity(identity);
    lastIdentity_ = identity;
    return true;
}

AfterReading UpdateFlow::readAfterRun(const std::string& serialBefore)
{
    AfterReading reading;
    reading.serialBefore = serialBefore;
    if (Run_StopRequested())
        return reading;
    if (!StickLibrary_Loaded()) {
        reading.result = StickReading::eNoLibrary;
        return reading;
    }
    reading.result = StickReading::eNotRead;
    const std::int32_t newVersion = Read_VersionNumber(FirmwareVersion, FirmwareVersionDigits);
    const auto end = std::chrono::steady_clock::now() + RereadLimit;
    for (;;) {
        // Each reading fills the labels: they show what the stick reports now.
        if (queryStick()) {
            reading.firmwareText = lastIdentity_.firmwareText;
            reading.serialText = lastIdentity_.serialText;
            // Another stick is no stick that is still starting: whatever it runs, the one
            // written is not the one that answers.
            if (!serialBefore.empty() && reading.serialText != serialBefore) {
                reading.result = StickReading::eOtherStick;
                return reading;
            }
            if (StickInfo_Version(StickInfo, StickInfoSize) == newVersion) {
                reading.result = StickReading::eNewFirmware;
                return reading;
            }
            // A stick still starting may report its old record for a moment: ask again.
            reading.result = StickReading::eOtherFirmware;
        }
        // Ctrl+C, SIGTERM or a window that was asked to close ends the wait.
        if (Run_StopRequested() || std::chrono::steady_clock::now() + RereadInterval > end ||
            !frontEnd_.Wait_ForStick(RereadInterval))
            return reading;
    }
}

void UpdateFlow::compareVersions()
{
    frontEnd_.Show_NewFirmware(FirmwareVersion);
    // Equal counts as not newer. The comparison reads the record whatever the query
    // answered: after a failed query it still holds its zeros, and the stick's number is 0.
    const std::int32_t newVersion = Read_VersionNumber(FirmwareVersion, FirmwareVersionDigits);
    const std::int32_t stickVersion = StickInfo_Version(StickInfo, StickInfoSize);
    notNewer_ = stickVersion >= newVersion;
    if (notNewer_)
        frontEnd_.Ask(NotNewerBox);
}

FlowResult UpdateFlow::Start_Up()
{
    if (frontEnd_.Ask(ConditionsBox) != ConditionsBox.goesOn)
        return FlowResult::EndProgram;
    if (!queryStick() && frontEnd_.Ask(NoStickBox) != NoStickBox.goesOn)
        return FlowResult::EndProgram;
    compareVersions();
    return FlowResult::GoOn;
}

bool UpdateFlow::Show_Identity()
{
    const bool found = queryStick();
    compareVersions();
    return found;
}

bool UpdateFlow::Read_StickAgain()
{
    return queryStick();
}

RunOutcome UpdateFlow::failWithoutRun(const RunFailure& failure)
{
    Close_ComPort();
    Record_RunFailure(failure);
    DownloadState = eStateError;
    MainWindowOutputs& outputs = Main_WindowOutputs();
    outputs.SetStatusColour(clRed);
    outputs.SetStatusText("Fehler");
    outputs.RepaintStatus();
    return {false, failure};
}

UpdateOutcome UpdateFlow::Update_Click()
{
    // A stop asked for before this click belongs to what came before it; one asked for
    // from here on ends the click before anything is written.
    Clear_RunStop();
    Clear_RunFailure();

    UpdateOutcome outcome;
    UpdateRecord record;
    record.port = ChosenPort_Name();
    record.virtualStick = Chosen_Port().virtualStick;
    record.newFirmware = FirmwareVersion;
    // What the last reading found, for a click that ends before the stick is asked again
    // (a port that another program holds).
    if (StickFound == 1) {
        record.stickSerial = lastIdentity_.serialText;
        record.stickFirmware = lastIdentity_.firmwareText;
    }

    // The port first: a second program started on the same port fails here, before it
    // has touched the stick that this one may be writing.
    Clear_LastDiagnostic();
    bool runs = true;
    RunOutcome run;
    if (Hold_ComPort() != 0) {
        run = failWithoutRun({RunFailureKind::eOpenFailed, -1, 0, 0, Last_Diagnostic()});
        runs = false;
    }

    if (runs && StickFound == 1) {
        int switched = 0;
        {
            const LibraryWaiting waiting(frontEnd_);
            try {
                // "Before" is what the stick reports now, not what an earlier reading left
                // in the record: after an update in the same session the stick holds other
                // firmware.
                if (getSerialNumber(StickInfo) == 0) {
                    record.stickSerial = Cp1252_ToUtf8(StickInfo_SerialText(StickInfo, StickInfoSize));
                    record.stickFirmware =
                        Cp1252_ToUtf8(StickInfo_FirmwareText(StickInfo, StickInfoSize));
                }
                Clear_LastDiagnostic();
                switched = initSwDownLoad();
            } catch (...) {
                // A library that throws leaves the port to the next click or program.
                Close_ComPort();
                throw;
            }
        }
        if (switched != 0 && !Run_StopRequested()) {
            // The library's helper names a crash or a hang itself; otherwise the code says it.
            const std::string reason = !Last_Diagnostic().empty()
                                           ? Last_Diagnostic()
                                           : Describe_DownloadModeFailure(switched, StickLibrary_Loaded());
            if (frontEnd_.Ask_WithReason(DownloadModeBox, reason) != DownloadModeBox.goesOn) {
                Close_ComPort();
                outcome.flow = FlowResult::EndProgram;
                return outcome;
            }
        }
    }
    if (runs && Run_StopRequested()) {
        run = failWithoutRun({RunFailureKind::eStopped, 0, 0, 0, {}});
        runs = false;
    }

    if (runs) {
        // The log names a port that is no FTDI converter's, as the note before the go-ahead
        // did.
        if (const std::string note = record.virtualStick ? std::string() : Port_NotFtdiNote(record.port);
            !note.empty())
            Log_Line(note.c_str());
        frontEnd_.Run_Transfer([this, &run, &outcome, &record] {
            run = Run_Update();
            // The boot loader holds the whole, verified image: the stick says what it runs.
            if (run.done || Failure_ImageComplete(run.failure))
                outcome.after = readAfterRun(record.stickSerial);
        });
    }

    outcome.ran = true;
    outcome.done = run.done;
    if (!outcome.done)
        outcome.failure = run.failure;
    record.succeeded = outcome.done;
    record.stickSerialAfter = outcome.after.serialText;
    record.stickFirmwareAfter = outcome.after.firmwareText;
    if (!record.succeeded)
        record.reason = Describe_RunFailure(outcome.failure);
    // The history is a convenience: a full disk or a read-only home never fails a run.
    Append_UpdateHistory(record);
    return outcome;
}
