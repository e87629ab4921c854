// Feeds arbitrary bytes from the boot loader's side: first straight into the receive
// decoder, then as sends, bytes and ticks into the answer books, then as everything
// FT_Read returns during a whole update run, and last as a schedule of faults against
// the virtual stick's boot loader. AddressSanitizer catches a
// write outside the receive area; the checks below catch a state the engine must never
// reach, a run that would not end, and an outcome that is not the truth.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "fault_schedule.h"
#include "serial/d2xx_table.h"
#include "transfer/answer_books.h"
#include "transfer/answer_judge.h"
#include "transfer/firmware_payload.h"
#include "transfer/packet_codec.h"
#include "transfer/platform_clock.h"
#include "transfer/update_run.h"

namespace {

const std::uint8_t* input = nullptr;
std::size_t inputSize = 0;
std::size_t inputPos = 0;
std::uint32_t now = 0;
int handleTarget = 0;

void check(bool condition)
{
    if (!condition)
        std::abort();
}

FT_STATUS openDevice(int, FT_HANDLE* handle)
{
    *handle = &handleTarget;
    return FT_OK;
}
FT_STATUS closeDevice(FT_HANDLE) { return FT_OK; }
FT_STATUS readByte(FT_HANDLE, void* buffer, std::uint32_t, std::uint32_t* returned)
{
    if (inputPos < inputSize) {
        *static_cast<std::uint8_t*>(buffer) = input[inputPos++];
        *returned = 1;
        now += 1;  // so that bytes come also after a frame could have left the wire
    } else {
        *returned = 0;
        // Silence, in long polls (the 3000 ms answer time-out passes in sixty), yet short
        // enough not to look like a pause of the program.
        now += 50;
    }
    return FT_OK;
}
FT_STATUS writeByte(FT_HANDLE, void*, std::uint32_t, std::uint32_t* written)
{
    *written = 1;
    return FT_OK;
}
FT_STATUS ok(FT_HANDLE) { return FT_OK; }
FT_STATUS okValue(FT_HANDLE, std::uint32_t) { return FT_OK; }
FT_STATUS okData(FT_HANDLE, std::uint8_t, std::uint8_t, std::uint8_t) { return FT_OK; }
FT_STATUS okFlow(FT_HANDLE, std::uint16_t, std::uint8_t, std::uint8_t) { return FT_OK; }
FT_STATUS okTimeouts(FT_HANDLE, std::uint32_t, std::uint32_t) { return FT_OK; }

const D2xxTable table{openDevice, closeDevice, readByte, writeByte, ok,
                      okValue,    okData,      okFlow,   okValue,   okTimeouts};

std::uint32_t tick() { return now; }
void sleepMs(std::uint32_t ms) { now += ms; }
const PlatformClock fuzzClock{tick, sleepMs};

void decodeAll(const std::uint8_t* data, std::size_t size)
{
    Rx_Reset();
    for (std::size_t i = 0; i < size; ++i) {
        const bool ended = Rx_DecodeByte(data[i]);
        check(ended == (data[i] == eFrameEnd));
        check(data[i] != eFrameStart || RxCount == 0);  // a start always begins a new frame
        check(RxCount >= 0 && RxCount <= AreaSize);
        if (ended) {
            check(!RxInFrame && !RxEscape);
            Rx_Reset();
        }
    }
}

// The books never accept a packet on a refusal, on garbage (the reboot excepted: a boot
// loader that acknowledged it answers no resend), or without an answer of its own; and the
// judge never lets the rejections in a row pass their allowance. Two bytes an operation: a
// send, a byte off the line, time passing (with the line looked at, or in a pause of the
// program), a new packet.
void driveBooks(const std::uint8_t* data, std::size_t size)
{
    Rx_Reset();
    AnswerBooks books;
    AnswerJudge judge;
    std::uint32_t t = 0x7FFFFF00;  // across the tick's wrap
    books.StartRun(t);
    judge.StartRun(t);
    books.NewPacket(PacketKind::eData, t);
    PacketKind kind = PacketKind::eData;
    bool sent = false;
    bool refused = false;  // a 7 since the last verdict, a frame cut short included
    bool other = false;    // a frame since the last verdict that was neither 6 nor 7
    bool ownAck = false;   // a frame that paid a send of this packet, and was 6
    // The frame as the receive decoder sees it: a start always begins a new frame; a frame
    // cut short that stored a byte refuses (7) or is garbage; a start whose end has not
    // come within UnfinishedFrameMs is dropped as noise.
    bool inFrame = false;
    bool escape = false;
    std::uint8_t frameValue = 0;
    int frameBytes = 0;
    std::uint32_t frameStart = 0;
    for (std::size_t i = 0; i + 2 <= size; i += 2) {
        const std::uint8_t arg = data[i + 1];
        switch (data[i] & 3) {
        case 0:
            books.Sent(t, t, 3 + arg);
            sent = true;
            break;
        case 1: {
            if (inFrame && t - frameStart >= UnfinishedFrameMs) {
                inFrame = escape = false;
                frameBytes = 0;
            }
            if (arg == eFrameStart) {
                if (inFrame && frameBytes > 0 && sent) {
                    refused |= frameValue == eNack;
                    other |= frameValue != eNack;
                }
                frameStart = t;
                inFrame = true;
                escape = false;
                frameBytes = 0;
            } else if (arg == eFrameEsc) {
                escape = inFrame;
            } else if (arg != eFrameEnd && inFrame) {
                const bool unstuff = escape && arg >= 0x03 && arg <= 0x05;
                if (frameBytes++ == 0)
                    frameValue = unstuff ? static_cast<std::uint8_t>(arg - 3) : arg;
                escape = false;
            }
            const AnswerBooks::Frame f = books.Byte(t, arg);
            if (f != AnswerBooks::Frame::eNone) {
                // Only a packet of the one byte 6 accepts, only the one byte 7 refuses.
                const bool six = frameBytes == 1 && frameValue == eAck;
                const bool seven = frameBytes == 1 && frameValue == eNack;
                refused |= seven && sent;
                other |= !six && !seven && sent;
                ownAck |= six && f == AnswerBooks::Frame::eAnswer && sent;
                frameBytes = 0;
                inFrame = escape = false;
            }
            break;
        }
        case 2:
            t += (arg >> 1) * 16u;
            if ((arg & 1) == 0)
                books.LineEmpty(t);  // looked at all along; else the program was paused
            break;
        default:
            kind = static_cast<PacketKind>(arg % 3);
            books.NewPacket(kind, t);
            judge.NewPacket(kind, t);
            sent = refused = other = ownAck = false;
            break;
        }
        const AnswerVerdict v = books.Verdict(t);
        if (v == AnswerVerdict::eAccepted)
            check(ownAck && !refused && (kind == PacketKind::eReboot || !other));
        if (v != AnswerVerdict::ePending)
            refused = other = ownAck = false;
        if (v != AnswerVerdict::ePending && v != AnswerVerdict::eUnanswered) {
            const Judgement j = judge.Decide(v);
            check(judge.Rejections() <= MaxRejects + 1);
            check((j.action == PacketAction::eAdvance) == (v == AnswerVerdict::eAccepted));
            if (j.action == PacketAction::eFail)
                judge.NewPacket(kind, t);  // the run would end here; the next one starts over
        }
        check(books.SurplusAnswers() >= 0);
    }
}

void checkRunState()
{
    check(DownloadState >= eStateInit && DownloadState <= eStateDone);
    check(BlockPhase >= ePhaseData && BlockPhase <= ePhaseReboot);
    check(ImagePos >= 0 && ImagePos <= ImageSize);
    check(TxLength >= 0 && TxLength <= BlockDataMax + 11);
    check(RxCount >= 0 && RxCount <= AreaSize);
    check(TimeoutCount >= 0 && TimeoutCount <= MaxTimeouts);
    check(BlockAddress == HeaderBlockAddress
          || (BlockAddress >= ImageLoadAddress
              && BlockAddress < ImageLoadAddress + FirmwareImageSize));
}

void runUpdate(const std::uint8_t* data, std::size_t size)
{
    input = data;
    inputSize = size;
    inputPos = 0;
    // A run with nothing but acknowledgements takes about 500 steps; every other answer
    // uses up input, a time-out or the rejection allowance.
    const long maxSteps = 4000 + 16 * static_cast<long>(size);
    Set_DownloadState(eStateInit);
    std::int32_t result = 0;
    long steps = 0;
    while (result == 0) {
        result = Download_Step();
        checkRunState();
        check(++steps < maxSteps);
    }
    check(result == (DownloadState == eStateDone ? 1 : -1));
    if (result == 1)
        check(ImagePos == ImageSize && RebootSent);
}

// The input as a schedule of faults, four bytes each: the distance to the previous
// faulty frame, the fault, and two bytes for its timing.
Schedule scheduleFrom(const std::uint8_t* data, std::size_t size)
{
    Schedule schedule;
    int frame = 0;
    constexpr int kinds = static_cast<int>(std::size(AllFaults));
    for (std::size_t i = 0; i + 4 <= size && schedule.size() < 12; i += 4) {
        frame += 1 + data[i] % 40;
        FaultAt f{AllFaults[data[i + 1] % kinds]};
        f.lateMs = 3001 + static_cast<std::uint32_t>(data[i + 2] * 256 + data[i + 3]) % 900;
        f.doubleGapMs = data[i + 3] % 16;
        const auto timing = static_cast<std::uint32_t>(data[i + 2] * 256 + data[i + 3]);
        f.repeatAfterMs = 3 + timing % 2988;
        f.slowNackMs = timing % 2901;
        f.noiseAfterMs = timing % 3001;
        f.strayAfterMs = 3050 + timing % 2951;
        schedule[frame] = f;
    }
    return schedule;
}

// Success if and only if the boot loader holds the verified image; and a schedule within
// the allowances (three time-outs, and too few faults for ten refusals in a row) succeeds.
// The one exception no rule can see without packet numbers: a stray acknowledgement, past
// the repeat window, while every answer to the header was lost.
void runSchedule(const std::uint8_t* data, std::size_t size)
{
    const Schedule schedule = scheduleFrom(data, size);
    const Outcome outcome = RunWith(schedule);
    check(outcome.reportedSuccess == outcome.tookVerifiedImage ||
          (!outcome.reportedSuccess && outcome.timeoutFaults > MaxTimeouts) ||
          (outcome.reportedSuccess && outcome.strayStoodInForTheHeader));
    if (outcome.timeoutFaults <= MaxTimeouts && schedule.size() <= 4)
        check(outcome.reportedSuccess);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Set_D2xxTable(&table);
    Set_PlatformClock(&fuzzClock);
    decodeAll(data, size);
    driveBooks(data, size);
    runUpdate(data, size);
    Set_PlatformClock(nullptr);
    Set_D2xxTable(nullptr);
    runSchedule(data, size);
    return 0;
}
