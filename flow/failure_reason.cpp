#include "failure_reason.h"

#include <cstdarg>
#include <cstdio>

#include "i18n/translate.h"
#include "transfer/firmware_payload.h"
#include "transfer/packet_codec.h"
#include "transfer/update_run.h"

namespace {

// Packets of a clean run: the data blocks, the header block and the reboot packet.
constexpr int PacketsPerRun =
    static_cast<int>((FirmwareImageSize + BlockDataMax - 1) / BlockDataMax) + 2;
// Packets count from 1: data blocks first, then the header, then the reboot. An image of 10 blocks
// would give 12 packets, with the header as packet 11 and the reboot as packet 12.
constexpr int HeaderPacket = PacketsPerRun - 1;
constexpr int RebootPacket = PacketsPerRun;

// Callers pass patterns that come out of Tr, so a translation must take the same arguments with
// the same types as the English text; otherwise vsnprintf reads the wrong arguments.
std::string format(const char* pattern, ...)
{
    char text[1024];
    va_list args;
    va_start(args, pattern);
    // A text longer than 1023 bytes is cut there and still ends in a null, so a long translation
    // loses its end.
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

// Gives the words for the %s in the open-failure sentence. Any step outside -1 to -6 falls to the
// default.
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

FailureCase Classify_RunFailure(const RunFailure& failure)
{
    // A run moves to the next packet only once the boot loader accepted the one before,
    // so the packet in flight tells how many were accepted.
    const int packet = failure.packet;
    switch (failure.kind) {
    case RunFailureKind::eNone: return FailureCase::eNone;
    case RunFailureKind::eOpenFailed: return FailureCase::eOpenFailed;
    case RunFailureKind::eNoAnswer:
        if (packet >= RebootPacket)
            return FailureCase::eRebootUnanswered;
        return packet <= 1 ? FailureCase::eNeverAnswered : FailureCase::eStoppedAnswering;
    case RunFailureKind::eTooManyRejects:
        if (failure.garbled)
            return FailureCase::eGarbledAnswers;
        if (packet >= RebootPacket)
            return FailureCase::eRebootRefused;
        return packet == HeaderPacket ? FailureCase::eHeaderRefused : FailureCase::eBlockRefused;
    case RunFailureKind::eLineLost: return FailureCase::eLineLost;
    case RunFailureKind::eAnswerMismatch: return FailureCase::eAnswerMismatch;
    case RunFailureKind::eStateOutOfRange: return FailureCase::eStateOutOfRange;
    case RunFailureKind::eStopped:
        if (packet >= RebootPacket)
            return FailureCase::eStoppedAfterReboot;
        return packet <= 0 ? FailureCase::eStoppedBeforeWriting : FailureCase::eStopped;
    case RunFailureKind::eTooSlow: return FailureCase::eTookTooLong;
    }
    return FailureCase::eNone;
}

const char* FailureCase_Name(FailureCase failureCase)
{
    switch (failureCase) {
    case FailureCase::eNone: return "none";
    case FailureCase::eOpenFailed: return "open_failed";
    case FailureCase::eNeverAnswered: return "never_answered";
    case FailureCase::eStoppedAnswering: return "stopped_answering";
    case FailureCase::eRebootUnanswered: return "reboot_unanswered";
    case FailureCase::eBlockRefused: return "block_refused";
    case FailureCase::eHeaderRefused: return "header_refused";
    case FailureCase::eRebootRefused: return "reboot_refused";
    case FailureCase::eGarbledAnswers: return "garbled_answers";
    case FailureCase::eLineLost: return "line_lost";
    case FailureCase::eAnswerMismatch: return "answer_mismatch";
    case FailureCase::eStateOutOfRange: return "state_out_of_range";
    case FailureCase::eStoppedBeforeWriting: return "stopped_before_writing";
    case FailureCase::eStopped: return "stopped";
    case FailureCase::eStoppedAfterReboot: return "stopped_after_reboot";
    case FailureCase::eTookTooLong: return "took_too_long";
    }
    return "none";
}

bool Failure_ImageComplete(const RunFailure& failure)
{
    // These three cases arise only when the packet in flight is the reboot packet, which goes out
    // after the header was accepted. Every other case gives false, whatever its packet number.
    const FailureCase failureCase = Classify_RunFailure(failure);
    return failureCase == FailureCase::eRebootUnanswered ||
           failureCase == FailureCase::eRebootRefused ||
           failureCase == FailureCase::eStoppedAfterReboot;
}

std::string Describe_RunFailure(const RunFailure& failure)
{
    const int accepted = failure.packet > 1 ? failure.packet - 1 : 0;
    switch (Classify_RunFailure(failure)) {
    case FailureCase::eNone:
        return {};
    case FailureCase::eOpenFailed:
        if (!failure.detail.empty())
            return failure.detail;
        return format(Tr("The serial port could not be used: %s failed. Check that the "
                         "VARO-Adapter is plugged in, that --port names its converter, and "
                         "that no other program holds the port."),
                      openStepName(failure.openStep));
    case FailureCase::eNeverAnswered:
        return format(Tr("The stick's boot loader never answered: no answer to packet %d of %d; "
                         "the run gave up after %d time-outs. Usually the stick is not in "
                         "download mode, or the port belongs to another converter. Plug the "
                         "VARO-Key in again and run the update again."),
                      failure.packet, PacketsPerRun, failure.timeouts);
    case FailureCase::eStoppedAnswering:
        return format(Tr("The stick's boot loader accepted %d of %d packets, then stopped "
                         "answering: no answer to packet %d; the run gave up after %d "
                         "time-outs. The stick may have been pulled out or lost power, or the "
                         "cable is loose. Check the VARO-Key in its VARO-Adapter and the cable, "
                         "then run the update again."),
                      accepted, PacketsPerRun, failure.packet, failure.timeouts);
    case FailureCase::eRebootUnanswered:
        return Tr("The stick's boot loader accepted the whole image and its header, so it "
                  "holds the new, verified firmware, but it did not answer the command to "
                  "restart. Unplug the VARO-Key and plug it in again; if it then does not "
                  "report the new firmware, run the update again.");
    case FailureCase::eBlockRefused:
        return format(Tr("The stick's boot loader refused data block %d of %d again and again. "
                         "The line may be disturbed: use a shorter USB cable or another USB "
                         "port and run the update again."),
                      failure.packet, PacketsPerRun - 2);
    case FailureCase::eHeaderRefused:
        return format(Tr("The stick's boot loader refused the firmware header (packet %d of %d) "
                         "again and again: its check of the whole image failed. Run the update "
                         "again; the stick stays in its boot loader until an update succeeds."),
                      failure.packet, PacketsPerRun);
    case FailureCase::eRebootRefused:
        return Tr("The stick's boot loader accepted the whole image and its header, so it "
                  "holds the new, verified firmware, but it refused the command to restart. "
                  "Unplug the VARO-Key and plug it in again; if it then does not report the "
                  "new firmware, run the update again.");
    case FailureCase::eLineLost:
        if (!failure.detail.empty())
            return failure.detail;
        return format(Tr("Lost the connection to the converter at packet %d of %d: it was "
                         "unplugged or lost power. Plug it in again and run the update "
                         "again."),
                      failure.packet, PacketsPerRun);
    case FailureCase::eGarbledAnswers:
        return format(Tr("The line carries garbage: every answer to packet %d of %d was neither "
                         "an acceptance nor a refusal, %d times in a row. Usually another device "
                         "answers on this port, or the cable is bad: check that --port names the "
                         "VARO-Adapter's converter and try another USB cable or socket."),
                      failure.packet, PacketsPerRun, MaxRejects + 1);
    case FailureCase::eAnswerMismatch:
        if (failure.rebootSent)
            return format(Tr("The stick's boot loader answered out of turn at packet %d of %d, "
                             "after the command to restart had gone out, so the tool could not "
                             "tell whether it accepted the firmware's header. The stick may "
                             "have restarted: check what it reports, and run the update again "
                             "unless it reports the new firmware."),
                          failure.packet, PacketsPerRun);
        return format(Tr("The stick's boot loader answered out of turn at packet %d of %d, "
                         "so the tool could not tell what it accepted. Run the update "
                         "again; the stick stays in its boot loader until an update "
                         "succeeds."),
                      failure.packet, PacketsPerRun);
    case FailureCase::eStateOutOfRange:
        return Tr("The update run reached a state it does not know. Run the update again.");
    case FailureCase::eStoppedBeforeWriting:
        return Tr("The update was stopped before anything was written to the stick.");
    case FailureCase::eStopped:
        return format(Tr("The update was stopped at packet %d of %d. The stick stays in its "
                         "boot loader; run the update again to mend it."),
                      failure.packet, PacketsPerRun);
    case FailureCase::eStoppedAfterReboot:
        return Tr("The update was stopped after the command to restart had gone out: the "
                  "boot loader holds the new, verified firmware and the stick may already "
                  "have restarted with it. Check what it reports; if it is still in its boot "
                  "loader, run the update again.");
    case FailureCase::eTookTooLong:
        return format(Tr("The update was given up at packet %d of %d after %d minutes: the "
                         "stick's boot loader answered so slowly, or refused so often, that no "
                         "update could end. Check the VARO-Key in its VARO-Adapter and the "
                         "cable, and run the update again; the stick stays in its boot loader "
                         "until an update succeeds."),
                      failure.packet, PacketsPerRun, static_cast<int>(MaxRunMs / 60000));
    }
    return {};
}

std::string Describe_DownloadModeFailure(int code, bool libraryLoaded)
{
    // This test comes before the code is used, so without the library no answer of initSwDownLoad
    // is quoted.
    if (!libraryLoaded)
        return Tr("The stick maker's library is not loaded, so the stick could not be "
                  "switched into download mode.");
    return format(Tr("The stick library's initSwDownLoad answered %d: the stick did not switch "
                     "into download mode. Check that the VARO-Key sits firmly in its "
                     "VARO-Adapter; if it is already in its boot loader (after a failed update), "
                     "go on with OK."),
                  code);
}

std::string Describe_Retry(int packet, int timeouts, int allowed)
{
    // Both time-out numbers are the caller's; only the packet total is added here, so it matches
    // the totals in the failure texts.
    return format(Tr("No answer to packet %d of %d; sending it again (time-out %d of the %d "
                     "the run allows)."),
                  packet, PacketsPerRun, timeouts, allowed);
}
