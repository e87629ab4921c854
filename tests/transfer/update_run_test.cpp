#include <gtest/gtest.h>

#include "expected_packets.h"
#include "output_recorder.h"
#include "run_expectations.h"
#include "scripted_boot_loader.h"
#include "serial/serial_channel.h"
#include "transfer/firmware_payload.h"
#include "transfer/packet_codec.h"
#include "transfer/update_run.h"

namespace {

// Read before any test can start a run; DownloadState is constant-initialised.
const std::int32_t stateAtStart = DownloadState;

using Kind = OutputRecorder::Kind;

TEST(UpdateRun, StateBeforeTheFirstRunIsDone)
{
    EXPECT_EQ(stateAtStart, eStateDone);
}

class CleanRun : public ::testing::Test {
protected:
    void SetUp() override { outcome = Run_Update(); }

    RunOutcome outcome;

    ScriptedBootLoader loader;
    OutputRecorder out;
};

TEST_F(CleanRun, LogsEveryPacketInOrder)
{
    EXPECT_EQ(out.Logs(), CleanRunLog());
    EXPECT_EQ(loader.sleeps, std::vector<std::uint32_t>{1000});
}

TEST_F(CleanRun, SendsTheImageHeaderAndReboot)
{
    ASSERT_EQ(loader.frames.size(), std::size_t{RebootPacket});
    Bytes image(FirmwareImageSize, 0);
    for (int i = 0; i < DataBlocks; ++i) {
        const ReceivedFrame& f = loader.frames[i];
        const std::size_t offset = static_cast<std::size_t>(i) * 256;
        const std::size_t n = std::min<std::size_t>(256, FirmwareImageSize - offset);
        ASSERT_EQ(f.packet, ExpectedDataPacket(FirmwareImage + offset, n, 0x8000 + offset)) << "block " << i;
        EXPECT_EQ(f.wire, Framed(f.packet));
        EXPECT_EQ(f.attempt, 1);
        // Put the data where the packet says, as the boot loader does.
        const std::size_t length = std::size_t{f.packet[1]} << 8 | f.packet[2];
        const std::uint32_t address = BigEndian32(f.packet, 3);
        ASSERT_LE(address - 0x8000 + length, image.size());
        std::copy_n(f.packet.begin() + 7, length, image.begin() + (address - 0x8000));
    }
    EXPECT_EQ(BigEndian32(loader.frames[DataBlocks - 1].packet, 3), 0xF800u);
    EXPECT_EQ(loader.frames[DataBlocks - 1].packet.size(), 211u);
    EXPECT_TRUE(image == Bytes(FirmwareImage, FirmwareImage + FirmwareImageSize));
    EXPECT_EQ(loader.frames[HeaderPacket - 1].packet, ExpectedHeaderPacket());
    EXPECT_EQ(loader.frames[RebootPacket - 1].wire, (Bytes{0x00, 0x0A, 0x01}));
}

TEST_F(CleanRun, EndsDoneInBlueWithProgressAt99)
{
    EXPECT_EQ(DownloadState, eStateDone);
    EXPECT_EQ(out.Statuses(), (std::vector<std::string>{"008000 Datentransfer läuft",
                                                       "0000FF Datentransfer abgeschlossen"}));
    // The running status is painted at once; the run holds the event loop.
    const auto text = std::find_if(out.events.begin(), out.events.end(),
                                   [](const auto& e) { return e.kind == Kind::Text; });
    ASSERT_NE(text + 1, out.events.end());
    EXPECT_EQ((text + 1)->kind, Kind::RepaintStatus);
    EXPECT_EQ(out.Count(Kind::RepaintStatus), 1);

    EXPECT_EQ(out.ProgressValues(), CleanRunProgress());
    EXPECT_EQ(out.ProgressValues().back(), 99);
    EXPECT_EQ(out.Count(Kind::RepaintProgress), DataBlocks - 1);

    EXPECT_FALSE(loader.open);
    EXPECT_EQ(loader.closeCalls, 1);
}

TEST(UpdateRun, RepaintsTheWindowAfterStep22AndThenEvery21)
{
    ScriptedBootLoader loader;
    // Each frame has left the wire when its last write returns, and is answered at once.
    loader.writesTakeLineTime = true;
    OutputRecorder out;
    (void)Run_Update();

    // With answers that come as their frame ends, every step of the data blocks logs one
    // line, except the first (three lines). So after step k (k <= 485), k + 2 lines
    // stand in the log.
    std::vector<int> linesBeforeRepaint;
    int lines = 0;
    for (const auto& e : out.events) {
        if (e.kind == Kind::Log)
            ++lines;
        else if (e.kind == Kind::RepaintWindow)
            linesBeforeRepaint.push_back(lines);
    }
    // The 121 data blocks take 485 steps: repaints after steps 22, 43, ..., 484. (The
    // header's answer is then watched for a quiet line, in steps that log nothing.)
    std::vector<int> expected;
    for (int step = 22; step <= 484; step += 21)
        expected.push_back(step + 2);
    ASSERT_GE(linesBeforeRepaint.size(), expected.size());
    linesBeforeRepaint.resize(expected.size());
    EXPECT_EQ(linesBeforeRepaint, expected);
}

TEST(UpdateRun, RunAcrossTheTickWrapHasNoTimeouts)
{
    ScriptedBootLoader loader;
    OutputRecorder out;
    // Each packet takes about 35 ms (its frame's wire time and an answer 10 ms later),
    // so the 32-bit tick wraps half-way through the run.
    loader.now = 0xFFFFFFFFu - 1000 - 2200;
    loader.answer = [](const ReceivedFrame&) { return Raw({0x00, 0x06, 0x01}, 10); };
    (void)Run_Update();

    EXPECT_GT(loader.frames.front().tick, 0xFFFFFFFFu - 3000) << "starts just before the wrap";
    EXPECT_LT(loader.frames.back().tick, 8000u) << "ends after the wrap";
    EXPECT_EQ(DownloadState, eStateDone);
    EXPECT_EQ(TimeoutCount, 0);
    EXPECT_EQ(out.Logs(), CleanRunLog());
}

TEST(UpdateRun, StoppedTimerCountsAsNotExpired)
{
    ScriptedBootLoader loader;
    OutputRecorder out;
    // A run that opened its port, then finds itself receiving with no send and its timer
    // reset: nothing is owed, so nothing can time out.
    Set_DownloadState(eStateInit);
    ASSERT_EQ(Download_Step(), 0);
    ASSERT_EQ(DownloadState, eStateDataBlock);
    Timer_Control(&TimeoutTimer, eTimerReset, 0);
    loader.now += 100000;

    Set_DownloadState(eStateReceive);
    EXPECT_EQ(Download_Step(), 0);
    EXPECT_EQ(DownloadState, eStateReceive) << "nothing arrived, and no time-out either";
    // An answer to no send answers nothing: it is booked as a repeat, and neither decides
    // anything nor makes the stopped timer count.
    loader.Queue(Ack());
    for (int step = 0; step < 1000; ++step)
        EXPECT_EQ(Download_Step(), 0);
    EXPECT_EQ(DownloadState, eStateReceive);
    EXPECT_EQ(TimeoutCount, 0);
    EXPECT_EQ(out.Logs(), (std::vector<std::string>{"vor Open_ComPort()", "USB-Mode 115200 Baud",
                                                    "vor Open_ComPort()"}));
}

TEST(UpdateRun, SecondRunStartsOver)
{
    ScriptedBootLoader loader;
    OutputRecorder out;
    // The first run fails on its fourth time-out, half-way through the image.
    loader.answer = ByPacket([](int packet, int) { return packet == 60 ? Silence() : Ack(); });
    (void)Run_Update();
    ASSERT_EQ(DownloadState, eStateError);

    loader.frames.clear();
    out.events.clear();
    loader.answer = [](const ReceivedFrame&) { return Ack(); };
    (void)Run_Update();
    EXPECT_EQ(DownloadState, eStateDone);
    EXPECT_EQ(out.Logs(), CleanRunLog());
    EXPECT_EQ(out.ProgressValues(), CleanRunProgress());
    EXPECT_EQ(TimeoutCount, 0);
    ASSERT_FALSE(loader.frames.empty());
    EXPECT_EQ(loader.frames.front().packet, ExpectedDataPacket(FirmwareImage, 256, 0x8000));
}

}  // namespace
