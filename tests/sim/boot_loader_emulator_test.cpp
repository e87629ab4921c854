#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "boot_crc32.h"
#include "boot_frame_decoder.h"
#include "boot_loader_emulator.h"
#include "control_protocol.h"
#include "hand_made_packets.h"

using varokey::sim::BootCrc32;
using varokey::sim::BootFrameDecoder;
using varokey::sim::BootLoaderEmulator;

namespace {

// Digits must come in pairs, since the pointer moves on by two after each byte and the end is
// tested only between bytes. "00 0A" gives the two bytes 0x00 and 0x0A.
Bytes hexBytes(const char* text)
{
    Bytes bytes;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return bytes;
}

// 600 bytes with every stuffed value in them and the firmware text at 300, behind a decoy
// that lacks its digits.
Bytes testImage()
{
    Bytes image(600);
    // The fixed seed gives the same image in every run and on every call.
    std::mt19937 random(7);
    // Values 0 to 5 cover both the three bytes that Stuff escapes and the three bytes (03 to 05)
    // that it writes after an escape.
    for (auto& b : image)
        b = static_cast<std::uint8_t>(random() % 6);  // mostly 00, 01, 02: all escaped
    // Eight bytes are copied, so the string's closing zero stays out of the image.
    std::memcpy(&image[100], " FW-01x2", 8);
    std::memcpy(&image[300], " FW-0112", 8);
    return image;
}

// Sends the image in blocks of up to 256 bytes and returns all answers joined in order. The
// 600-byte image goes out as 256 bytes to 0x8000, 256 to 0x8100 and 88 to 0x8200. The default
// skipBlock is beyond these block numbers (0 to 2), so nothing is left out.
Bytes sendImage(BootLoaderEmulator& emulator, const Bytes& image, std::size_t skipBlock = 99)
{
    Bytes answers;
    for (std::size_t offset = 0, block = 0; offset < image.size(); offset += 256, ++block) {
        // The offset still advances for a skipped block, so later blocks keep their own addresses
        // and a hole remains; skipping block 1 leaves out 0x8100 to 0x81FF.
        if (block == skipBlock)
            continue;
        const std::size_t n = std::min<std::size_t>(256, image.size() - offset);
        const Bytes data(image.begin() + static_cast<long>(offset),
                         image.begin() + static_cast<long>(offset + n));
        const Bytes answer = emulator.Receive(Stuff(DataBlock(0x8000 + static_cast<std::uint32_t>(offset), data)));
        answers.insert(answers.end(), answer.begin(), answer.end());
    }
    return answers;
}

// Comparing the joined answers with this checks their number and their content at once: three Acks
// are exactly nine bytes.
Bytes repeat(const Bytes& answer, std::size_t times)
{
    Bytes all;
    for (std::size_t i = 0; i < times; ++i)
        all.insert(all.end(), answer.begin(), answer.end());
    return all;
}

}  // namespace

TEST(BootCrc32, AgreesWithTheCheckValueAndWithZlib)
{
    const Bytes digits{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(BootCrc32(digits), 0x2DFD2D88u);
    // The register starts at zero and is not inverted at the end, so no input leaves 0.
    EXPECT_EQ(BootCrc32({}), 0u);
    std::mt19937 random(1);
    // 267 is a whole packet with a full block: command 1, length 2, address 4, data 256, CRC 4.
    // Zero is not among the lengths, because zlib answers a null buffer with its own initial value
    // and ignores the one passed in.
    for (std::size_t length : {1u, 3u, 267u, 30920u}) {
        Bytes data(length);
        for (auto& b : data)
            b = static_cast<std::uint8_t>(random());
        EXPECT_EQ(BootCrc32(data), ZlibBootCrc(data, data.size())) << length << " bytes";
    }
}

TEST(BootFrameDecoder, UnstuffsAndFlagsDamage)
{
    struct Case {
        const char* wire;
        const char* packet;
        bool damaged;
    };
    // 00 starts a frame, 01 ends it, and 02 means the next byte minus 3. In the first case 02 03,
    // 02 04 and 02 05 become 00, 01 and 02, while the bare 03, 04 and 05 pass unchanged. In the
    // fifth case the bad pair 02 06 yields no byte, but the 0A after it is still kept.
    const Case cases[] = {
        {"00 09 02 03 02 04 02 05 03 04 05 01", "09 00 01 02 03 04 05", false},
        {"05 06 01 00 0A 01", "0A", false},          // noise and a stray end before the start
        {"00 09 09 00 0A 01", "0A", false},          // a new start drops the partial frame
        {"00 01", "", false},
        {"00 09 02 06 0A 01", "09 0A", true},        // escape before a byte it cannot stand for
        {"00 09 02 01", "09", true},                 // escape right before the end
    };
    for (const auto& c : cases) {
        // A new decoder for each case keeps a partial frame or a damage flag from reaching the
        // next one.
        BootFrameDecoder decoder;
        std::optional<varokey::sim::ReceivedFrame> frame;
        for (std::uint8_t b : hexBytes(c.wire)) {
            // In the second case the stray 01 is the third byte and must yield nothing, as no
            // start came before it.
            ASSERT_FALSE(frame) << c.wire << ": a frame before its last byte";
            frame = decoder.Feed(b);
        }
        // Even "00 01" must yield a frame, one with an empty packet; that is different from no
        // frame at all.
        ASSERT_TRUE(frame) << c.wire;
        EXPECT_EQ(frame->packet, hexBytes(c.packet)) << c.wire;
        EXPECT_EQ(frame->damaged, c.damaged) << c.wire;
    }

    // One byte more than the header block is damage, not a buffer overrun.
    BootFrameDecoder decoder;
    // 0x33 needs no escape, so the decoder gets exactly one packet byte too many. The surplus byte
    // is dropped and the frame still ends at its 01.
    Bytes tooLong(BootFrameDecoder::MaxPacket + 1, 0x33);
    std::optional<varokey::sim::ReceivedFrame> frame;
    for (std::uint8_t b : Stuff(tooLong))
        frame = decoder.Feed(b);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->damaged);
    EXPECT_EQ(frame->packet.size(), BootFrameDecoder::MaxPacket);
}

TEST(BootLoaderEmulator, IgnoresTheLineUntilSwitchedIntoDownloadMode)
{
    BootLoaderEmulator emulator;
    const Bytes frame = Stuff(DataBlock(0x8000, {1, 2, 3}));
    // An empty result means silence on the line, which is not the same as a Nack.
    EXPECT_TRUE(emulator.Receive(frame).empty());
    EXPECT_TRUE(emulator.Receive(Stuff(RebootPacket)).empty());
    EXPECT_TRUE(emulator.ReceivedImage().empty());

    emulator.EnterDownloadMode();
    EXPECT_EQ(emulator.Receive(frame), Ack);
    EXPECT_EQ(emulator.ReceivedImage().size(), 3u);
}

TEST(BootLoaderEmulator, AssemblesTheImageAtItsDeviceAddresses)
{
    BootLoaderEmulator emulator;
    emulator.EnterDownloadMode();
    const Bytes image = testImage();
    EXPECT_EQ(sendImage(emulator, image), repeat(Ack, 3));
    const auto received = emulator.ReceivedImage();
    EXPECT_EQ(Bytes(received.begin(), received.end()), image);

    // A block sent again (after a lost answer) lands at the same place.
    const Bytes block(image.begin() + 256, image.begin() + 512);
    // 0x8100 is offset 256, so the block overwrites itself and the size stays 600 instead of
    // growing to 856.
    EXPECT_EQ(emulator.Receive(Stuff(DataBlock(0x8100, block))), Ack);
    EXPECT_EQ(emulator.ReceivedImage().size(), image.size());
}

TEST(BootLoaderEmulator, RejectsMalformedPackets)
{
    // The cases that call DataBlock directly carry a matching CRC, so their length or address
    // alone must cause the Nack.
    const Bytes good = DataBlock(0x8000, Bytes(256, 0x5A));
    auto withByte = [&](std::size_t index, std::uint8_t value) {
        Bytes packet = good;
        packet[index] = value;
        return packet;
    };
    struct Case {
        const char* what;
        Bytes wire;
    };
    Bytes badCrc = good;
    badCrc.back() ^= 0x01;
    Bytes truncated = good;
    // Index 100 is a data byte, as the data starts at index 7. The length field still says 256
    // while 255 bytes are left.
    truncated.erase(truncated.begin() + 100);
    // The block at 0xFF80 would end at 0x10080. In the bad escape case, dropping the pair 02 07
    // would leave 0A, a valid reboot packet, so the Nack shows that damage counts even when the
    // remaining bytes make sense.
    const Case cases[] = {
        {"CRC off by one bit", Stuff(badCrc)},
        {"a data byte changed after the CRC was made", Stuff(withByte(50, 0x5B))},
        {"length field larger than the data", Stuff(truncated)},
        {"length 0", Stuff(DataBlock(0x8000, {}))},
        {"length 257", Stuff(DataBlock(0x8000, Bytes(257, 1)))},
        {"address below the image", Stuff(DataBlock(0x7000, Bytes(16, 1)))},
        {"block running past the end of flash", Stuff(DataBlock(0xFF80, Bytes(256, 1)))},
        {"header address with fewer than 256 bytes", Stuff(DataBlock(0x7F00, Bytes(255, 0xFF)))},
        {"unknown command", Stuff(withByte(0, 8))},
        {"reboot packet with a byte too many", Stuff({10, 0})},
        {"bad escape", hexBytes("00 0A 02 07 01")},
        {"empty frame", hexBytes("00 01")},
    };
    for (const auto& c : cases) {
        BootLoaderEmulator emulator;
        emulator.EnterDownloadMode();
        EXPECT_EQ(emulator.Receive(c.wire), Nack) << c.what;
        EXPECT_TRUE(emulator.ReceivedImage().empty()) << c.what;
    }
}

TEST(BootLoaderEmulator, BootsAVerifiedImageAndRunsTheFirmwareFoundInIt)
{
    BootLoaderEmulator emulator(" FW-0111");
    emulator.EnterDownloadMode();
    const Bytes image = testImage();
    ASSERT_EQ(sendImage(emulator, image), repeat(Ack, 3));
    // The header goes last, because its size and CRC are checked against the blocks already
    // received.
    EXPECT_EQ(emulator.Receive(Stuff(DataBlock(0x7F00, HeaderPayload(image)))), Ack);
    EXPECT_TRUE(emulator.HeaderVerified());
    EXPECT_EQ(emulator.HeaderImageSize(), 600u);
    EXPECT_EQ(emulator.Firmware(), " FW-0111");  // nothing changes before the reboot

    EXPECT_EQ(emulator.Receive(Stuff(RebootPacket)), Ack);
    EXPECT_TRUE(emulator.Booted());
    // The text comes from offset 300 of the image; the decoy at 100 has an x where a digit belongs
    // and must be passed over.
    EXPECT_EQ(emulator.Firmware(), " FW-0112");
    // The booted application ignores the line again.
    EXPECT_FALSE(emulator.InDownloadMode());
    EXPECT_TRUE(emulator.Receive(Stuff(RebootPacket)).empty());
}

TEST(BootLoaderEmulator, RejectsAHeaderThatDoesNotDescribeWhatItReceived)
{
    const Bytes image = testImage();
    struct Case {
        const char* what;
        // The payload holds fixed fields in bytes 0 to 11, the size in 12 to 15, the CRC in 16 to
        // 19, the tag in 20 to 23 and fill from 24 on, numbers with the high byte first. 600 is
        // 0x0258, so byte 15 is 88, and the two size cases write 87 and 89.
        std::size_t offset;  // payload byte to change
        std::uint8_t value;
        std::size_t skipBlock = 99;
    };
    // The last case writes 0xFF over a byte that is 0xFF already, so its header is correct and
    // only the missing block 1 can cause the Nack.
    const Case cases[] = {
        {"first fixed field", 2, 0xFE},
        {"second fixed field", 5, 0x81},
        {"third fixed field", 11, 0x01},
        {"size one short", 15, 600 % 256 - 1},
        {"size one over", 15, 600 % 256 + 1},
        {"image CRC", 19, 0x00},
        {"tag \"Comp\"", 23, 'p'},
        {"last fill byte", 255, 0xFE},
        {"a block missing", 0, 0xFF, 1},
    };
    for (const auto& c : cases) {
        BootLoaderEmulator emulator(" FW-0111");
        emulator.EnterDownloadMode();
        sendImage(emulator, image, c.skipBlock);
        Bytes payload = HeaderPayload(image);
        if (c.offset == 19)
            payload[c.offset] ^= 0xFF;  // whatever the CRC was, it is wrong now
        else
            payload[c.offset] = c.value;
        EXPECT_EQ(emulator.Receive(Stuff(DataBlock(0x7F00, payload))), Nack) << c.what;
        // Received and verified are separate states: a refused header still counts as received.
        EXPECT_TRUE(emulator.HeaderReceived()) << c.what;
        EXPECT_FALSE(emulator.HeaderVerified()) << c.what;

        // The reboot is acknowledged, but there is nothing valid to boot.
        EXPECT_EQ(emulator.Receive(Stuff(RebootPacket)), Ack) << c.what;
        EXPECT_FALSE(emulator.Booted()) << c.what;
        EXPECT_EQ(emulator.Firmware(), " FW-0111") << c.what;
        EXPECT_TRUE(emulator.InDownloadMode()) << c.what;
    }
}

TEST(BootLoaderEmulator, DataAfterTheHeaderNeedsANewHeader)
{
    BootLoaderEmulator emulator(" FW-0111");
    emulator.EnterDownloadMode();
    const Bytes image = testImage();
    sendImage(emulator, image);
    ASSERT_EQ(emulator.Receive(Stuff(DataBlock(0x7F00, HeaderPayload(image)))), Ack);
    // Image bytes are 0 to 5 or firmware text, so 0xAA really changes the first one. The block
    // itself is valid and gets an Ack, but the earlier verification no longer holds.
    ASSERT_EQ(emulator.Receive(Stuff(DataBlock(0x8000, {0xAA}))), Ack);
    EXPECT_FALSE(emulator.HeaderVerified());
    EXPECT_EQ(emulator.Receive(Stuff(RebootPacket)), Ack);
    EXPECT_FALSE(emulator.Booted());
}

TEST(BootLoaderEmulator, EnteringDownloadModeAgainStartsFromAnErasedImage)
{
    BootLoaderEmulator emulator;
    emulator.EnterDownloadMode();
    const Bytes image = testImage();
    sendImage(emulator, image);
    ASSERT_EQ(emulator.Receive(Stuff(DataBlock(0x7F00, HeaderPayload(image)))), Ack);
    ASSERT_EQ(emulator.Receive(Stuff(RebootPacket)), Ack);
    ASSERT_TRUE(emulator.Booted());

    // Entering again clears the boot flag, the header state and the image, but not the firmware
    // text.
    emulator.EnterDownloadMode();
    EXPECT_FALSE(emulator.Booted());
    EXPECT_FALSE(emulator.HeaderReceived());
    EXPECT_TRUE(emulator.ReceivedImage().empty());
    EXPECT_EQ(emulator.Firmware(), " FW-0112");  // still what it booted last
}

// A stick unplugged half-way through an update and plugged in again: it comes up in its
// boot loader, holding the blocks it received, answers on the line without a switch into
// download mode, is not found by the stick library, and boots once the rest, the header
// and the reboot command have come.
TEST(BootLoaderEmulator, AStickLeftInItsBootLoaderComesUpThereHoldingWhatItReceived)
{
    const Bytes image = testImage();
    BootLoaderEmulator before(" FW-0111");
    before.EnterDownloadMode();
    sendImage(before, image, /*skipBlock=*/2);  // the last block never came
    const std::string state = before.State();

    BootLoaderEmulator after(" FW-0099");
    ASSERT_TRUE(after.FromState(state));
    EXPECT_TRUE(after.InDownloadMode());
    EXPECT_FALSE(after.ApplicationRunning());
    EXPECT_EQ(after.Firmware(), " FW-0111");
    const auto held = after.ReceivedImage();
    EXPECT_EQ(Bytes(held.begin(), held.end()), Bytes(image.begin(), image.begin() + 512));
    EXPECT_EQ(varokey::sim::AnswerControlRequest("IDENTIFY", {}, after).rfind("ERR ", 0), 0u);

    // The rest and the header, without a switch: the blocks it held count.
    const Bytes last(image.begin() + 512, image.end());
    EXPECT_EQ(after.Receive(Stuff(DataBlock(0x8200, last))), Ack);
    EXPECT_EQ(after.Receive(Stuff(DataBlock(0x7F00, HeaderPayload(image)))), Ack);
    EXPECT_EQ(after.Receive(Stuff(RebootPacket)), Ack);
    EXPECT_TRUE(after.Booted());
    EXPECT_TRUE(after.ApplicationRunning());
    EXPECT_EQ(after.Firmware(), " FW-0112");
    EXPECT_EQ(varokey::sim::AnswerControlRequest("IDENTIFY", {}, after).rfind("OK ", 0), 0u);

    // Plugged in again after that, it runs what it booted.
    BootLoaderEmulator again;
    ASSERT_TRUE(again.FromState(after.State()));
    EXPECT_FALSE(again.InDownloadMode());
    EXPECT_TRUE(again.ApplicationRunning());
    EXPECT_EQ(again.Firmware(), " FW-0112");
}

TEST(BootLoaderEmulator, AStateThatIsNotOursChangesNothing)
{
    BootLoaderEmulator emulator(" FW-0111");
    std::string cut = BootLoaderEmulator().State();
    cut.pop_back();
    std::string otherMode = BootLoaderEmulator().State();
    otherMode[std::string("varokey-stick-state 1\n").size()] = 'X';
    for (const std::string& state : {std::string(), std::string("garbage"), cut, otherMode}) {
        EXPECT_FALSE(emulator.FromState(state));
        EXPECT_FALSE(emulator.InDownloadMode());
        EXPECT_TRUE(emulator.ApplicationRunning());
        EXPECT_EQ(emulator.Firmware(), " FW-0111");
    }
}
