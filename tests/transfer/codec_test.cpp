#include <gtest/gtest.h>

#include <string>

#include "expected_packets.h"
#include "scripted_boot_loader.h"
#include "serial/serial_channel.h"
#include "transfer/firmware_payload.h"
#include "transfer/packet_codec.h"

namespace {

// Sends go through the real serial channel to the scripted boot loader, which keeps the
// wire bytes.
class Codec : public ::testing::Test {
protected:
    void SetUp() override
    {
        loader.answer = [](const ReceivedFrame&) { return Silence(); };
        // A fatal failure here makes gtest skip the test body, so nothing is sent on a port that
        // failed to open.
        ASSERT_EQ(Open_ComPort(), 0);
    }

    Bytes TxArea() const { return Bytes(ComBuffer, ComBuffer + TxLength); }
    // The bytes one Send_Frame puts on the wire. The answer books take the frame's length
    // on the wire from Frame_WireLength to tell an answer from bytes still on their way, so
    // every send checks that it is what went out.
    Bytes SentWire()
    {
        loader.wire.clear();
        Send_Frame();
        EXPECT_EQ(Frame_WireLength(), static_cast<std::int32_t>(loader.wire.size()));
        return loader.wire;
    }

    ScriptedBootLoader loader;
};

bool StartsWith(const Bytes& bytes, const Bytes& prefix)
{
    // The size check must stay first: it keeps std::equal from reading past the end of a shorter
    // wire.
    return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

TEST_F(Codec, FirstDataBlock)
{
    const std::uint32_t crc = Build_DataBlock(FirmwareImage, 256, 0x8000);
    const Bytes expected = ExpectedDataPacket(FirmwareImage, 256, 0x8000);
    // 1 command byte, 2 of length, 4 of address, 256 of data and 4 of CRC make 267, which puts the
    // CRC at 7 + 256 = 263.
    EXPECT_EQ(TxLength, 267);
    EXPECT_EQ(TxArea(), expected);
    EXPECT_EQ(crc, BigEndian32(expected, 263));

    const Bytes wire = SentWire();
    // Length 0x0100 travels as 02 04 02 03 and address 0x00008000 as 02 03 02 03 80 02 03.
    EXPECT_TRUE(StartsWith(wire, {0x00, 0x09, 0x02, 0x04, 0x02, 0x03, 0x02, 0x03, 0x02, 0x03,
                                  0x80, 0x02, 0x03}));
    EXPECT_EQ(wire, Framed(expected));
}

TEST_F(Codec, LastDataBlock)
{
    // 120 full blocks of 256 bytes end at 30720, leaving 200 of the 30920 bytes; the address is
    // 0x8000 + 0x7800 = 0xF800.
    const std::uint8_t* slice = FirmwareImage + 30720;
    const std::uint32_t crc = Build_DataBlock(slice, 200, 0xF800);
    const Bytes expected = ExpectedDataPacket(slice, 200, 0xF800);
    EXPECT_EQ(TxLength, 211);
    EXPECT_EQ(TxArea(), expected);
    EXPECT_EQ(crc, BigEndian32(expected, 207));

    const Bytes wire = SentWire();
    EXPECT_TRUE(StartsWith(wire, {0x00, 0x09, 0x02, 0x03, 0xC8, 0x02, 0x03, 0x02, 0x03, 0xF8, 0x02, 0x03}));
    EXPECT_EQ(wire, Framed(expected));
}

TEST_F(Codec, HeaderBlock)
{
    // Left-overs of a data block in the transmit area must not leak into the header.
    Build_DataBlock(FirmwareImage + 512, 256, 0x8200);

    const std::uint32_t crc = Build_HeaderBlock();
    const Bytes expected = ExpectedHeaderPacket();
    EXPECT_EQ(TxLength, 267);
    EXPECT_EQ(TxArea(), expected);
    EXPECT_EQ(crc, BigEndian32(expected, 263));
    // The image size, 30920 = 0x78C8, sits high byte first after the 19 fixed bytes.
    EXPECT_EQ(Bytes(expected.begin() + 19, expected.begin() + 23), (Bytes{0x00, 0x00, 0x78, 0xC8}));

    const Bytes wire = SentWire();
    EXPECT_TRUE(StartsWith(wire, {0x00, 0x09, 0x02, 0x04, 0x02, 0x03, 0x02, 0x03, 0x02, 0x03, 0x7F,
                                  0x02, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x03, 0x80, 0x10, 0x02,
                                  0x03, 0x02, 0x03, 0x80, 0x10, 0x02, 0x03, 0x02, 0x03, 0x02, 0x03,
                                  0x78, 0xC8}));
    EXPECT_EQ(wire, Framed(expected));
}

TEST_F(Codec, WireLengthCountsAnEscapedByteTwice)
{
    // Every data byte and every address byte is a frame code, so each goes out escaped.
    std::uint8_t codes[256];
    for (int i = 0; i < 256; ++i)
        codes[i] = static_cast<std::uint8_t>(i % 3);
    Build_DataBlock(codes, 256, 0x00010200);
    const Bytes wire = SentWire();
    EXPECT_GE(wire.size(), 2u + 2u * 256u + 4u);
}

TEST_F(Codec, RebootPacketLeavesTheRestOfTheTransmitArea)
{
    Build_DataBlock(FirmwareImage, 256, 0x8000);
    // Starts at index 1 because the reboot command itself overwrites byte 0. The comparison comes
    // after the send, so it covers Send_Frame as well.
    const Bytes before(ComBuffer + 1, ComBuffer + 267);

    Build_RebootPacket();
    EXPECT_EQ(TxLength, 1);
    EXPECT_EQ(SentWire(), (Bytes{0x00, 0x0A, 0x01}));
    EXPECT_EQ(Bytes(ComBuffer + 1, ComBuffer + 267), before);
}

TEST_F(Codec, EveryByteValueIsStuffedAndDecodesBack)
{
    std::uint8_t all[256];
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<std::uint8_t>(i);
    // The address bytes 00 01 02 03 put the three escaped codes, and the first unescaped one, into
    // the packet head too.
    Build_DataBlock(all, 256, 0x00010203);
    const Bytes packet = TxArea();
    const Bytes wire = SentWire();
    EXPECT_EQ(wire, Framed(packet));

    // The codes 0x00 and 0x01 appear only as the frame's first and last byte.
    for (std::size_t i = 1; i + 1 < wire.size(); ++i)
        ASSERT_GT(wire[i], 0x01) << "at " << i;

    Rx_Reset();
    for (std::size_t i = 0; i < wire.size(); ++i)
        ASSERT_EQ(Rx_DecodeByte(wire[i]), i + 1 == wire.size()) << "at " << i;
    EXPECT_EQ(Bytes(ComBuffer + RxAreaOffset, ComBuffer + RxAreaOffset + RxCount), packet);
}

struct DecodeCase {
    const char* name;
    Bytes input;   // the last byte must end the reception, no earlier one
    Bytes stored;
};

class AnswerFrames : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(AnswerFrames, Decode)
{
    const DecodeCase& c = GetParam();
    // 0xEE occurs in no case's input, so it would stand out if the decoder counted the old byte as
    // received.
    ComBuffer[RxAreaOffset] = 0xEE;  // a stale answer
    Rx_Reset();
    for (std::size_t i = 0; i < c.input.size(); ++i)
        ASSERT_EQ(Rx_DecodeByte(c.input[i]), i + 1 == c.input.size()) << "byte " << i;
    EXPECT_EQ(Bytes(ComBuffer + RxAreaOffset, ComBuffer + RxAreaOffset + RxCount), c.stored);
    // Both flags must be down even in EscapeThenEnd, where the end arrives with an escape still
    // pending.
    EXPECT_FALSE(RxInFrame);
    EXPECT_FALSE(RxEscape);
}

// After 0x02, the bytes 3, 4 and 5 decode to 0, 1 and 2; before another byte the escape is
// dropped, so 02 06 stores 6. A lone end finishes the reception with nothing stored. The case
// names become test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Codec, AnswerFrames,
    ::testing::Values(
        DecodeCase{"Ack", {0x00, 0x06, 0x01}, {0x06}},
        DecodeCase{"Nack", {0x00, 0x07, 0x01}, {0x07}},
        DecodeCase{"EscapedZero", {0x00, 0x02, 0x03, 0x01}, {0x00}},
        DecodeCase{"EscapedOneAndTwo", {0x00, 0x02, 0x04, 0x02, 0x05, 0x01}, {0x01, 0x02}},
        // A frame cut short by the next frame's start is not part of it: a cut-short 6 must
        // not make the 7 after it read as 6.
        DecodeCase{"StartInsideFrameBeginsANewFrame", {0x00, 0x06, 0x00, 0x07, 0x01}, {0x07}},
        DecodeCase{"BytesBeforeStartDropped", {0x05, 0x00, 0x06, 0x01}, {0x06}},
        DecodeCase{"EscapeBeforeOrdinaryByte", {0x00, 0x02, 0x06, 0x01}, {0x06}},
        DecodeCase{"UnescapedThree", {0x00, 0x03, 0x04, 0x05, 0x01}, {0x03, 0x04, 0x05}},
        DecodeCase{"EscapeThenStart", {0x00, 0x02, 0x00, 0x06, 0x01}, {0x06}},
        DecodeCase{"EscapeThenEnd", {0x00, 0x06, 0x02, 0x01}, {0x06}},
        DecodeCase{"EscapeOutsideFrameIgnored", {0x02, 0x00, 0x03, 0x01}, {0x03}},
        DecodeCase{"LoneEnd", {0x01}, {}},
        DecodeCase{"EmptyFrame", {0x00, 0x01}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodecReceive, OverlongFrameStoresOnlyTheFirst512Bytes)
{
    Rx_Reset();
    ASSERT_FALSE(Rx_DecodeByte(0x00));
    Bytes sent;
    for (int i = 0; i < 700; ++i) {
        const auto b = static_cast<std::uint8_t>(0x10 + i % 200);
        sent.push_back(b);
        ASSERT_FALSE(Rx_DecodeByte(b));
    }
    EXPECT_EQ(RxCount, 512);
    EXPECT_TRUE(Rx_DecodeByte(0x01)) << "the frame end still ends the reception";
    EXPECT_EQ(Bytes(ComBuffer + RxAreaOffset, ComBuffer + ComBufferSize), Bytes(sent.begin(), sent.begin() + 512));

    // The next reception starts over at the first byte.
    Rx_Reset();
    for (std::uint8_t b : {0x00, 0x07, 0x01})
        (void)Rx_DecodeByte(b);
    EXPECT_EQ(RxCount, 1);
    EXPECT_EQ(ComBuffer[RxAreaOffset], 0x07);
}

}  // namespace
