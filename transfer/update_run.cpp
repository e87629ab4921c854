#include "update_run.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "firmware_payload.h"
#include "report/main_window_outputs.h"
#include "answer_match.h"
#include "packet_codec.h"
#include "platform_clock.h"
#include "run_failure.h"
#include "report/diagnostics.h"
#include "serial/line_status.h"
#include "serial/serial_channel.h"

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

// The packet in flight, by its place in the image; names it in a failure.
std::int32_t PacketNumber = 0;

// The boot loader may take a moment to come up after the stick library switched the
// stick into download mode.
constexpr std::uint32_t PauseBeforeRunMs = 1000;
// The window is repainted when the step counter exceeds this.
constexpr int RepaintThreshold = 20;
// A receive step reads at most this many bytes before it looks at its timers again, so a
// flood of bytes cannot stretch the time-out.
constexpr int MaxBytesPerStep = 32;
// What a look at the line before a send reads at most before it throws the rest away.
constexpr int MaxDrainBytes = 600;
// A boot loader refuses the header when the image it holds does not match it. Refused
// this often in a row, the image is sent once more from its first block: an answer taken
// for the wrong block may have left a hole in it.
constexpr std::int32_t HeaderRefusalsBeforeImageAgain = 2;
constexpr std::int32_t MaxImageSends = 2;
// More answers than sends this often in one run: the line repeats or invents answers,
// and none of them can be trusted to belong to its packet.
constexpr int MaxSurplusAnswers = 16;

// The books of sends and answers; see answer_match.h.
AnswerMatcher Match;
AnswerVerdict Verdict = AnswerVerdict::ePending;
std::int32_t HeaderRefusals = 0;
// Of the packet's rejections in a row, those that were refusals (7) rather than garbage.
std::int32_t RefusalsInRow = 0;
std::int32_t ImageSends = 0;
// Times the header went again for a refusal that came while the reboot was in flight.
std::int32_t HeaderAgains = 0;
// Frame starts dropped as noise that the log has told of.
int NoiseLogged = 0;

// Ends the run in its failure state, recording why for the front ends. Every failure but a
// failed open goes through here; the error state closes the channel.
void failRun(RunFailureKind kind, std::int32_t timeouts, std::string detail = {})
{
    RunFailure failure{kind, 0, PacketNumber, timeouts, std::move(detail)};
    // A header sent again went out after a reboot command.
    failure.rebootSent = RebootSent || HeaderAgains > 0;
    Record_RunFailure(std::move(failure));
    DownloadState = eStateError;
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
    HeaderRefusals = 0;
    ImageSends = 1;
    HeaderAgains = 0;
    NoiseLogged = 0;
    Match.StartRun();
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

// A new packet is in the transmit area: nothing is owed to it yet. Its number is its
// place in the image (1..121 the blocks, then the header and the reboot), also when the
// image goes out a second time.
void newPacket(PacketKind kind)
{
    Match.NewPacket(kind, GetTickCount());
    RejectCount = 0;
    RefusalsInRow = 0;
    const std::int32_t blocks = (ImageSize + BlockDataMax - 1) / BlockDataMax;
    switch (kind) {
    case PacketKind::eData: PacketNumber = (ImagePos + BlockDataMax - 1) / BlockDataMax; break;
    case PacketKind::eHeader: PacketNumber = blocks + 1; break;
    case PacketKind::eReboot: PacketNumber = blocks + 2; break;
    }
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
    newPacket(PacketKind::eData);
    DownloadState = eStateSend;
    logBlockLine("Block genereated: len=%d, adr=0x%08X, crc=0x%08X", TxLength, BlockAddress,
                 crc);
}

void stepHeaderBlock()
{
    const std::uint32_t crc = Build_HeaderBlock();
    newPacket(PacketKind::eHeader);
    BlockPhase = ePhaseHeader;
    BlockAddress = HeaderBlockAddress;
    BlockLength = BlockDataMax;
    DownloadState = eStateSend;
    logBlockLine("Header Block genereated: len=%d, adr=0x%08X, crc=0x%08X", TxLength,
                 BlockAddress, crc);
}

// The log tells of every frame start that the books dropped as noise.
void logNoise()
{
    for (; NoiseLogged < Match.NoiseDropped(); ++NoiseLogged)
        Log_Line("noise on the line: a frame start without a frame end, dropped");
}

// Enters one byte read off the line into the books.
AnswerMatcher::Frame enterByte(std::uint8_t byte)
{
    const AnswerMatcher::Frame frame = Match.Byte(GetTickCount(), byte);
    logNoise();
    if (frame == AnswerMatcher::Frame::eAnswer)
        Log_Line("block received");
    return frame;
}

void checkBooks()
{
    if (Match.SurplusAnswers() > MaxSurplusAnswers && DownloadState != eStateError) {
        Log_Line("too many answers without a packet");
        failRun(RunFailureKind::eAnswerMismatch, TimeoutCount);
    }
}

// Enters what the line holds into the books, up to `limit` bytes; false when the line did
// not stop sending. Given `verdict`, it also looks after each frame whether the books
// failed the run or decided the packet in flight, and stops there with that verdict; a
// look before a send only enters the frames.
bool readLine(int limit, AnswerVerdict* verdict = nullptr)
{
    for (int i = 0; i < limit; ++i) {
        const std::int32_t byte = Read_ComByte();
        if (byte < 0)
            return true;
        if (enterByte(static_cast<std::uint8_t>(byte)) == AnswerMatcher::Frame::eNone || !verdict)
            continue;
        checkBooks();
        if (DownloadState == eStateError)
            return true;
        if ((*verdict = Match.Verdict(GetTickCount())) != AnswerVerdict::ePending)
            return true;
    }
    return false;
}

// Enters what the line holds into the books before a send. A line that does not stop
// sending tells nothing about this packet: what it holds is thrown away.
void readBeforeSend(int limit)
{
    if (!readLine(limit)) {
        Purge_ComInput();
        Match.Flooded();
    }
    checkBooks();
}

// A frame start that has waited too long for its end is noise: the books drop it.
void dropNoise()
{
    Match.DropUnfinishedFrame(GetTickCount());
    logNoise();
}

void stepSend()
{
    dropNoise();
    // Before the header, the line settles: see answer_match.h.
    if (Match.LineNeverSettled(GetTickCount())) {
        Log_Line("the line does not settle before the header");
        failRun(RunFailureKind::eAnswerMismatch, TimeoutCount);
        return;
    }
    if (!Match.ReadyToSend(GetTickCount())) {
        readBeforeSend(MaxBytesPerStep);
        return;
    }
    // Before a resend, what the line holds can only answer earlier sends; and a frame
    // still arriving is read to its end, so that the decoder's reset below cuts nothing.
    if (RejectCount > 0 || Match.AwaitingAnswer() || Match.InFrame()) {
        readBeforeSend(MaxDrainBytes);
        if (DownloadState == eStateError)
            return;
    }
    const std::uint32_t sendTick = GetTickCount();
    Send_Frame();
    Log_Line("block sent");
    if (!Match.InFrame())
        Rx_Reset();
    Match.Sent(sendTick, Frame_WireLength());
    DownloadState = eStateReceive;
    Timer_Control(&TimeoutTimer, eTimerStart, AnswerTimeoutMs);
}

void stepReceive()
{
    dropNoise();
    if (const AnswerVerdict v = Match.Verdict(GetTickCount()); v != AnswerVerdict::ePending) {
        Verdict = v;
        DownloadState = eStateAnswer;
        return;
    }
    // The time-out counts only while the newest send waits for its own answer. A timer
    // that is not running (-1) counts as not expired. The unanswered send stays owed: its
    // answer may still come, before or after the resend's.
    if (Match.AwaitingAnswer() && Timer_Control(&TimeoutTimer, eTimerExpired, 0) == 1) {
        Match.TimedOut();
        if (TimeoutCount >= MaxTimeouts) {
            // A header sent again for a refusal that may have been its own finds no boot
            // loader if the reboot's acknowledgement had come, and the stick restarted: the
            // run cannot tell which of the two the boot loader accepted.
            const bool headerAgain = HeaderAgains > 0 && BlockPhase == ePhaseHeader;
            failRun(headerAgain ? RunFailureKind::eAnswerMismatch : RunFailureKind::eNoAnswer,
                    TimeoutCount + 1);
        } else {
            DownloadState = eStateSend;
            ++TimeoutCount;
            Main_WindowOutputs().NoteRetry(PacketNumber, TimeoutCount, MaxTimeouts);
        }
        return;
    }

    // The rest of a frame may come in later steps; a line that keeps sending only uses up
    // this step, and the time-out goes on counting.
    AnswerVerdict v = AnswerVerdict::ePending;
    readLine(MaxBytesPerStep, &v);
    if (v != AnswerVerdict::ePending && DownloadState != eStateError) {
        Verdict = v;
        DownloadState = eStateAnswer;
    }
}

// The whole image once more from its first block, then the header again.
void sendImageAgain()
{
    Log_Line("header refused: sending the image again");
    ++ImageSends;
    HeaderRefusals = 0;
    ImagePos = 0;
    BlockAddress = ImageLoadAddress;
    BlockLength = 0;
    BytesDone = 0;
    Main_WindowOutputs().SetProgress(0);
    Main_WindowOutputs().RepaintProgress();
    DownloadState = eStateDataBlock;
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
            newPacket(PacketKind::eReboot);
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
    RefusalsInRow += Verdict == AnswerVerdict::eRefused;
    if (BlockPhase == ePhaseHeader && ImageSends < MaxImageSends &&
        (++HeaderRefusals >= HeaderRefusalsBeforeImageAgain || Match.RefusalMayHaveBeenMissed())) {
        sendImageAgain();
        return;
    }
    // The refusal may be the header's own, late: the header is not taken for accepted, and
    // goes again, as often as a packet may be refused in a row.
    if (BlockPhase == ePhaseReboot && Match.HeaderMayHaveBeenRefused()) {
        if (++HeaderAgains > MaxRejects) {
            // Neither the header nor the reboot is known to be accepted.
            Log_Line("too many rejected answers");
            --PacketNumber;
            failRun(RunFailureKind::eAnswerMismatch, TimeoutCount);
            return;
        }
        Log_Line("a refusal that may be the header's: sending the header again");
        RebootSent = false;
        DownloadState = eStateHeaderBlock;
        return;
    }
    // A boot loader that never accepts the packet would otherwise hold the window forever.
    if (++RejectCount > MaxRejects) {
        Log_Line("too many rejected answers");
        failRun(RunFailureKind::eTooManyRejects, TimeoutCount);
        if (RefusalsInRow == 0) {
            RunFailure garbage = Last_RunFailure();
            garbage.garbled = true;
            Record_RunFailure(std::move(garbage));
        }
        return;
    }
    DownloadState = eStateSend;  // the same packet again
}

void stepAnswer()
{
    switch (Verdict) {
    case AnswerVerdict::eAccepted:
        Log_Line("Ackn received");
        acknowledged();
        break;
    case AnswerVerdict::eRefused:
        rejected("Nack received");
        break;
    default:
        rejected("unknown cmd/answer");
        break;
    }
}

// After the reboot's answer the boot loader restarts the stick, and a converter that
// restarts with it closes the line. What came by then decides the reboot: nothing can
// come after.
bool rebootAnsweredBeforeTheLineWent()
{
    if (BlockPhase != ePhaseReboot || !RebootSent)
        return false;
    if (DownloadState == eStateAnswer)
        return Verdict == AnswerVerdict::eAccepted;
    if (DownloadState != eStateReceive || Match.VerdictOnClosedLine() != AnswerVerdict::eAccepted)
        return false;
    Verdict = AnswerVerdict::eAccepted;
    DownloadState = eStateAnswer;
    return true;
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
    if (DownloadState >= eStateReceive && DownloadState <= eStateHeaderBlock && Line_Lost() &&
        !rebootAnsweredBeforeTheLineWent())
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

RunOutcome Run_Update()
{
    // A stop asked for before the run (during the stick library's switch, say) is kept:
    // the run then ends before the port is opened and nothing is written.
    Sleep(PauseBeforeRunMs);
    Set_DownloadState(eStateInit);
    int stepsSinceRepaint = 0;
    for (;;) {
        // A stop request ends the run through its failure state, which closes the channel.
        if (Run_StopRequested() && DownloadState != eStateError && DownloadState != eStateDone) {
            failRun(RunFailureKind::eStopped, TimeoutCount);
        }
        if (Download_Step() != 0)
            return {DownloadState == eStateDone, Last_RunFailure()};
        // The loop holds the thread; this repaint is all the window gets until the end.
        if (stepsSinceRepaint > RepaintThreshold) {
            Main_WindowOutputs().RepaintMainWindow();
            stepsSinceRepaint = 0;
        }
        ++stepsSinceRepaint;
    }
}
