#include "update_run.h"

#include <algorithm>
#include <cstdio>

#include "firmware_payload.h"
#include "report/main_window_outputs.h"
#include "packet_codec.h"
#include "platform_clock.h"
#include "run_failure.h"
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

// The boot loader may take a moment to come up after the stick library switched the
// stick into download mode.
constexpr std::uint32_t PauseBeforeRunMs = 1000;
// The window is repainted when the step counter exceeds this.
constexpr int RepaintThreshold = 20;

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
    Clear_RunFailure();

    Log_Line("vor Open_ComPort()");
    if (const std::int32_t opened = Open_ComPort(); opened != 0) {
        Record_RunFailure({RunFailureKind::eOpenFailed, opened, 0, 0, {}});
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
    RejectCount = 0;
    ++PacketNumber;
    DownloadState = eStateSend;
    logBlockLine("Block genereated: len=%d, adr=0x%08X, crc=0x%08X", TxLength, BlockAddress,
                 crc);
}

void stepHeaderBlock()
{
    const std::uint32_t crc = Build_HeaderBlock();
    RejectCount = 0;
    ++PacketNumber;
    BlockPhase = ePhaseHeader;
    BlockAddress = HeaderBlockAddress;
    BlockLength = BlockDataMax;
    DownloadState = eStateSend;
    logBlockLine("Header Block genereated: len=%d, adr=0x%08X, crc=0x%08X", TxLength,
                 BlockAddress, crc);
}

void stepSend()
{
    // A resend comes through here too: the transmit area still holds the packet.
    Send_Frame();
    Log_Line("block sent");
    Rx_Reset();
    DownloadState = eStateReceive;
    Timer_Control(&TimeoutTimer, eTimerStart, AnswerTimeoutMs);
}

void stepReceive()
{
    // A timer that is not running (-1) counts as not expired.
    if (Timer_Control(&TimeoutTimer, eTimerExpired, 0) == 1) {
        // Bytes that arrived too late stay unread; the resend's reception reads them.
        if (TimeoutCount >= MaxTimeouts) {
            Record_RunFailure(
                {RunFailureKind::eNoAnswer, 0, PacketNumber, TimeoutCount + 1, {}});
            DownloadState = eStateError;
        } else {
            DownloadState = eStateSend;
            ++TimeoutCount;
        }
        return;
    }

    for (;;) {
        const std::int32_t byte = Read_ComByte();
        if (byte < 0)
            return;  // the rest of the frame may come in later steps
        if (Rx_DecodeByte(static_cast<std::uint8_t>(byte)))
            break;  // bytes behind the frame end wait for the next reception
    }
    Log_Line("block received");
    DownloadState = eStateAnswer;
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
            ++PacketNumber;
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
        Record_RunFailure(
            {RunFailureKind::eTooManyRejects, 0, PacketNumber, TimeoutCount, {}});
        DownloadState = eStateError;
        return;
    }
    DownloadState = eStateSend;  // the same packet again
}

void stepAnswer()
{
    // A frame that stored no byte leaves an earlier answer in the receive area; it must
    // not be taken for an acknowledgement of this packet.
    if (RxCount == 0) {
        rejected("unknown cmd/answer");
        return;
    }
    switch (ComBuffer[RxAreaOffset]) {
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

}  // namespace

void Set_DownloadState(std::int32_t state)
{
    DownloadState = state;
}

std::int32_t Download_Step()
{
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
        Record_RunFailure({RunFailureKind::eStateOutOfRange, 0, PacketNumber, TimeoutCount, {}});
        DownloadState = eStateError;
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
            Record_RunFailure({RunFailureKind::eStopped, 0, PacketNumber, TimeoutCount, {}});
            DownloadState = eStateError;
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
