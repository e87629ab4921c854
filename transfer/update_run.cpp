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
#include "report/diagnostics.h"
#include "serial/line_status.h"
#include "serial/serial_channel.h"

std::int32_t DownloadState = eStateDone;
std::int8_t BlockPhase = ePhaseData;
bool RebootSent = false;
std::int32_t TimeoutCount = 0;
std::int32_t ImagePos = 0;
std::int32_t ImageSize = static_cast<std::int32_t>(FirmwareImageSize);
std::uint32_t BlockAddress = ImageLoadAddress;
std::int32_t BlockLength = 0;
std::uint32_t BytesDone = 0;
TimerRec TimeoutTimer;

namespace {

// The packet in flight, by its place in the image; names it in a failure.
std::int32_t PacketNumber = 0;

// The window is repainted when the step counter exceeds this.
constexpr int RepaintThreshold = 20;
// A receive step reads at most this many bytes before it looks at its timers again, so a
// flood of bytes cannot stretch the time-out.
constexpr int MaxBytesPerStep = 32;
// What a look at the line before a send reads at most before it throws the rest away.
constexpr int MaxDrainBytes = 600;

// What the answers mean, and what the run does about them; see answer_judge.h.
AnswerJudge Judge;
AnswerVerdict Verdict = AnswerVerdict::ePending;
// Frame starts dropped as noise that the log has told of.
int NoiseLogged = 0;

// Ends the run in its failure state, recording why for the front ends. Every failure but a
// failed open goes through here; the error state closes the channel.
void failRun(RunFailureKind kind, std::int32_t timeouts, std::string detail = {},
             bool garbled = false)
{
    RunFailure failure{kind, 0, PacketNumber, timeouts, std::move(detail)};
    failure.garbled = garbled;
    // A header sent again went out after a reboot command.
    failure.rebootSent = RebootSent || Judge.HeaderWentAgain();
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
    BlockPhase = ePhaseData;
    TxLength = 0;
    PacketNumber = 0;
    NoiseLogged = 0;
    Judge.StartRun(platform::GetTickCount());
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
    Judge.NewPacket(kind, platform::GetTickCount());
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

// The log tells of every frame start that the judge dropped as noise.
void logNoise()
{
    for (; NoiseLogged < Judge.NoiseDropped(); ++NoiseLogged)
        Log_Line("noise on the line: a frame start without a frame end, dropped");
}

// Enters one byte read off the line into the books.
AnswerBooks::Frame enterByte(std::uint8_t byte)
{
    const AnswerBooks::Frame frame = Judge.Byte(platform::GetTickCount(), byte);
    logNoise();
    if (frame == AnswerBooks::Frame::eAnswer)
        Log_Line("block received");
    return frame;
}

// Enters what the line holds into the books, up to `limit` bytes; false when the line did
// not run dry. Given `judgement`, it asks the judge after each frame, and stops at the
// first judgement that is not to wait; a look before a send only enters the frames.
bool readLine(int limit, Judgement* judgement = nullptr)
{
    for (int i = 0; i < limit; ++i) {
        // Taken before the read: whatever a later read brings came after this moment.
        const std::uint32_t lookedAt = platform::GetTickCount();
        const std::int32_t byte = Read_ComByte();
        if (byte < 0) {
            Judge.LineEmpty(lookedAt);
            return true;
        }
        if (enterByte(static_cast<std::uint8_t>(byte)) == AnswerBooks::Frame::eNone || !judgement)
            continue;
        *judgement = Judge.Look(platform::GetTickCount(), false, TimeoutCount);
        logNoise();
        if (judgement->action != PacketAction::eWait)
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
        Judge.Purged(platform::GetTickCount());
    }
}

// The whole image once more from its first block, then the header again.
void sendImageAgain()
{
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

// Does what the judge said: one judgement, one change of state.
void act(const Judgement& j)
{
    if (j.log)
        Log_Line(j.log);
    switch (j.action) {
    case PacketAction::eWait:
        return;
    case PacketAction::eEvaluate:
        Verdict = j.verdict;
        DownloadState = eStateAnswer;
        return;
    case PacketAction::eAdvance:
        acknowledged();
        return;
    case PacketAction::eSendAgain:
        if (j.timeout) {
            ++TimeoutCount;
            Main_WindowOutputs().NoteRetry(PacketNumber, TimeoutCount, MaxTimeouts);
        }
        DownloadState = eStateSend;  // the same packet again
        return;
    case PacketAction::eHeaderAgain:
        RebootSent = false;
        DownloadState = eStateHeaderBlock;
        return;
    case PacketAction::eImageAgain:
        sendImageAgain();
        return;
    case PacketAction::eFail:
        // Neither the header nor the reboot is known to be accepted: the header is named.
        if (j.headerInDoubt)
            --PacketNumber;
        failRun(j.failure, TimeoutCount + (j.timeout ? 1 : 0), {}, j.garbled);
        return;
    }
}

void stepSend()
{
    SendGate gate = Judge.BeforeSend(platform::GetTickCount(), false);
    logNoise();
    if (gate.go == SendGate::Go::eAfterReading) {
        readBeforeSend(MaxDrainBytes);
        gate = Judge.BeforeSend(platform::GetTickCount(), true);
        logNoise();
    }
    switch (gate.go) {
    case SendGate::Go::eNever:
        act(gate.failure);
        return;
    case SendGate::Go::eHold:
        readBeforeSend(MaxBytesPerStep);
        return;
    default:
        break;
    }
    const std::uint32_t start = platform::GetTickCount();
    Send_Frame();
    const std::uint32_t end = platform::GetTickCount();
    Log_Line("block sent");
    Judge.Sent(start, end, Frame_WireLength());  // the receive decoder is reset there
    DownloadState = eStateReceive;
    Timer_Control(&TimeoutTimer, eTimerStart, AnswerTimeoutMs);
}

void stepReceive()
{
    // A timer that is not running (-1) counts as not expired.
    const bool expired = Timer_Control(&TimeoutTimer, eTimerExpired, 0) == 1;
    Judgement j = Judge.Look(platform::GetTickCount(), expired, TimeoutCount);
    logNoise();
    // The rest of a frame may come in later steps; a line that keeps sending only uses up
    // this step, and the time-out goes on counting.
    if (j.action == PacketAction::eWait)
        readLine(MaxBytesPerStep, &j);
    act(j);
}

void stepAnswer()
{
    switch (Verdict) {
    case AnswerVerdict::eAccepted: Log_Line("Ackn received"); break;
    case AnswerVerdict::eRefused: Log_Line("Nack received"); break;
    default: Log_Line("unknown cmd/answer"); break;
    }
    act(Judge.Decide(Verdict));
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
    if (DownloadState != eStateReceive || !Judge.RebootAcceptedOnClosedLine())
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
    platform::Sleep(PauseBeforeRunMs);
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
