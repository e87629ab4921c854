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

}  // namespace

void Set_UpdatePortName(const std::string& port)
{
    portName() = port;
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

FlowResult UpdateFlow::Update_Click()
{
    if (StickFound == 1 && initSwDownLoad() != 0) {
        if (frontEnd_.Ask(DownloadModeBox) != DownloadModeBox.goesOn)
            return FlowResult::EndProgram;
    }

    UpdateRecord record;
    record.port = portName();
    record.stickSerial = StickFound == 1
                             ? Cp1252_ToUtf8(StickInfo_SerialText(StickInfo, StickInfoSize))
                             : std::string();
    record.stickFirmware = StickFound == 1
                               ? Cp1252_ToUtf8(StickInfo_FirmwareText(StickInfo, StickInfoSize))
                               : std::string();
    record.newFirmware = FirmwareVersion;

    frontEnd_.Run_Transfer([] { Run_Update(); });

    record.succeeded = DownloadState == eStateDone;
    if (!record.succeeded)
        record.reason = Describe_RunFailure(Last_RunFailure());
    // The history is a convenience: a full disk or a read-only home never fails a run.
    Append_UpdateHistory(record);
    return FlowResult::GoOn;
}
