#include "update_flow.h"

#include "failure_reason.h"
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

std::string& portName()
{
    static std::string name;
    return name;
}

bool& portIsVirtual()
{
    static bool isVirtual = false;
    return isVirtual;
}

}  // namespace

void Set_UpdatePortName(const std::string& port, bool virtualStick)
{
    portName() = port;
    portIsVirtual() = virtualStick;
}

StickReading Read_StickFirmware(std::string* firmwareText)
{
    if (getSerialNumber(StickInfo) != 0)
        return StickReading::NotRead;
    if (firmwareText)
        *firmwareText = Cp1252_ToUtf8(StickInfo_FirmwareText(StickInfo, StickInfoSize));
    const std::int32_t newVersion = Read_VersionNumber(FirmwareVersion, FirmwareVersionDigits);
    return StickInfo_Version(StickInfo, StickInfoSize) == newVersion ? StickReading::NewFirmware
                                                                      : StickReading::OtherFirmware;
}

bool UpdateFlow::queryStick()
{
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
    return true;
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

UpdateOutcome UpdateFlow::Update_Click()
{
    UpdateOutcome outcome;
    UpdateRecord record;
    record.port = portName();
    record.virtualStick = portIsVirtual();
    record.newFirmware = FirmwareVersion;
    // "Before" is what the stick reports now, not what an earlier reading left in the
    // record: after an update in the same session the stick holds other firmware.
    if (StickFound == 1 && getSerialNumber(StickInfo) == 0) {
        record.stickSerial = Cp1252_ToUtf8(StickInfo_SerialText(StickInfo, StickInfoSize));
        record.stickFirmware = Cp1252_ToUtf8(StickInfo_FirmwareText(StickInfo, StickInfoSize));
    }

    if (StickFound == 1) {
        if (const int code = initSwDownLoad(); code != 0) {
            const std::string reason = Describe_DownloadModeFailure(code, StickLibrary_Loaded());
            if (frontEnd_.Ask_WithReason(DownloadModeBox, reason) != DownloadModeBox.goesOn) {
                outcome.flow = FlowResult::EndProgram;
                return outcome;
            }
        }
    }

    frontEnd_.Run_Transfer([] { Run_Update(); });

    outcome.ran = true;
    outcome.done = DownloadState == eStateDone;
    if (!outcome.done)
        outcome.failure = Last_RunFailure();
    record.succeeded = outcome.done;
    if (!record.succeeded)
        record.reason = Describe_RunFailure(outcome.failure);
    // The history is a convenience: a full disk or a read-only home never fails a run.
    Append_UpdateHistory(record);
    return outcome;
}
