// The converter model the benchmark measures the direct-USB backends with: an answer waits
// in the chip for the latency timer unless the event character sends it at once, and a
// frame larger than the chip's transmit buffer holds its writer until it fits. Only lower
// bounds of time are checked, and waits that a stalled machine could only lengthen.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "bench/ftdi_converter_model.h"

namespace {

using varokey::bench::FtdiConverterModel;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The reboot packet in its frame; the boot loader answers it with 00 06 01.
const std::vector<std::uint8_t> rebootFrame{0x00, 0x0A, 0x01};

// Transfers that cost nothing, so that only the chip and the line take time.
std::unique_ptr<FtdiConverterModel> converter(std::uint8_t latencyMs, bool eventCharacter)
{
    auto model =
        std::make_unique<FtdiConverterModel>(0ns, FtdiConverterModel::Reader::eLibraryThread);
    model->SetLatencyTimer(latencyMs);
    model->SetEventCharacter(0x01, eventCharacter);
    return model;
}

TEST(ConverterModel, AnAnswerWaitsForTheTimerUnlessTheEventCharacterEndsIt)
{
    // A 255 ms timer, restarted when the converter was made: within 100 ms only the event
    // character can send the answer.
    for (const bool eventCharacter : {true, false}) {
        SCOPED_TRACE(eventCharacter ? "event character" : "latency timer only");
        const auto made = converter(255, eventCharacter);
        FtdiConverterModel& model = *made;
        const auto start = Clock::now();
        model.Write(rebootFrame.data(), rebootFrame.size());
        std::uint8_t answer[3] = {};
        const std::size_t got = model.HostRead(answer, sizeof answer, 100ms);
        if (eventCharacter) {
            ASSERT_EQ(got, 3u);
            EXPECT_EQ(answer[1], 0x06);
            // Three bytes out and three back, 86.8 us each on the line.
            EXPECT_GE(Clock::now() - start, 520us);
            EXPECT_EQ(model.Counters().usbReads, 1u);
        } else {
            EXPECT_EQ(got, 0u);
            EXPECT_EQ(model.Counters().usbReads, 0u);
        }
        EXPECT_EQ(model.Counters().usbWrites, 1u);
    }
}

TEST(ConverterModel, AFrameLargerThanTheTransmitBufferWaitsForRoom)
{
    const auto made = converter(16, true);
    FtdiConverterModel& model = *made;
    const std::vector<std::uint8_t> frame(300, 0x55);
    const auto start = Clock::now();
    model.Write(frame.data(), frame.size());
    // The last 172 bytes find room only as the first ones leave on the line.
    EXPECT_GE(Clock::now() - start, (300 - FtdiConverterModel::TransmitBuffer) * 86us);
    EXPECT_EQ(model.Counters().usbWrites, 1u);
    EXPECT_EQ(model.Counters().bytesWritten, 300u);
}

}  // namespace
