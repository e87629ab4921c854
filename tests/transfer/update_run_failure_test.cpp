#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>

#include "output_recorder.h"
#include "run_expectations.h"
#include "scripted_boot_loader.h"
#include "transfer/run_failure.h"
#include "transfer/update_run.h"

namespace {

using Kind = OutputRecorder::Kind;
using Lines = std::vector<std::string>;

// The log lines from the block line of data block `index` (0-based) on, `count` of them.
Lines LogFrom(const OutputRecorder& out, const std::string& first, std::size_t count)
{
    const Lines logs = out.Logs();
    const auto at = std::find(logs.begin(), logs.end(), first);
    if (at == logs.end())
        return {"<" + first + " not logged>"};
    return Lines(at, at + std::min<std::ptrdiff_t>(count, logs.end() - at));
}

void ExpectEndedInError(const ScriptedBootLoader& loader, const OutputRecorder& out)
{
    EXPECT_EQ(DownloadState, eStateError);
    ASSERT_FALSE(out.Statuses().empty());
    EXPECT_EQ(out.Statuses().back(), "FF0000 Fehler");
    EXPECT_FALSE(loader.open);
    EXPECT_EQ(loader.closeCalls, 1);
}

// --- The channel cannot be opened -------------------------------------------------------

class OpenFailure : public ::testing::TestWithParam<int> {};

TEST_P(OpenFailure, EndsAfterTwoStepsWithFehler)
{
    const int failingStep = GetParam();
    ScriptedBootLoader loader;
    loader.failOpenStep = failingStep;
    OutputRecorder out;

    Set_DownloadState(eStateInit);
    EXPECT_EQ(Download_Step(), 0);
    EXPECT_EQ(DownloadState, eStateError);
    EXPECT_EQ(Download_Step(), -1);
    EXPECT_EQ(DownloadState, eStateError);

    Lines expectedLog{"vor Open_ComPort()", "vor Open_ComPort()"};
    if (failingStep >= 3)  // the channel logs once the reset has worked
        expectedLog.insert(expectedLog.begin() + 1, "USB-Mode 115200 Baud");
    EXPECT_EQ(out.Logs(), expectedLog);
    EXPECT_EQ(out.Statuses(), (Lines{"FF0000 Fehler beim Öffnen von COMx", "FF0000 Fehler"}));
    // Nothing repaints between the two steps, so "Fehler" is what the user sees.
    EXPECT_EQ(out.Count(Kind::RepaintStatus), 0);
    EXPECT_EQ(out.Count(Kind::Progress), 0);
    EXPECT_TRUE(loader.wire.empty());
    // The failed open closes what it opened; the error state's close does no harm.
    EXPECT_EQ(loader.closeCalls, failingStep >= 2 ? 1 : 0);
    EXPECT_FALSE(loader.open);

    // The whole run ends the same way.
    out.events.clear();
    (void)Run_Update();
    EXPECT_EQ(DownloadState, eStateError);
    EXPECT_EQ(out.Statuses(), (Lines{"FF0000 Fehler beim Öffnen von COMx", "FF0000 Fehler"}));
    EXPECT_EQ(out.Count(Kind::RepaintWindow), 0);
    EXPECT_TRUE(loader.wire.empty());
}

INSTANTIATE_TEST_SUITE_P(UpdateRun, OpenFailure, ::testing::Range(1, 8),
                         [](const auto& info) { return "Step" + std::to_string(info.param); });

// --- Answer time-outs -------------------------------------------------------------------

struct TimeoutCase {
    const char* name;
    std::vector<std::pair<int, int>> silent;  // (packet, attempt) that get no answer
    bool completes;
    int lastPacket;         // the last packet sent
    int sendsOfLastPacket;
};

class Timeouts : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(Timeouts, ThreeInAllAreTolerated)
{
    const TimeoutCase& c = GetParam();
    ScriptedBootLoader loader;
    OutputRecorder out;
    loader.answer = ByPacket([&c](int packet, int attempt) {
        const bool silent = std::count(c.silent.begin(), c.silent.end(), std::pair{packet, attempt});
        return silent ? Silence() : Ack();
    });
    (void)Run_Update();

    // Each time-out resends identical bytes after the full 3000 ms.
    for (const auto& [packet, attempt] : c.silent) {
        const auto sends = loader.FramesOf(packet);
        if (static_cast<int>(sends.size()) <= attempt)
            continue;  // the run ended on this time-out
        const ReceivedFrame& timedOut = *sends[attempt - 1];
        const ReceivedFrame& resend = *sends[attempt];
        EXPECT_EQ(resend.wire, timedOut.wire);
        EXPECT_GE(resend.tick - timedOut.tick, 3000u);
        EXPECT_LE(resend.tick - timedOut.tick, 3003u);
    }
    // A time-out logs nothing of its own: a second "block sent" without "block received".
    const Lines logs = out.Logs();
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "block sent"), std::ptrdiff_t(loader.frames.size()));
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "block received"),
              std::ptrdiff_t(loader.frames.size() - c.silent.size()));

    EXPECT_EQ(loader.frames.back().packetNumber, c.lastPacket);
    EXPECT_EQ(loader.FramesOf(c.lastPacket).size(), std::size_t(c.sendsOfLastPacket));
    if (c.completes) {
        EXPECT_EQ(DownloadState, eStateDone);
        EXPECT_EQ(TimeoutCount, 3);
        EXPECT_EQ(out.Statuses().back(), "0000FF Datentransfer abgeschlossen");
    } else {
        ExpectEndedInError(loader, out);
        EXPECT_EQ(logs.back(), "block sent");
    }
}

INSTANTIATE_TEST_SUITE_P(
    UpdateRun, Timeouts,
    ::testing::Values(
        TimeoutCase{"OnThreeDifferentPackets", {{2, 1}, {60, 1}, {HeaderPacket, 1}}, true, RebootPacket, 1},
        TimeoutCase{"FourthOnALaterPacketFails",
                    {{2, 1}, {60, 1}, {HeaderPacket, 1}, {RebootPacket, 1}}, false, RebootPacket, 1},
        TimeoutCase{"ThreeOnOnePacketThenAnswer", {{5, 1}, {5, 2}, {5, 3}}, true, RebootPacket, 1},
        TimeoutCase{"FourOnOnePacketFail", {{5, 1}, {5, 2}, {5, 3}, {5, 4}}, false, 5, 4},
        TimeoutCase{"AcknowledgementsDoNotResetTheCount",
                    {{1, 1}, {1, 2}, {DataBlocks, 1}, {RebootPacket, 1}}, false, RebootPacket, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateRun, LateAnswerCountsAsTimeoutAndIsCountedForItsOwnSend)
{
    ScriptedBootLoader loader;
    OutputRecorder out;
    // The acknowledgement of the first block arrives just as its timer expires. It is
    // read before the resend goes out and counted for the first send; the resend gets no
    // answer, and is given its time before the next block goes out.
    loader.answer = [](const ReceivedFrame& f) {
        // Timed from the frame's last byte on the wire, the timer from its last write.
        const auto wireMs = static_cast<std::uint32_t>((f.wire.size() * 868 + 9999) / 10000);
        if (f.packetNumber == 1)
            return f.attempt == 1 ? Raw({0x00, 0x06, 0x01}, 3000 - wireMs) : Silence();
        return Ack();
    };
    (void)Run_Update();

    const auto sends = loader.FramesOf(1);
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[1]->unreadBytes, 0u) << "the late answer was left for the resend";
    EXPECT_EQ(sends[1]->timeoutCount, 1);
    EXPECT_EQ(LogFrom(out, BlockLine(0), 6),
              (Lines{BlockLine(0), "block sent", "block received", "block sent", "Ackn received",
                     BlockLine(1)}));
    const ReceivedFrame& block2 = *loader.FramesOf(2).front();
    EXPECT_GE(block2.tick - sends[1]->tick, AnswerTimeoutMs + LateAnswerGraceMs - 30);
    EXPECT_EQ(DownloadState, eStateDone);
    EXPECT_EQ(TimeoutCount, 1);
}

// --- Negative, unrecognised and empty answers -------------------------------------------

struct RejectCase {
    const char* name;
    Bytes answer;
    const char* line;
};

class Rejected : public ::testing::TestWithParam<RejectCase> {};

TEST_P(Rejected, SameBytesAreSentAgainAndNothingMoves)
{
    const RejectCase& c = GetParam();
    ScriptedBootLoader loader;
    OutputRecorder out;
    // Block 3 follows two acknowledged blocks, so the receive area still holds a 6.
    loader.answer = ByPacket([&c](int packet, int attempt) {
        return packet == 3 && attempt == 1 ? Raw(c.answer) : Ack();
    });
    (void)Run_Update();

    const auto sends = loader.FramesOf(3);
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[1]->wire, sends[0]->wire);
    EXPECT_EQ(sends[1]->imagePos, sends[0]->imagePos);
    EXPECT_EQ(sends[1]->blockAddress, sends[0]->blockAddress);
    EXPECT_EQ(sends[1]->bytesDone, sends[0]->bytesDone);
    EXPECT_EQ(LogFrom(out, BlockLine(2), 8),
              (Lines{BlockLine(2), "block sent", "block received", c.line, "block sent",
                     "block received", "Ackn received", BlockLine(3)}));
    // The progress bar moves once per acknowledged block, no more.
    EXPECT_EQ(out.ProgressValues(), CleanRunProgress());
    EXPECT_EQ(DownloadState, eStateDone);
    EXPECT_EQ(TimeoutCount, 0);
}

INSTANTIATE_TEST_SUITE_P(
    UpdateRun, Rejected,
    ::testing::Values(RejectCase{"Nack", {0x00, 0x07, 0x01}, "Nack received"},
                      RejectCase{"UnknownByte", {0x00, 0x09, 0x01}, "unknown cmd/answer"},
                      RejectCase{"EscapedZero", {0x00, 0x02, 0x03, 0x01}, "unknown cmd/answer"},
                      RejectCase{"EmptyFrame", {0x00, 0x01}, "unknown cmd/answer"},
                      RejectCase{"LoneFrameEnd", {0x01}, "unknown cmd/answer"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UpdateRun, ElevenRejectionsInARowEndTheRun)
{
    ScriptedBootLoader loader;
    OutputRecorder out;
    const Answer kinds[] = {Nack(), Raw({0x00, 0x42, 0x01}), Raw({0x00, 0x01})};
    loader.answer = ByPacket([&kinds](int packet, int attempt) {
        return packet == 3 ? kinds[attempt % 3] : Ack();
    });
    (void)Run_Update();

    EXPECT_EQ(loader.FramesOf(3).size(), 11u);
    EXPECT_EQ(loader.frames.back().packetNumber, 3);
    const Lines logs = out.Logs();
    ASSERT_GE(logs.size(), 3u);
    EXPECT_EQ(logs[logs.size() - 3], "block received");
    EXPECT_EQ(logs[logs.size() - 2], "unknown cmd/answer");
    EXPECT_EQ(logs.back(), "too many rejected answers");
    ExpectEndedInError(loader, out);
    // Refusals among them: a boot loader that refuses, not garbage on the line.
    EXPECT_EQ(Last_RunFailure().kind, RunFailureKind::eTooManyRejects);
    EXPECT_FALSE(Last_RunFailure().garbled);
}

TEST(UpdateRun, NothingButGarbageIsToldApartFromRefusals)
{
    ScriptedBootLoader loader;
    OutputRecorder out;
    loader.answer = ByPacket([](int packet, int attempt) {
        return packet == 3 ? Raw({0x00, static_cast<std::uint8_t>(0x40 + attempt), 0x01}) : Ack();
    });
    (void)Run_Update();

    ExpectEndedInError(loader, out);
    EXPECT_EQ(Last_RunFailure().kind, RunFailureKind::eTooManyRejects);
    EXPECT_EQ(Last_RunFailure().packet, 3);
    EXPECT_TRUE(Last_RunFailure().garbled);
}

TEST(UpdateRun, RejectionLimitCountsPerPacket)
{
    ScriptedBootLoader loader;
    OutputRecorder out;
    // Ten rejections of each of several packets, the reboot included, counted by content.
    // A refusal of the reboot so soon after the header may be the header's own, so each one
    // brings the header again before the next reboot.
    std::map<Bytes, int> sends;
    loader.answer = [&sends](const ReceivedFrame& f) {
        const int attempt = ++sends[f.packet];
        const bool picky = f.packetNumber == 3 || f.packetNumber == 4 || f.packet == Bytes{0x0A};
        return picky && attempt <= 10 ? Nack() : Ack();
    };
    (void)Run_Update();

    EXPECT_EQ(DownloadState, eStateDone);
    for (int packet : {3, 4})
        EXPECT_EQ(loader.FramesOf(packet).size(), 11u) << "packet " << packet;
    EXPECT_EQ(sends[Bytes{0x0A}], 11);
    ASSERT_GE(loader.frames.size(), 2u);
    EXPECT_EQ(sends[loader.frames[loader.frames.size() - 2].packet], 11) << "header sends";
    const Lines logs = out.Logs();
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "too many rejected answers"), 0);
}

TEST(UpdateRun, HeaderRefusedAfterARepeatedRefusalSendsTheImageAtOnce)
{
    // Block 3's refusal comes once more, 500 ms later, as a surplus: some block may have
    // been refused although the run took an acceptance for it. The header's first refusal
    // then brings the image again at once, not after a second refusal.
    ScriptedBootLoader loader;
    OutputRecorder out;
    loader.answer = ByPacket([](int packet, int attempt) {
        if (packet == 3 && attempt == 1) {
            Answer a = Nack();
            a.again = Nack().wire;
            a.againAfterMs = 500;
            a.againOutOfOrder = true;
            return a;
        }
        return packet == HeaderPacket && attempt == 1 ? Nack() : Ack();
    });
    (void)Run_Update();

    EXPECT_EQ(DownloadState, eStateDone);
    // The header went once, was refused, and the image followed.
    const Lines logs = out.Logs();
    const auto imageAgain = std::find(logs.begin(), logs.end(), "header refused: sending the image again");
    ASSERT_NE(imageAgain, logs.end());
    ASSERT_GE(imageAgain - logs.begin(), 4);
    EXPECT_EQ(Lines(imageAgain - 4, imageAgain + 1),
              (Lines{HeaderLine(), "block sent", "block received", "Nack received",
                     "header refused: sending the image again"}));
    EXPECT_EQ(loader.FramesOf(HeaderPacket).size(), 1u);
}

TEST(UpdateRun, HeaderRefusedTwiceSendsTheImageOnceMore)
{
    // A boot loader refuses the header when its image does not match; the image goes out
    // again from the first block, and the header after it.
    ScriptedBootLoader loader;
    OutputRecorder out;
    loader.answer = ByPacket([](int packet, int) { return packet == HeaderPacket ? Nack() : Ack(); });
    (void)Run_Update();

    EXPECT_EQ(DownloadState, eStateDone);
    EXPECT_EQ(loader.FramesOf(HeaderPacket).size(), 2u);
    // The second image: the same 121 blocks, then the header and the reboot.
    ASSERT_EQ(loader.frames.size(), std::size_t(2 + 2 * DataBlocks + 2));
    for (int i = 0; i < DataBlocks; ++i)
        EXPECT_EQ(loader.frames[DataBlocks + 2 + i].packet, loader.frames[i].packet) << "block " << i;
    const Lines logs = out.Logs();
    EXPECT_EQ(std::count(logs.begin(), logs.end(), "header refused: sending the image again"), 1);
    EXPECT_EQ(out.Statuses().back(), "0000FF Datentransfer abgeschlossen");
}

// --- How long a run may take ------------------------------------------------------------

TEST(UpdateRun, SlowestBootLoaderTheTimeOutAllowsIsWaitedFor)
{
    // Every answer comes just before the time-out: the run takes six minutes, and succeeds.
    ScriptedBootLoader loader;
    OutputRecorder out;
    loader.answer = [](const ReceivedFrame&) { return Raw({0x00, 0x06, 0x01}, 2900); };
    const RunOutcome outcome = Run_Update();
    EXPECT_TRUE(outcome.done);
    EXPECT_EQ(TimeoutCount, 0);
}

TEST(UpdateRun, EndsWithinItsLongestTimeWhateverTheBootLoaderDoes)
{
    // A boot loader that refuses every packet nine times, each refusal just before the
    // time-out, and then takes it: no allowance runs out, and the image would take an hour.
    ScriptedBootLoader loader;
    OutputRecorder out;
    loader.answer = ByPacket([](int, int attempt) {
        return attempt % 10 != 0 ? Raw({0x00, 0x07, 0x01}, 2900) : Ack();
    });
    const std::uint32_t start = loader.now;
    const RunOutcome outcome = Run_Update();
    EXPECT_FALSE(outcome.done);
    EXPECT_EQ(outcome.failure.kind, RunFailureKind::eTooSlow);
    EXPECT_GE(loader.now - start, MaxRunMs);
    EXPECT_LE(loader.now - start, PauseBeforeRunMs + MaxRunMs + 100);
}

// --- How answer bytes arrive ------------------------------------------------------------

TEST(UpdateRun, FrameSplitOverSeveralStepsIsOneAnswer)
{
    ScriptedBootLoader loader;
    OutputRecorder out;
    // An acknowledgement with an escape that the decoder drops, a byte every 4 ms: each
    // reception step finds at most one.
    loader.answer = ByPacket([](int packet, int) {
        return packet == 1 ? Raw({0x00, 0x02, 0x06, 0x01}, 0, 4) : Ack();
    });
    (void)Run_Update();

    EXPECT_EQ(loader.FramesOf(1).size(), 1u);
    EXPECT_GE(loader.frames[1].tick - loader.frames[0].tick, 20u);
    EXPECT_EQ(LogFrom(out, BlockLine(0), 5),
              (Lines{BlockLine(0), "block sent", "block received", "Ackn received", BlockLine(1)}));
    EXPECT_EQ(DownloadState, eStateDone);
}

TEST(UpdateRun, BytesWhileTheFrameIsStillOnTheWireAreNotItsAnswer)
{
    ScriptedBootLoader loader;
    OutputRecorder out;
    // Block 1's answer carries a second frame, an acknowledgement, still waiting when
    // block 2 goes out; block 2 itself is lost. The stale frame must not pass for block 2's
    // answer: block 2 times out and is sent again.
    loader.answer = ByPacket([](int packet, int attempt) {
        if (packet == 1)
            return Raw({0x00, 0x06, 0x01, 0x00, 0x06, 0x01});
        return packet == 2 && attempt == 1 ? Silence() : Ack();
    });
    (void)Run_Update();

    const auto sends = loader.FramesOf(2);
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(sends[0]->unreadBytes, 3u);
    EXPECT_EQ(LogFrom(out, BlockLine(0), 9),
              (Lines{BlockLine(0), "block sent", "block received", "Ackn received", BlockLine(1),
                     "block sent", "block sent", "block received", "Ackn received"}));
    EXPECT_EQ(DownloadState, eStateDone);
    EXPECT_EQ(TimeoutCount, 1);
}

TEST(UpdateRun, RefusalCloseBehindAnUnexpectedBlocksAnswerCountsForThatBlock)
{
    ScriptedBootLoader loader;
    OutputRecorder out;
    // Block 2's answer has two stray bytes after it, so block 3 is decided only after a
    // quiet line. Block 3's acknowledgement is followed 30 ms later by a refusal: it is
    // block 3's (block 3 goes again), not block 4's.
    loader.answer = ByPacket([](int packet, int attempt) {
        if (packet == 2)
            return Raw({0x00, 0x06, 0x01, 0x07, 0x55});
        if (packet == 3 && attempt == 1) {
            Answer a = Ack();
            a.again = Nack().wire;
            a.againAfterMs = 30;
            return a;
        }
        return Ack();
    });
    (void)Run_Update();

    EXPECT_EQ(DownloadState, eStateDone);
    EXPECT_EQ(loader.FramesOf(3).size(), 2u);
    EXPECT_EQ(loader.FramesOf(4).size(), 1u);
}

TEST(UpdateRun, LoneFrameStartIsNoiseThatNeitherHoldsTheHeaderNorEndsTheRun)
{
    ScriptedBootLoader loader;
    OutputRecorder out;
    // A lone 0x00 a second after the last block's answer: the start of no frame.
    loader.answer = ByPacket([](int packet, int) {
        if (packet != DataBlocks)
            return Ack();
        Answer a = Ack();
        a.again = {0x00};
        a.againAfterMs = 1000;
        a.againOutOfOrder = true;
        a.againIs = Extra::eNoise;
        return a;
    });
    (void)Run_Update();

    EXPECT_EQ(DownloadState, eStateDone);
    const Lines logs = out.Logs();
    EXPECT_EQ(std::count(logs.begin(), logs.end(),
                         "noise on the line: a frame start without a frame end, dropped"),
              1);
    // The header waits for the quiet after the last block's answer, and no longer.
    ASSERT_FALSE(loader.FramesOf(HeaderPacket).empty()) << "the header never went out";
    const std::uint32_t wait = loader.FramesOf(HeaderPacket).front()->tick -
                               loader.FramesOf(DataBlocks).front()->tick;
    EXPECT_GE(wait, RepeatWindowMs);
    EXPECT_LE(wait, RepeatWindowMs + 50);
    EXPECT_EQ(loader.frames.size(), std::size_t{RebootPacket});
}

// --- A state out of range ---------------------------------------------------------------

class UnknownState : public ::testing::TestWithParam<std::int32_t> {};

TEST_P(UnknownState, IsReportedThenEndsAsError)
{
    ScriptedBootLoader loader;
    OutputRecorder out;
    Set_DownloadState(GetParam());
    EXPECT_EQ(Download_Step(), 0);
    EXPECT_EQ(DownloadState, eStateError);
    EXPECT_EQ(Download_Step(), -1);
    EXPECT_EQ(out.Statuses(), (Lines{"FF0000 unbekannter State", "FF0000 Fehler"}));
    EXPECT_TRUE(loader.wire.empty());
}

INSTANTIATE_TEST_SUITE_P(UpdateRun, UnknownState, ::testing::Values(8, 99, -1, INT32_MIN));

}  // namespace
