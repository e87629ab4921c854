#include "update_run.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "firmware_payload.h"
#include "report/main_window_outputs.h"
#include "packet_codec.h"
#include "platform_clock.h"
#include "run_failure.h"
#include "stick/diagnostics.h"
#include "stick/line_status.h"
#include "stick/serial_channel.h"

std::int32_t DownloadState = eStateDone;
std::int8_t BlockPhase = ePhaseData;
bool RebootSent = false;
std::int32_t TimeoutCount = 0;
std::int32_t RejectCount = 0;
std::int32_t ImagePos = 0;
std::int32_t ImageSize = static_cast<std::int32_t>(FirmwareImageSize);
std::uint32_t BlockAddress = ImageLoadAddress;
std::int32_t BlockLength = 0;
std::uint32_t BytesDone = 0;
TimerRec TimeoutTimer;

namespace {

// Packets sent so far in this run, the one in flight included; names it in a failure.
std::int32_t PacketNumber = 0;

// Ends the run in its failure state, recording why for the front ends. Every failure but a
// failed open goes through here; the error state closes the channel.
void failRun(RunFailureKind kind, std::int32_t timeouts, std::string detail = {})
{
    Record_RunFailure({kind, 0, PacketNumber, timeouts, std::move(detail)});
    DownloadState = eStateError;
}

// The boot loader may take a moment to come up after the stick library switched the
// stick into download mode.
constexpr std::uint32_t PauseBeforeRunMs = 1000;
// The window is repainted when the step counter exceeds this.
constexpr int RepaintThreshold = 20;
// A receive step reads at most this many bytes before it looks at its timers again, so a
// flood of bytes cannot stretch the time-out.
constexpr int MaxBytesPerStep = 32;
// What a resend's drain reads at most before it throws the rest of the queue away.
constexpr int MaxDrainBytes = 600;
// 115200 baud, 8N1: ten bit times per byte.
constexpr std::uint32_t LineBitsPerByte = 10;
constexpr std::uint32_t LineBaud = 115200;
// The verdict of an empty or unrecognised answer.
constexpr std::int32_t UnrecognisedAnswer = -1;

// How the boot loader's answers are matched to the packet in flight. The answers carry no
// packet number, so the match rests on order and time:
// - an answer cannot begin before the whole frame has left the wire; bytes read sooner
//   belong to an earlier packet and are dropped with the rest of their frame;
// - every send of a packet may be answered once (or twice, by a boot loader that doubles
//   its answers), in order; a send counts as unanswered until an answer frame comes or
//   it has had AnswerTimeoutMs + LateAnswerGraceMs to come;
// - when all is as expected, the one answer decides at once; after anything unexpected
//   the packet's answers are collected until each send is answered (or given up) and the
//   line is quiet, and the packet counts as accepted only if every answer was 6.
struct AnswerMatch {
    std::uint32_t sendTick = 0;        // GetTickCount() when the last send began
    std::uint32_t staleBeforeMs = 0;   // bytes read sooner after sendTick are stale
    std::int32_t sends = 0;            // sends of the packet in flight
    std::int32_t unanswered = 0;       // of these, the ones without an answer yet
    bool unexpected = false;           // a time-out, stale bytes or an extra answer
    bool droppingStale = false;        // the rest of a stale frame is being skipped
    bool collecting = false;           // an answer came; waiting for a quiet line
    std::uint32_t lastByteTick = 0;
    std::int32_t answers = 0;          // answer frames since the last decision
    bool sawAck = false;
    bool sawNack = false;
    bool sawOther = false;             // an empty or unrecognised answer, or a flood
    std::int32_t verdict = UnrecognisedAnswer;  // what the answer state evaluates
};
AnswerMatch Match;

// A new packet was built: nothing is owed to it yet.
void newPacket()
{
    Match = AnswerMatch{};
    RejectCount = 0;
    ++PacketNumber;
}

// The wire time of the frame in whole milliseconds, less one for the coarse tick: no
// answer byte can be read sooner after the send began.
std::uint32_t staleWindowMs(std::int32_t wireBytes)
{
    const std::uint32_t ms =
        static_cast<std::uint32_t>(wireBytes) * LineBitsPerByte * 1000 / LineBaud;
    return ms > 0 ? ms - 1 : 0;
}

// One answer frame has ended in the receive area.
void recordAnswer()
{
    // A frame that stored no byte leaves an earlier answer in the receive area; it must
    // not be taken for an acknowledgement of this packet.
    const std::int32_t value = RxCount == 0 ? UnrecognisedAnswer : ComBuffer[RxAreaOffset];
    if (Match.unanswered > 0)
        --Match.unanswered;
    ++Match.answers;
    Match.sawAck |= value == eAck;
    Match.sawNack |= value == eNack;
    Match.sawOther |= value != eAck && value != eNack;
    Rx_Reset();
}

// Ends the matching of the answers seen so far: 6 only when every one of them was 6.
// A refusal among several answers means one send was refused; the boot loader takes a
// block twice without harm, so the packet is sent again rather than guessed about.
void decide()
{
    if (Match.sawNack)
        Match.verdict = eNack;
    else if (Match.sawOther || !Match.sawAck)
        Match.verdict = UnrecognisedAnswer;
    else
        Match.verdict = eAck;
    Match.answers = 0;
    Match.sawAck = Match.sawNack = Match.sawOther = false;
    Match.collecting = false;
    DownloadState = eStateAnswer;
}

void setStatus(StatusColour colour, const char* text)
{
    MainWindowOutputs& out = Main_WindowOutputs();
    out.SetStatusColour(colour);  // the colour always before the text
    out.SetStatusText(text);
}

void logBlockLine(const char* format, std::int32_t length, std::uint32_t address,
                  std::uint32_t crc)
{
    char line[96];
    std::snprintf(line, sizeof line, format, static_cast<int>(length),
                  static_cast<unsigned>(address), static_cast<unsigned>(crc));
    Log_Line(line);
}

void stepInit()
{
    ImagePos = 0;
    ImageSize = static_cast<std::int32_t>(FirmwareImageSize);
    TimeoutCount = 0;
    RejectCount = 0;
    BlockPhase = ePhaseData;
    TxLength = 0;
    PacketNumber = 0;
    Match = AnswerMatch{};
    Clear_RunFailure();
    Clear_LastDiagnostic();

    Log_Line("vor Open_ComPort()");
    if (const std::int32_t opened = Open_ComPort(); opened != 0) {
        // The backend said why while it tried; the front ends show it after "Fehler".
        Record_RunFailure({RunFailureKind::eOpenFailed, opened, 0, 0, Last_Diagnostic()});
        // The next step, the error state, replaces this text before anything repaints.
        setStatus(clRed, "Fehler beim Öffnen von COMx");
        DownloadState = eStateError;
    } else {
        setStatus(clGreen, "Datentransfer läuft");
        Main_WindowOutputs().RepaintStatus();
        DownloadState = eStateDataBlock;
        BytesDone = 0;
        BlockLength = 0;
        BlockAddress = ImageLoadAddress;
        RebootSent = false;
        Main_WindowOutputs().SetProgress(0);
    }
    Log_Line("vor Open_ComPort()");
}

void stepDataBlock()
{
    const std::int32_t n = std::min<std::int32_t>(BlockDataMax, ImageSize - ImagePos);
    const std::uint8_t* slice = FirmwareImage + ImagePos;
    ImagePos += n;
    BlockPhase = ImagePos == ImageSize ? ePhaseLastData : ePhaseData;
    // Each block goes right behind the data of the one before it.
    BlockAddress += static_cast<std::uint32_t>(BlockLength);
    BlockLength = n;

    const std::uint32_t crc = Build_DataBlock(slice, n, BlockAddress);
    newPacket();
    DownloadState = eStateSend;
    logBlockLine("Block genereated: len=%d, adr=0x%08X, crc=0x%08X", TxLength, BlockAddress,
                 crc);
}

void stepHeaderBlock()
{
    const std::uint32_t crc = Build_HeaderBlock();
    newPacket();
    BlockPhase = ePhaseHeader;
    BlockAddress = HeaderBlockAddress;
    BlockLength = BlockDataMax;
    DownloadState = eStateSend;
    logBlockLine("Header Block genereated: len=%d, adr=0x%08X, crc=0x%08X", TxLength,
                 BlockAddress, crc);
}

// Before a packet goes out again, what the line holds can only be answers to its earlier
// sends (or doubles of them); they are read and counted for this packet now, so that
// none of them is taken for the resend's answer, or later for the next packet's.
void drainBeforeResend()
{
    Rx_Reset();
    for (int i = 0; i < MaxDrainBytes; ++i) {
        const std::int32_t byte = Read_ComByte();
        if (byte < 0)
            return;
        Match.unexpected = true;
        Match.lastByteTick = GetTickCount();
        if (Rx_DecodeByte(static_cast<std::uint8_t>(byte))) {
            Log_Line("block received");
            recordAnswer();
            Match.collecting = true;
        }
    }
    // A line that does not stop sending tells nothing about this packet.
    Purge_ComInput();
    Match.sawOther = true;
}

void stepSend()
{
    // A resend comes through here too: the transmit area still holds the packet.
    if (Match.sends > 0)
        drainBeforeResend();
    Match.sendTick = GetTickCount();
    Match.staleBeforeMs = staleWindowMs(Frame_WireLength());
    Send_Frame();
    Log_Line("block sent");
    Rx_Reset();
    Match.droppingStale = false;
    ++Match.sends;
    ++Match.unanswered;
    DownloadState = eStateReceive;
    Timer_Control(&TimeoutTimer, eTimerStart, AnswerTimeoutMs);
}

// While answers are collected: done once every send is answered and the line is quiet,
// or once the last send has had its time (a line that never goes quiet is a flood).
bool collectionDone()
{
    const std::uint32_t now = GetTickCount();
    const std::uint32_t quietNeeded =
        Match.unexpected ? QuietAfterUnexpectedMs : QuietBeforeRebootMs;
    const bool quiet = now - Match.lastByteTick >= quietNeeded;
    const bool givenUp = now - Match.sendTick >= AnswerTimeoutMs + LateAnswerGraceMs;
    if (givenUp) {
        if (!quiet)
            Match.sawOther = true;
        Match.unanswered = 0;
        return true;
    }
    return quiet && Match.unanswered == 0;
}

void stepReceive()
{
    if (Match.collecting) {
        if (collectionDone()) {
            decide();
            return;
        }
    } else if (Timer_Control(&TimeoutTimer, eTimerExpired, 0) == 1) {
        // A timer that is not running (-1) counts as not expired. The unanswered send
        // stays owed: its answer may still come, before or after the resend's.
        Match.unexpected = true;
        if (TimeoutCount >= MaxTimeouts) {
            failRun(RunFailureKind::eNoAnswer, TimeoutCount + 1);
        } else {
            DownloadState = eStateSend;
            ++TimeoutCount;
            Main_WindowOutputs().NoteRetry(PacketNumber, TimeoutCount, MaxTimeouts);
        }
        return;
    }

    for (int i = 0; i < MaxBytesPerStep; ++i) {
        const std::int32_t byte = Read_ComByte();
        if (byte < 0)
            return;  // the rest of the frame may come in later steps
        const std::uint32_t now = GetTickCount();
        Match.lastByteTick = now;
        if (now - Match.sendTick < Match.staleBeforeMs) {
            // The frame is still on the wire: this belongs to an earlier packet.
            Match.droppingStale = true;
            Match.unexpected = true;
            continue;
        }
        if (Match.droppingStale) {
            if (byte != eFrameStart) {
                if (byte == eFrameEnd)
                    Match.droppingStale = false;  // the stale frame has ended
                continue;
            }
            Match.droppingStale = false;  // a frame start: a new answer begins
        }
        if (!Rx_DecodeByte(static_cast<std::uint8_t>(byte)))
            continue;

        Log_Line("block received");
        const bool asExpected = !Match.collecting && !Match.unexpected &&
                                Match.answers == 0 && Match.unanswered == 1;
        recordAnswer();
        // The one answer to the one send decides at once, except before the reboot: the
        // reboot's short frame leaves a doubled answer no time to show as stale.
        if (asExpected && BlockPhase != ePhaseHeader) {
            decide();
            return;
        }
        Match.unexpected |= !asExpected;
        Match.collecting = true;
    }
}

void acknowledged()
{
    RejectCount = 0;
    switch (BlockPhase) {
    case ePhaseLastData:
        // The bar is not advanced for the last block; it ends at 99.
        DownloadState = eStateHeaderBlock;
        break;
    case ePhaseHeader:
        // Evaluated once more in the next step, which then sends the reboot.
        BlockPhase = ePhaseReboot;
        break;
    case ePhaseReboot:
        if (!RebootSent) {
            Log_Line("send eSystemReboot");
            Build_RebootPacket();
            RebootSent = true;
            newPacket();
            DownloadState = eStateSend;
        } else {
            DownloadState = eStateDone;
        }
        break;
    default: {
        MainWindowOutputs& out = Main_WindowOutputs();
        BytesDone += static_cast<std::uint32_t>(BlockLength);
        const std::uint32_t position = BytesDone * 100u / static_cast<std::uint32_t>(ImageSize);
        out.SetProgress(static_cast<int>(position));
        out.RepaintProgress();
        DownloadState = eStateDataBlock;
        break;
    }
    }
}

void rejected(const char* why)
{
    Log_Line(why);
    // A boot loader that never accepts the packet would otherwise hold the window forever.
    if (++RejectCount > MaxRejects) {
        Log_Line("too many rejected answers");
        failRun(RunFailureKind::eTooManyRejects, TimeoutCount);
        return;
    }
    DownloadState = eStateSend;  // the same packet again
}

void stepAnswer()
{
    switch (Match.verdict) {
    case eAck:
        Log_Line("Ackn received");
        acknowledged();
        break;
    case eNack:
        rejected("Nack received");
        break;
    default:
        rejected("unknown cmd/answer");
        break;
    }
}

// The backend found the line gone (unplugged converter, hang-up): no answer can come, so
// the run ends now instead of waiting out its time-outs.
void endWithLineLost()
{
    const std::string& reason = Line_LostReason();
    Log_Line(reason.c_str());
    Report_Diagnostic(reason);
    failRun(RunFailureKind::eLineLost, TimeoutCount, reason);
}

}  // namespace

void Set_DownloadState(std::int32_t state)
{
    DownloadState = state;
}

std::int32_t Download_Step()
{
    if (DownloadState >= eStateReceive && DownloadState <= eStateHeaderBlock && Line_Lost())
        endWithLineLost();
    switch (DownloadState) {
    case eStateInit:
        stepInit();
        return 0;
    case eStateReceive:
        stepReceive();
        return 0;
    case eStateSend:
        stepSend();
        return 0;
    case eStateAnswer:
        stepAnswer();
        return 0;
    case eStateDataBlock:
        stepDataBlock();
        return 0;
    case eStateHeaderBlock:
        stepHeaderBlock();
        return 0;
    case eStateError:
        Close_ComPort();
        setStatus(clRed, "Fehler");
        return -1;
    case eStateDone:
        Close_ComPort();
        setStatus(clBlue, "Datentransfer abgeschlossen");
        return 1;
    default:
        setStatus(clRed, "unbekannter State");
        failRun(RunFailureKind::eStateOutOfRange, TimeoutCount);
        return 0;
    }
}

void Run_Update()
{
    Clear_RunStop();
    Sleep(PauseBeforeRunMs);
    Set_DownloadState(eStateInit);
    int stepsSinceRepaint = 0;
    for (;;) {
        // A stop request ends the run through its failure state, which closes the channel.
        if (Run_StopRequested() && DownloadState != eStateError && DownloadState != eStateDone) {
            failRun(RunFailureKind::eStopped, TimeoutCount);
        }
        if (Download_Step() != 0)
            return;
        // The loop holds the thread; this repaint is all the window gets until the end.
        if (stepsSinceRepaint > RepaintThreshold) {
            Main_WindowOutputs().RepaintMainWindow();
            stepsSinceRepaint = 0;
        }
        ++stepsSinceRepaint;
    }
}
