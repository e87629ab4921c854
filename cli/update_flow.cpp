/*
 * Leads the user through a firmware update by questions on a terminal. FormShow has to run first:
 * it queries the stick and fills StickFound and the two labels, which printIdentity prints and
 * ButtonUpgradeClick relies on. Both handlers return false as soon as the user ends at a question.
 */
#include "update_flow.h"

#include "../stick/stick_info.h"
#include "../stick/stick_library.h"
#include "../transfer/firmware_payload.h"
#include "../transfer/update_run.h"

TerminalMainWindow::TerminalMainWindow(TerminalQuestions& questions, std::FILE* out)
    : questions_(questions), out_(out)
{
}

bool TerminalMainWindow::FormShow()
{
    if (questions_.Ask(ConditionsBox) != BoxAnswer::Ok)
        return false;

    if (getSerialNumber(StickInfo) == 0) {
        StickFound = 1;
        labelStickSnr_ = Cp1252_ToUtf8(StickInfo_SerialText(StickInfo, StickInfoSize));
        labelStickFw_ = Cp1252_ToUtf8(StickInfo_FirmwareText(StickInfo, StickInfoSize));
    } else if (questions_.Ask(NoStickBox) == BoxAnswer::Ok) {
        // The only way out here is OK; after Abbrechen the labels keep what they held and the flow
        // continues.
        return false;
    }

    printIdentity();

    // Equal counts as not newer. The stick's digits are read whatever the query returned:
    // a failed query leaves the record as it was (all zero at start, so 0).
    const std::int32_t newVersion = Read_VersionNumber(FirmwareVersion, 4);
    const std::int32_t stickVersion = StickInfo_Version(StickInfo, StickInfoSize);
    if (stickVersion >= newVersion)
        questions_.Ask(NotNewerBox);
    return true;
}

bool TerminalMainWindow::ButtonUpgradeClick()
{
    // Without a found stick the && skips both the switch and its question, so the run starts
    // directly.
    if (StickFound == 1 && initSwDownLoad() != 0) {
        if (questions_.Ask(DownloadModeBox) != BoxAnswer::Ok)
            return false;
    }
    std::fputc('\n', out_);
    std::fflush(out_);
    Run_Update();
    return true;
}

void TerminalMainWindow::printIdentity()
{
    std::fprintf(out_, "\nVaroStick Seriennummer: %s\n", labelStickSnr_.c_str());
    std::fprintf(out_, "Stick-Firmware: %s\n", labelStickFw_.c_str());
    std::fprintf(out_, "neue Firmware: %s\n", FirmwareVersion);
    std::fflush(out_);
}
