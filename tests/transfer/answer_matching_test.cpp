// Every answer counts for the packet it answered. The fault runs hold each run to one
// property: the run reports success if and only if the boot loader holds the verified
// image and took the reboot after the verified header.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

#include "boot_loader_emulator.h"
#include "fault_schedule.h"
#include "output_recorder.h"
#include "run_expectations.h"
#include "scripted_boot_loader.h"
#include "transfer/firmware_payload.h"
#include "transfer/run_failure.h"
#include "transfer/update_run.h"

namespace {

using varokey::sim::BootLoaderEmulator;
using Lines = std::vector<std::string>;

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
            EXPECT_TRUE(o.reportedSuccess && o.bootedVerifiedImage)
                << Describe(schedule) << ": reported "
                << (o.reportedSuccess ? "success" : "failure") << ", boot loader "
                << (o.bootedVerifiedImage ? "booted the image" : "did not boot the image");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AnswerMatching, SingleFault, ::testing::ValuesIn(AllFaults),
                         [](const auto& info) { return std::string(Name(info.param)); });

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
    Run_Update();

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
    line.answer = ByPacket([](int packet, int attempt) {
        if (packet == 1 && attempt == 1)
            return Raw({0x00, 0x06, 0x01}, 3500);
        return packet == HeaderPacket ? Nack() : Ack();
    });
    Run_Update();

    EXPECT_EQ(DownloadState, eStateError);
    EXPECT_EQ(Last_RunFailure().kind, RunFailureKind::eTooManyRejects);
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
    Run_Update();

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
    Run_Update();

    EXPECT_EQ(DownloadState, eStateDone);
    EXPECT_EQ(line.FramesOf(2).size(), 3u);
    const Lines logs = out.Logs();
    const auto block2 = std::find(logs.begin(), logs.end(), BlockLine(1));
    ASSERT_NE(block2, logs.end());
    EXPECT_EQ(Lines(block2, block2 + 8),
              (Lines{BlockLine(1), "block sent", "block sent", "block received", "block received",
                     "Nack received", "block sent", "block received"}));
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
    Run_Update();

    EXPECT_EQ(DownloadState, eStateError);
    EXPECT_EQ(Last_RunFailure().kind, RunFailureKind::eNoAnswer);
    const std::uint32_t floodStart = line.FramesOf(5).front()->tick;
    // Four time-outs of 3 s, each noticed within a few dozen bytes (a few milliseconds),
    // and a resend's look at what the line holds, which gives up after a few hundred.
    EXPECT_LE(line.now - floodStart, 4u * (AnswerTimeoutMs + 100));
}

// --- Seeded random schedules of several faults -------------------------------------------

TEST(AnswerMatching, RandomSchedulesReportSuccessOnlyForTheVerifiedImage)
{
    constexpr int Schedules = 3000;
    std::mt19937 random(20261215);
    int falseSuccesses = 0;
    int needlessFailures = 0;
    int successes = 0;
    for (int run = 0; run < Schedules; ++run) {
        Schedule schedule;
        const int faults = std::uniform_int_distribution<int>(1, 8)(random);
        for (int i = 0; i < faults; ++i) {
            FaultAt f{AllFaults[std::uniform_int_distribution<int>(0, 8)(random)]};
            // Late answers come within the second the tool allows after its time-out;
            // doubled ones while the next frame is still on the wire.
            f.lateMs = std::uniform_int_distribution<std::uint32_t>(3001, 3900)(random);
            f.doubleGapMs = std::uniform_int_distribution<std::uint32_t>(0, 15)(random);
            schedule[std::uniform_int_distribution<int>(1, 135)(random)] = f;
        }
        const Outcome o = RunWith(schedule);
        const int timeouts = o.timeoutFaults;
        if (o.reportedSuccess && !o.bootedVerifiedImage) {
            ++falseSuccesses;
            ADD_FAILURE() << "false success:" << Describe(schedule);
        }
        if (!o.reportedSuccess && timeouts <= MaxTimeouts) {
            ++needlessFailures;
            ADD_FAILURE() << "needless failure:" << Describe(schedule);
        }
        successes += o.reportedSuccess;
    }
    std::printf("%d random schedules: %d successes, %d false successes, %d needless failures\n",
                Schedules, successes, falseSuccesses, needlessFailures);
    EXPECT_GT(successes, Schedules / 2) << "the schedules hardly test recovery";
}

}  // namespace
