// Every answer counts for the packet it answered. The fault runs hold each run to one
// property: the run reports success if and only if the boot loader holds the verified
// image and took the header that verifies it. The boot loader here acknowledges a reboot
// whatever it holds, so only the tool's own books decide the outcome.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "boot_loader_emulator.h"
#include "fault_schedule.h"
#include "output_recorder.h"
#include "run_expectations.h"
#include "scripted_boot_loader.h"
#include "transfer/firmware_payload.h"
#include "transfer/packet_codec.h"
#include "transfer/run_failure.h"
#include "transfer/update_run.h"

namespace {

using varokey::sim::BootLoaderEmulator;
using Lines = std::vector<std::string>;

// Which packet a frame carries, by its content: 1..121 the data blocks by address, then
// the header and the reboot; the same numbers when the image goes out a second time.
int PacketOf(const Bytes& packet)
{
    if (packet == Bytes{0x0A})
        return RebootPacket;
    if (packet.size() < 7)
        return 0;
    const std::uint32_t address = std::uint32_t(packet[3]) << 24 | std::uint32_t(packet[4]) << 16 |
                                  std::uint32_t(packet[5]) << 8 | packet[6];
    if (address == HeaderBlockAddress)
        return HeaderPacket;
    return static_cast<int>((address - ImageLoadAddress) / BlockDataMax) + 1;
}

// Every packet acknowledged; the last block's answer comes once more `afterMs` later, and
// again every `afterMs`, `times` in all, between whatever frames are on the line then.
std::function<Answer(const ReceivedFrame&)> LastBlocksAnswerRepeated(std::uint32_t afterMs, int times)
{
    return ByPacket([afterMs, times](int packet, int) {
        Answer a = Ack();
        if (packet == DataBlocks) {
            a.again = Ack().wire;
            a.againAfterMs = afterMs;
            a.againOutOfOrder = true;
            a.againTimes = times;
        }
        return a;
    });
}

// --- One fault on every frame of a run --------------------------------------------------

class SingleFault : public ::testing::TestWithParam<Fault> {};

TEST_P(SingleFault, OnEveryFrameIsRecoveredWithTheVerifiedImage)
{
    // A clean run has 123 frames; a fault on any of them, the reboot's included, is one
    // the run can recover from. Alone, and with a refusal three frames later, which shows
    // whether the fault shifted the answers against their packets.
    for (int frame = 1; frame <= RebootPacket; ++frame) {
        for (const Schedule& schedule :
             {Schedule{{frame, {GetParam()}}},
              Schedule{{frame, {GetParam()}}, {frame + 3, {Fault::Nack}}}}) {
            const Outcome o = RunWith(schedule);
            EXPECT_TRUE(o.reportedSuccess && o.tookVerifiedImage && o.booted)
                << Describe(schedule) << ": reported "
                << (o.reportedSuccess ? "success" : "failure") << ", boot loader "
                << (o.tookVerifiedImage ? "took the image" : "did not take the image")
                << (o.booted ? " and booted" : "");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AnswerMatching, SingleFault, ::testing::ValuesIn(AllFaults),
                         [](const auto& info) { return std::string(Name(info.param)); });

// --- The program paused, at every frame -----------------------------------------------------

TEST(AnswerMatching, PauseOfTheProgramAtAnyPointEndsInTheVerifiedImage)
{
    // A suspended laptop, a debugger, an antivirus scan: the program stops for 1 to 10 s while
    // the boot loader answers, and the answers wait unread. Before a frame goes out, right
    // after it went out, right after its answer was read, and a while later (while the
    // answer is under way, while the header waits for a quiet line, while a decision waits
    // for one): on every frame, header and reboot included, the run ends in the verified
    // image, and the pause costs it at most one answer window beyond its own length.
    const Outcome clean = RunWith({});
    ASSERT_TRUE(clean.reportedSuccess && clean.tookVerifiedImage);
    std::vector<Pause> pauses;
    for (const std::uint32_t ms : {1000u, 4500u, 10000u}) {
        for (const PauseAt at : {PauseAt::eInSend, PauseAt::eAfterSend, PauseAt::eAfterAnswer})
            pauses.push_back({at, ms, 0});
        for (const std::uint32_t afterMs : {2u, 10u, 30u, 60u, 150u, 1500u, 2990u})
            pauses.push_back({PauseAt::eLater, ms, afterMs});
    }
    for (int frame = 1; frame <= RebootPacket; ++frame) {
        for (const Pause& pause : pauses) {
            FaultAt f{Fault::Pause};
            f.pause = pause;
            const Schedule schedule{{frame, f}};
            const Outcome o = RunWith(schedule);
            ASSERT_TRUE(o.reportedSuccess && o.tookVerifiedImage && o.booted)
                << Describe(schedule) << ": reported "
                << (o.reportedSuccess ? "success" : "failure") << ", boot loader "
                << (o.tookVerifiedImage ? "took the image" : "did not take the image");
            EXPECT_LE(o.took, clean.took + pause.ms + AnswerWindowMs + QuietAfterUnexpectedMs)
                << Describe(schedule);
        }
    }
}

TEST(AnswerMatching, PausedWhileAnEarlierAnswerAndTheBlocksRefusalWaitResendsTheBlock)
{
    // Block 2's answer comes twice, the second while block 3's frame is still on the wire;
    // the program stops right after it sent block 3, whose refusal then waits behind it.
    // The boot loader answers in order, so the last frame that waited is block 3's own: the
    // block goes again at once, and no hole is left for the header to find.
    ScriptedBootLoader line;
    OutputRecorder out;
    line.answer = ByPacket([](int packet, int attempt) {
        if (packet == 2) {
            Answer twice = Ack();
            twice.again = Ack().wire;
            twice.againAfterMs = 10;
            return twice;
        }
        return packet == 3 && attempt == 1 ? Nack() : Ack();
    });
    line.pauses[3] = {PauseAt::eAfterSend, 2000, 0};
    const RunOutcome outcome = Run_Update();

    EXPECT_TRUE(outcome.done);
    EXPECT_EQ(line.FramesOf(3).size(), 2u) << "the refused block went out once";
    EXPECT_EQ(line.frames.size(), std::size_t(RebootPacket + 1)) << "the image went again";
}

TEST(AnswerMatching, PausesRightAfterSendsUseUpNoTimeOut)
{
    // Four pauses of 4.5 s, each right after a send, the header's among them: every answer
    // waited through its pause and is read after it, so none of them is a time-out, and the
    // run's three time-outs are all still there.
    ScriptedBootLoader line;
    OutputRecorder out;
    for (const int frame : {10, 20, 30, HeaderPacket})
        line.pauses[frame] = {PauseAt::eAfterSend, 4500, 0};
    const RunOutcome outcome = Run_Update();
    EXPECT_TRUE(outcome.done);
    EXPECT_EQ(TimeoutCount, 0);
    EXPECT_EQ(line.frames.size(), std::size_t(RebootPacket));
    EXPECT_EQ(line.paused, 4u * 4500u);
}

TEST(AnswerMatching, PauseWhileTheHeaderWaitsForAQuietLineIsNotTheLineFailingToSettle)
{
    // The last block's answer comes once more 2 s later, while the program stands still for
    // 12 s in the header's wait; read after the pause, the repeat starts the wait again, and
    // the header goes 3 s later: the pause is not time in which the line failed to settle.
    ScriptedBootLoader line;
    OutputRecorder out;
    line.answer = LastBlocksAnswerRepeated(2000, 1);
    line.pauses[DataBlocks] = {PauseAt::eLater, MaxWaitBeforeHeaderMs, 1000};
    const RunOutcome outcome = Run_Update();
    EXPECT_TRUE(outcome.done) << Last_RunFailure().packet;
    EXPECT_EQ(line.frames.size(), std::size_t(RebootPacket));
}

// --- What a lost frame and a late answer cost ----------------------------------------------

TEST(AnswerMatching, LostFrameCostsOneAnswerWindowAndALateAnswerItsDelay)
{
    // A lost frame: its 3 s time-out, the resend, and its answer taken once no answer to the
    // first send can come any more, 4 s after it. A late answer: its delay and a quiet line.
    // At a block, the last block, the header and the reboot.
    const Outcome clean = RunWith({});
    for (const int frame : {1, 60, DataBlocks, HeaderPacket, RebootPacket}) {
        const Outcome lost = RunWith({{frame, {Fault::Silent}}});
        ASSERT_TRUE(lost.reportedSuccess && lost.tookVerifiedImage) << frame;
        EXPECT_LE(lost.took - clean.took, AnswerWindowMs + QuietAfterUnexpectedMs) << frame;
        FaultAt late{Fault::Late};
        late.lateMs = 3500;
        const Outcome slow = RunWith({{frame, late}});
        ASSERT_TRUE(slow.reportedSuccess && slow.tookVerifiedImage) << frame;
        // A boot loader that took the reboot restarts and answers no resend: its late
        // answer counts for the resend only once the first send's window has closed.
        const std::uint32_t lateCost = frame == RebootPacket
                                           ? AnswerWindowMs + QuietAfterUnexpectedMs
                                           : late.lateMs + QuietAfterUnexpectedMs + 50;
        EXPECT_LE(slow.took - clean.took, lateCost) << frame;
    }
}

// --- An answer repeated long after, at every frame and every delay ------------------------

TEST(AnswerMatching, RepeatedAnswerAtAnyDelayIsRecoveredWithTheVerifiedImage)
{
    // A boot loader that repeats itself, or a converter that replays a buffer: the repeat
    // comes from a few milliseconds to just under the time-out after the answer, on any
    // frame, header and reboot included. Alone it changes nothing; followed by a refusal
    // of the next frame or of the one three frames on, it must not make the run take the
    // refusal for another packet's answer.
    for (const std::uint32_t delay : {3u, 30u, 60u, 150u, 400u, 1000u, 2990u}) {
        for (int frame = 1; frame <= RebootPacket; ++frame) {
            FaultAt repeat{Fault::Repeat};
            repeat.repeatAfterMs = delay;
            for (const Schedule& schedule :
                 {Schedule{{frame, repeat}}, Schedule{{frame, repeat}, {frame + 1, {Fault::Nack}}},
                  Schedule{{frame, repeat}, {frame + 3, {Fault::Nack}}}}) {
                const Outcome o = RunWith(schedule);
                ASSERT_TRUE(o.reportedSuccess && o.tookVerifiedImage && o.booted)
                    << Describe(schedule) << ": reported "
                    << (o.reportedSuccess ? "success" : "failure") << ", boot loader "
                    << (o.tookVerifiedImage ? "took the image" : "did not take the image");
            }
        }
    }
}

// The schedules that once ended in success with a hole in the image, a refused header
// and no reboot. Block 121 is packet 121, the header 122, the reboot 123.
struct EndOfRunCase {
    const char* name;
    int repeatedPacket;       // whose first answer comes once more
    std::uint32_t repeatMs;   // after the answer
    int refusedPacket;        // refused on its first send (0: none)
    bool refusedAlways;       // ... and on every send
    int lostAnswerPacket;     // its answer never comes, once (0: none)
    bool expectSuccess;
};

class EndOfRun : public ::testing::TestWithParam<EndOfRunCase> {};

TEST_P(EndOfRun, SuccessOnlyWithTheVerifiedImageAndTheHeaderTaken)
{
    const EndOfRunCase& c = GetParam();
    ScriptedBootLoader line;
    OutputRecorder out;
    BootLoaderEmulator bootLoader;
    bootLoader.EnterDownloadMode();
    std::map<int, int> sends;  // by packet, the image sent again included
    line.answer = [&](const ReceivedFrame& frame) -> Answer {
        const int packet = PacketOf(frame.packet);
        const int attempt = ++sends[packet];
        if (packet == c.refusedPacket && (c.refusedAlways || attempt == 1))
            return Nack();
        const auto outcome = bootLoader.HandlePacket(frame.packet);
        if (!outcome.answer)
            return Silence();
        if (packet == c.lostAnswerPacket && attempt == 1)
            return Silence();
        Answer a = Raw({0x00, *outcome.answer, 0x01});
        if (packet == c.repeatedPacket && attempt == 1) {
            a.again = a.wire;
            a.againAfterMs = c.repeatMs;
            a.againOutOfOrder = true;
        }
        return a;
    };
    (void)Run_Update();

    const bool verified = TookVerifiedImage(bootLoader);
    if (DownloadState == eStateDone) {
        EXPECT_TRUE(verified) << "success without the verified image";
    }
    EXPECT_EQ(DownloadState == eStateDone, c.expectSuccess);
    if (c.refusedAlways && c.refusedPacket == HeaderPacket) {
        for (const ReceivedFrame& f : line.frames)
            EXPECT_NE(f.packet, Bytes{0x0A}) << "the reboot was sent after a refused header";
    }
}

INSTANTIATE_TEST_SUITE_P(
    AnswerMatching, EndOfRun,
    ::testing::Values(
        EndOfRunCase{"RepeatOf119Then120Refused", 119, 60, 120, false, 0, true},
        EndOfRunCase{"RepeatOf121ThenHeaderAlwaysRefused", 121, 30, HeaderPacket, true, 0, false},
        EndOfRunCase{"LateRepeatOf121ThenHeaderAlwaysRefused", 121, 2900, HeaderPacket, true, 0,
                     false},
        EndOfRunCase{"RepeatOf121ThenHeaderRefusedOnce", 121, 30, HeaderPacket, false, 0, true},
        EndOfRunCase{"LateRepeatOf121ThenHeaderRefusedOnce", 121, 400, HeaderPacket, false, 0,
                     true},
        EndOfRunCase{"RepeatOfTheHeadersAnswerThenTheRebootRefused", HeaderPacket, 3,
                     RebootPacket, false, 0, true},
        EndOfRunCase{"RepeatOfTheHeadersAnswerThenTheRebootAlwaysRefused", HeaderPacket, 3,
                     RebootPacket, true, 0, false},
        // The stick restarts and never answers again: "Fehler", though it took the image.
        EndOfRunCase{"RepeatOfTheHeadersAnswerThenTheRebootsAnswerLost", HeaderPacket, 30, 0,
                     false, RebootPacket, false},
        // The repeat comes after the reboot went out and stands in for its lost answer:
        // success, and the boot loader holds the verified image and took the header.
        EndOfRunCase{"LateRepeatOfTheHeadersAnswerStandsInForTheRebootsLostAnswer",
                     HeaderPacket, 200, 0, false, RebootPacket, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Schedules that once ended in a false success or a needless failure, replayed. Frames are
// numbered as the boot loader receives them: in a clean run 121 is the last block, 122 the
// header and 123 the reboot.
struct ReplayCase {
    const char* name;
    Schedule schedule;
};

FaultAt At(Fault fault, std::uint32_t ms = 0)
{
    FaultAt f{fault};
    f.lateMs = f.slowNackMs = f.repeatAfterMs = f.noiseAfterMs = f.strayAfterMs = ms;
    return f;
}

void PrintTo(const ReplayCase& c, std::ostream* os)
{
    *os << c.name << ":" << Describe(c.schedule);
}

class Replay : public ::testing::TestWithParam<ReplayCase> {};

TEST_P(Replay, EndsInSuccessWithTheVerifiedImageBooted)
{
    const Outcome o = RunWith(GetParam().schedule);
    EXPECT_TRUE(o.reportedSuccess && o.tookVerifiedImage && o.booted)
        << Describe(GetParam().schedule) << ": reported "
        << (o.reportedSuccess ? "success" : "failure") << ", boot loader "
        << (o.tookVerifiedImage ? "took the image" : "did not take the image")
        << (o.booted ? " and booted" : "");
}

INSTANTIATE_TEST_SUITE_P(
    AnswerMatching, Replay,
    ::testing::Values(
        // The refusal follows the start of an acknowledgement whose frame end was lost: the
        // two must not be read as one frame that begins with 6.
        ReplayCase{"CutShortAcknowledgementBeforeTheHeadersRefusal",
                   {{HeaderPacket, At(Fault::FragmentNack)}}},
        ReplayCase{"CutShortAcknowledgementBeforeTheRebootsRefusal",
                   {{RebootPacket, At(Fault::FragmentNack)}}},
        // A lone frame start is noise: it must neither hold the header back nor end the run.
        ReplayCase{"NoiseByteASecondAfterTheLastBlocksAnswer", {{DataBlocks, At(Fault::Noise, 1000)}}},
        // An acknowledgement nobody asked for, past the time in which a repeat comes (3.05 to
        // 5.9 s after the last block's answer), passes for the header's answer; the header's
        // own refusal comes 0.4 s after it, once the reboot went out, and must count against
        // the header. The header goes out 3 s after the last block's answer.
        ReplayCase{"StrayAt3050msThenTheHeadersRefusal",
                   {{DataBlocks, At(Fault::Stray, 3050)}, {HeaderPacket, At(Fault::SlowNack, 450)}}},
        ReplayCase{"StrayAt3500msThenTheHeadersRefusal",
                   {{DataBlocks, At(Fault::Stray, 3500)}, {HeaderPacket, At(Fault::SlowNack, 900)}}},
        ReplayCase{"StrayAt5000msThenTheHeadersRefusal",
                   {{DataBlocks, At(Fault::Stray, 5000)}, {HeaderPacket, At(Fault::SlowNack, 2400)}}},
        ReplayCase{"StrayAt5900msThenTheHeadersRefusal",
                   {{DataBlocks, At(Fault::Stray, 5900)}, {HeaderPacket, At(Fault::SlowNack, 3300)}}},
        // The last block's answer repeated within the repeat window, the header lost: the
        // header waits until the repeat can no longer come, so the repeat cannot stand in
        // for the header's answer. Each delay catches a shorter wait: none, 300 ms, 1 s.
        ReplayCase{"RepeatOfTheLastBlocksAnswerAt30msThenTheHeaderLost",
                   {{DataBlocks, At(Fault::Repeat, 30)}, {HeaderPacket, At(Fault::Silent)}}},
        ReplayCase{"RepeatOfTheLastBlocksAnswerAt500msThenTheHeaderLost",
                   {{DataBlocks, At(Fault::Repeat, 500)}, {HeaderPacket, At(Fault::Silent)}}},
        ReplayCase{"RepeatOfTheLastBlocksAnswerAt2990msThenTheHeaderLost",
                   {{DataBlocks, At(Fault::Repeat, 2990)}, {HeaderPacket, At(Fault::Silent)}}},
        // The reboot answered 3.2 s late, after its resend went out, and the resend answered
        // with an empty frame: the boot loader took the reboot, and the run must say so.
        ReplayCase{"LateRebootAnswerThenAnEmptyOne",
                   {{17, At(Fault::FlipBit)},
                    {73, At(Fault::Silent)},
                    {74, At(Fault::Nack)},
                    {77, At(Fault::Split)},
                    {86, At(Fault::Nack)},
                    {92, At(Fault::Padded)},
                    {127, At(Fault::Late, 3201)},
                    {128, At(Fault::Empty)}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnswerMatching, AcknowledgementAsTheRebootStartsThenARefusalIsNoSuccess)
{
    // An acknowledgement that arrives as the reboot frame begins cannot be the reboot's;
    // the refusal that follows is. Coming so soon after the header, the refusal may as well
    // be the header's own, so the header goes again each time; a boot loader that keeps
    // refusing ends the run in "Fehler", with neither the header nor the reboot taken for
    // accepted.
    ScriptedBootLoader line;
    OutputRecorder out;
    line.answer = [](const ReceivedFrame& f) {
        const int packet = PacketOf(f.packet);
        if (packet != HeaderPacket)
            return packet == RebootPacket ? Nack() : Ack();
        // The header's answer, then a stray acknowledgement just as the reboot goes out:
        // the run waits a tenth of a second of quiet after the header's answer first.
        Answer a = Ack();
        a.again = Ack().wire;
        a.againAfterMs = QuietBeforeDecisionMs + 1;
        a.againOutOfOrder = true;
        return a;
    };
    (void)Run_Update();

    EXPECT_EQ(DownloadState, eStateError);
    EXPECT_EQ(Last_RunFailure().kind, RunFailureKind::eAnswerMismatch);
    EXPECT_EQ(Last_RunFailure().packet, HeaderPacket);
    // The header was in flight at the end, but the restart command had gone out before:
    // the user is told the stick may have restarted.
    EXPECT_TRUE(Last_RunFailure().rebootSent);
    const auto reboots = std::count_if(line.frames.begin(), line.frames.end(),
                                       [](const ReceivedFrame& f) { return f.packet == Bytes{0x0A}; });
    EXPECT_EQ(reboots, MaxRejects + 1);
}

TEST(AnswerMatching, RandomAnswerLatencyWithALateRepeatNeverFakesASuccess)
{
    // Answers 0-10 ms late at random, the answer to block 119 repeated 60 ms later and
    // block 120 refused: over many seeds, success only with the verified image, and
    // always success, since the boot loader took every block in the end.
    for (std::uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        ScriptedBootLoader line;
        OutputRecorder out;
        BootLoaderEmulator bootLoader;
        bootLoader.EnterDownloadMode();
        line.answer = [&](const ReceivedFrame& frame) -> Answer {
            const std::uint32_t latency = std::uniform_int_distribution<std::uint32_t>(0, 10)(random);
            if (frame.packetNumber == 120 && frame.attempt == 1)
                return Raw({0x00, 0x07, 0x01}, latency);
            const auto outcome = bootLoader.HandlePacket(frame.packet);
            if (!outcome.answer)
                return Silence();
            Answer a = Raw({0x00, *outcome.answer, 0x01}, latency);
            if (frame.packetNumber == 119 && frame.attempt == 1) {
                a.again = a.wire;
                a.againAfterMs = 60;
                a.againOutOfOrder = true;
            }
            return a;
        };
        (void)Run_Update();
        const bool verified = TookVerifiedImage(bootLoader);
        ASSERT_TRUE(DownloadState == eStateDone && verified)
            << "seed " << seed << ": " << (DownloadState == eStateDone ? "success" : "failure")
            << (verified ? " with" : " without") << " the verified image";
    }
}

// --- The scenarios that made the old bookkeeping report a false success ------------------

TEST(AnswerMatching, LateAnswerThenARefusedBlockResendsTheRefusedBlock)
{
    // Block 1 is answered 3.5 s late; block 4's first send is refused. Counting the late
    // answer for the resend would shift every later answer by one packet.
    ScriptedBootLoader line;
    OutputRecorder out;
    BootLoaderEmulator bootLoader;
    bootLoader.EnterDownloadMode();
    line.answer = [&](const ReceivedFrame& frame) -> Answer {
        const int number = static_cast<int>(line.frames.size());
        if (number == 5)  // block 4, first send (frames: 1, 1 again, 2, 3, 4)
            return Nack();
        const auto outcome = bootLoader.HandlePacket(frame.packet);
        return Raw({0x00, *outcome.answer, 0x01}, number == 1 ? 3500 : 0);
    };
    (void)Run_Update();

    EXPECT_EQ(DownloadState, eStateDone);
    EXPECT_TRUE(bootLoader.Booted());
    // Block 4 went out twice, right after its refusal, and nothing else was sent twice
    // but block 1 after its time-out.
    std::map<int, int> sends;
    for (const ReceivedFrame& f : line.frames)
        ++sends[f.packetNumber];
    EXPECT_EQ(sends[1], 2);
    EXPECT_EQ(sends[4], 2);
    EXPECT_EQ(line.frames.size(), std::size_t(RebootPacket + 2));
    EXPECT_EQ(TimeoutCount, 1);
}

TEST(AnswerMatching, HeaderRefusedAlwaysAfterALateAnswerEndsInFehler)
{
    ScriptedBootLoader line;
    OutputRecorder out;
    line.answer = [](const ReceivedFrame& f) {
        if (f.packetNumber == 1 && f.attempt == 1)
            return Raw({0x00, 0x06, 0x01}, 3500);
        return PacketOf(f.packet) == HeaderPacket ? Nack() : Ack();
    };
    const RunOutcome outcome = Run_Update();

    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(outcome.failure.kind, RunFailureKind::eTooManyRejects);
    EXPECT_EQ(DownloadState, eStateError);
    EXPECT_EQ(Last_RunFailure().kind, RunFailureKind::eTooManyRejects);
    // The header refused twice; the image once more, then the header up to the limit.
    EXPECT_EQ(Last_RunFailure().packet, HeaderPacket);
    for (const ReceivedFrame& f : line.frames)
        EXPECT_NE(f.packet, Bytes{0x0A}) << "the reboot was sent after a refused header";
}

TEST(AnswerMatching, DoubledHeaderAnswerIsNotTakenForTheRebootsAnswer)
{
    // The header's answer comes twice, 5 ms apart; the reboot frame is lost. Taking the
    // second header answer for the reboot's would report success with the stick still
    // in its boot loader.
    ScriptedBootLoader line;
    OutputRecorder out;
    line.answer = ByPacket([](int packet, int attempt) {
        if (packet == HeaderPacket) {
            Answer twice = Ack();
            twice.again = Ack().wire;
            twice.againAfterMs = 5;
            return twice;
        }
        return packet == RebootPacket && attempt == 1 ? Silence() : Ack();
    });
    (void)Run_Update();

    EXPECT_EQ(DownloadState, eStateDone);
    ASSERT_EQ(line.FramesOf(RebootPacket).size(), 2u) << "the lost reboot was not sent again";
    EXPECT_EQ(TimeoutCount, 1);
}

TEST(AnswerMatching, RefusalAmongTwoAnswersSendsThePacketAgain)
{
    // Block 2 times out; its first send is then acknowledged late and the resend refused.
    // Which of the two the boot loader kept is unknown, so block 2 goes out once more.
    ScriptedBootLoader line;
    OutputRecorder out;
    line.answer = ByPacket([](int packet, int attempt) {
        if (packet == 2 && attempt == 1)
            return Raw({0x00, 0x06, 0x01}, 3200);
        if (packet == 2 && attempt == 2)
            return Nack();
        return Ack();
    });
    (void)Run_Update();

    EXPECT_EQ(DownloadState, eStateDone);
    EXPECT_EQ(line.FramesOf(2).size(), 3u);
    const Lines logs = out.Logs();
    const auto block2 = std::find(logs.begin(), logs.end(), BlockLine(1));
    ASSERT_NE(block2, logs.end());
    EXPECT_EQ(Lines(block2, block2 + 8),
              (Lines{BlockLine(1), "block sent", "block sent", "block received", "block received",
                     "Nack received", "block sent", "block received"}));
}

// --- A line that answers more often than it is asked --------------------------------------

TEST(AnswerMatching, BootLoaderThatRepeatsEveryAnswerLongAfterEndsTheRun)
{
    // Every answer comes again 40 ms later: no answer can be trusted to be a packet's own,
    // and the run says so rather than guess.
    ScriptedBootLoader line;
    OutputRecorder out;
    line.answer = [](const ReceivedFrame&) {
        Answer a = Ack();
        a.again = Ack().wire;
        a.againAfterMs = 40;
        a.againOutOfOrder = true;
        return a;
    };
    (void)Run_Update();

    EXPECT_EQ(DownloadState, eStateError);
    EXPECT_EQ(Last_RunFailure().kind, RunFailureKind::eAnswerMismatch);
    EXPECT_LT(Last_RunFailure().packet, HeaderPacket);
}

TEST(AnswerMatching, LineThatKeepsRepeatingBeforeTheHeaderEndsTheRun)
{
    // The last block's answer comes again every 2.5 s, for ever (a converter replaying its
    // buffer): the line never settles, so the header never goes out and the run ends once
    // it has waited MaxWaitBeforeHeaderMs, not when the surplus answers run over.
    ScriptedBootLoader line;
    OutputRecorder out;
    line.answer = LastBlocksAnswerRepeated(2500, 1000);
    (void)Run_Update();

    EXPECT_EQ(DownloadState, eStateError);
    EXPECT_EQ(Last_RunFailure().kind, RunFailureKind::eAnswerMismatch);
    EXPECT_EQ(Last_RunFailure().packet, HeaderPacket);
    EXPECT_EQ(line.frames.size(), std::size_t{DataBlocks}) << "the header went out";
    const std::uint32_t waited = line.now - line.frames.back().tick;
    EXPECT_GE(waited, MaxWaitBeforeHeaderMs);
    EXPECT_LE(waited, MaxWaitBeforeHeaderMs + 100);
}

// --- A flood of bytes --------------------------------------------------------------------

TEST(AnswerMatching, FloodCannotStretchTheTimeouts)
{
    // From block 5 on the line delivers nothing but 0x00, as fast as the line carries it.
    ScriptedBootLoader line;
    OutputRecorder out;
    line.answer = ByPacket([](int packet, int) {
        return packet == 5 ? Raw(Bytes(250000, 0x00)) : Ack();
    });
    (void)Run_Update();

    EXPECT_EQ(DownloadState, eStateError);
    EXPECT_EQ(Last_RunFailure().kind, RunFailureKind::eNoAnswer);
    const std::uint32_t floodStart = line.FramesOf(5).front()->tick;
    // Four time-outs of 3 s, each noticed within a few dozen bytes (a few milliseconds),
    // and a resend's look at what the line holds, which gives up after a few hundred.
    EXPECT_LE(line.now - floodStart, 4u * (AnswerTimeoutMs + 100));
}

// --- Seeded random schedules of several faults -------------------------------------------

// A number from the environment, for a longer run than the committed one.
std::uint32_t FromEnvironment(const char* name, std::uint32_t otherwise)
{
    const char* value = std::getenv(name);
    return value && *value ? static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10)) : otherwise;
}

TEST(AnswerMatching, RandomSchedulesReportSuccessOnlyForTheVerifiedImage)
{
    // VAROKEY_SCHEDULES and VAROKEY_SCHEDULE_SEED run other or more schedules; the asan
    // test preset runs 500, as the sanitizers make each run more than ten times slower.
    const int schedules = static_cast<int>(FromEnvironment("VAROKEY_SCHEDULES", 3000));
    const std::uint32_t seed = FromEnvironment("VAROKEY_SCHEDULE_SEED", 20261215);
    std::mt19937 random(seed);
    const auto between = [&random](std::uint32_t low, std::uint32_t high) {
        return std::uniform_int_distribution<std::uint32_t>(low, high)(random);
    };
    int falseSuccesses = 0;
    int unseeable = 0;
    int needlessFailures = 0;
    int ambiguous = 0;
    int successes = 0;
    std::uint32_t longest = 0;
    for (int run = 0; run < schedules; ++run) {
        Schedule schedule;
        const int faults = std::uniform_int_distribution<int>(1, 8)(random);
        for (int i = 0; i < faults; ++i) {
            FaultAt f{AllFaults[std::uniform_int_distribution<int>(
                0, static_cast<int>(std::size(AllFaults)) - 1)(random)]};
            // Late answers come within the second the tool allows after its time-out;
            // doubled ones while the next frame is still on the wire; repeated ones from
            // a few milliseconds to just under the time-out later; slow refusals within the
            // time-out; noise within the wait before the header; strays past the repeat
            // window, up to twice as late.
            f.lateMs = between(3001, 3900);
            f.doubleGapMs = between(0, 15);
            f.repeatAfterMs = between(3, 2990);
            f.slowNackMs = between(0, 2900);
            f.noiseAfterMs = between(0, 3000);
            f.strayAfterMs = between(3050, 6000);
            // The program paused for 50 ms to 10 s, anywhere around the frame.
            f.pause = {static_cast<PauseAt>(between(0, 3)), between(50, 10000), between(0, 3500)};
            schedule[std::uniform_int_distribution<int>(1, 135)(random)] = f;
        }
        const Outcome o = RunWith(schedule);
        if (o.reportedSuccess && !o.tookVerifiedImage) {
            // A stray past the repeat window while every answer to the header was lost is
            // what no rule can see without packet numbers (docs/answer-matching.md).
            if (o.strayStoodInForTheHeader) {
                ++unseeable;
            } else {
                ++falseSuccesses;
                ADD_FAILURE() << "false success:" << Describe(schedule);
            }
        }
        if (!o.reportedSuccess && o.timeoutFaults <= MaxTimeouts) {
            // A refusal while the reboot was in flight, within the header's answer window,
            // may be the header's own: the header goes again, and finds the stick restarted
            // if the reboot had been taken. The run cannot tell (docs/answer-matching.md).
            if (o.headerAgainAfterRestart) {
                ++ambiguous;
                EXPECT_EQ(Last_RunFailure().kind, RunFailureKind::eAnswerMismatch)
                    << Describe(schedule);
            } else {
                ++needlessFailures;
                ADD_FAILURE() << "needless failure:" << Describe(schedule);
            }
        }
        successes += o.reportedSuccess;
        longest = std::max(longest, o.took);
        EXPECT_LE(o.took, MaxRunMs + PauseBeforeRunMs) << Describe(schedule);
    }
    std::printf("%d random schedules (seed %u): %d successes, %d false successes, %d needless "
                "failures; %d successes on a stray that stood in for the header's answer, %d "
                "failures on a refusal that may have been the header's after the restart; the "
                "longest run took %.1f s\n",
                schedules, seed, successes, falseSuccesses, needlessFailures, unseeable, ambiguous,
                longest / 1000.0);
    EXPECT_GT(successes, schedules / 2) << "the schedules hardly test recovery";
}

}  // namespace
