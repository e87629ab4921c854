#include "failure_reason.h"

#include <cstdarg>
#include <cstdio>

#include "i18n/translate.h"
#include "transfer/firmware_payload.h"
#include "transfer/packet_codec.h"

namespace {

// Packets of a clean run: the data blocks, the header block and the reboot packet.
constexpr int PacketsPerRun =
    static_cast<int>((FirmwareImageSize + BlockDataMax - 1) / BlockDataMax) + 2;

std::string format(const char* pattern, ...)
{
    char text[1024];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

const char* openStepName(int step)
{
    switch (step) {
    case -1: return Tr("opening the converter");
    case -2: return Tr("resetting the converter");
    case -3: return Tr("setting 115200 baud");
    case -4: return Tr("setting 8 data bits, 1 stop bit, no parity");
    case -5: return Tr("switching flow control off");
    case -6: return Tr("setting the time-outs");
    default: return Tr("emptying the converter's queues");
    }
}

}  // namespace

std::string Describe_RunFailure(const RunFailure& failure)
{
    switch (failure.kind) {
    case RunFailureKind::eNone:
        return {};
    case RunFailureKind::eOpenFailed:
        if (!failure.detail.empty())
            return failure.detail;
        return format(Tr("The serial port could not be used: %s failed. Check that the "
                         "VARO-Adapter is plugged in, that --port names its converter, and "
                         "that no other program holds the port."),
                      openStepName(failure.openStep));
    case RunFailureKind::eNoAnswer:
        return format(Tr("The stick's boot loader did not answer packet %d of %d; the run "
                         "gave up after %d time-outs. Usually the stick is not in download "
                         "mode, or the port belongs to another converter. Plug the VARO-Key "
                         "in again and run the update again."),
                      failure.packet, PacketsPerRun, failure.timeouts);
    case RunFailureKind::eTooManyRejects:
        return format(Tr("The stick's boot loader refused packet %d of %d again and again. "
                         "The line may be disturbed: use a shorter USB cable or another USB "
                         "port and run the update again."),
                      failure.packet, PacketsPerRun);
    case RunFailureKind::eLineLost:
        if (!failure.detail.empty())
            return failure.detail;
        return format(Tr("Lost the connection to the converter at packet %d of %d: it was "
                         "unplugged or lost power. Plug it in again and run the update "
                         "again."),
                      failure.packet, PacketsPerRun);
    case RunFailureKind::eAnswerMismatch:
        return format(Tr("The stick's boot loader answered out of turn at packet %d of %d, "
                         "so the tool could not tell what it accepted. Run the update "
                         "again; the stick stays in its boot loader until an update "
                         "succeeds."),
                      failure.packet, PacketsPerRun);
    case RunFailureKind::eStateOutOfRange:
        return Tr("The update run reached a state it does not know. Run the update again.");
    case RunFailureKind::eStopped:
        return format(Tr("The update was stopped at packet %d of %d. The stick stays in its "
                         "boot loader; run the update again to mend it."),
                      failure.packet, PacketsPerRun);
    }
    return {};
}
