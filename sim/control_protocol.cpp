#include "control_protocol.h"

#include <algorithm>

namespace varokey::sim {

std::string IdentityRecord(const StickIdentity& identity, const std::string& firmware)
{
    std::string record = RecordHead;
    record += RecordLead;
    record += identity.serial;
    if (!identity.shortForm)
        record += firmware;
    return record;
}

std::string AnswerControlRequest(std::string_view request, const StickIdentity& identity,
                                 BootLoaderEmulator& emulator)
{
    if (!request.empty() && request.back() == '\r')
        request.remove_suffix(1);
    // A stick that came up in its boot loader runs no application to answer for it.
    if (request == "IDENTIFY" && !emulator.ApplicationRunning())
        return "ERR the stick is in its boot loader and runs no application\n";
    if (request == "IDENTIFY")
        return "OK " + IdentityRecord(identity, emulator.Firmware()) + "\n";
    if (request == "DOWNLOAD") {
        emulator.EnterDownloadMode();
        return "OK\n";
    }
    return "ERR unknown request; this virtual stick knows IDENTIFY and DOWNLOAD\n";
}

bool IsPrintableAscii(std::string_view text, std::size_t length)
{
    return text.size() == length &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

}  // namespace varokey::sim
