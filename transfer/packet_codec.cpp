#include "packet_codec.h"

#include <algorithm>
#include <cstring>

#include "crc32.h"
#include "firmware_payload.h"
#include "serial/serial_channel.h"

std::uint8_t ComBuffer[ComBufferSize];
std::int32_t TxLength = 0;
std::int32_t RxCount = 0;
bool RxInFrame = false;
bool RxEscape = false;

namespace {

constexpr int DataBlockOverhead = 11;  // command, length, address, CRC
constexpr int DataOffset = 7;
constexpr int HeaderPacketLength = BlockDataMax + DataBlockOverhead;  // 267

// The two fixed fields of the header payload; the boot loader expects them as they are.
constexpr std::uint8_t HeaderFixedField[4] = {0x00, 0x80, 0x10, 0x00};

std::uint8_t* txArea() { return ComBuffer + TxAreaOffset; }
std::uint8_t* rxArea() { return ComBuffer + RxAreaOffset; }

void putBigEndian16(std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

void putBigEndian32(std::uint8_t* at, std::uint32_t value)
{
    at[0] = static_cast<std::uint8_t>(value >> 24);
    at[1] = static_cast<std::uint8_t>(value >> 16);
    at[2] = static_cast<std::uint8_t>(value >> 8);
    at[3] = static_cast<std::uint8_t>(value);
}

// Command, length and address: the first seven bytes of a data or header block.
void putBlockHead(std::uint32_t length, std::uint32_t address)
{
    std::uint8_t* tx = txArea();
    tx[0] = eWriteBlock;
    putBigEndian16(tx + 1, length);
    putBigEndian32(tx + 3, address);
}

// Appends the CRC of everything before it and returns it.
std::uint32_t sealBlock(std::int32_t dataLength)
{
    std::uint8_t* tx = txArea();
    const auto covered = static_cast<std::uint32_t>(DataOffset + dataLength);
    const std::uint32_t crc = Calc_Crc32(tx, covered);
    putBigEndian32(tx + covered, crc);
    TxLength = dataLength + DataBlockOverhead;
    return crc;
}

}  // namespace

std::uint32_t Build_DataBlock(const std::uint8_t* data, std::int32_t n, std::uint32_t address)
{
    putBlockHead(static_cast<std::uint32_t>(n), address);
    std::memcpy(txArea() + DataOffset, data, static_cast<std::size_t>(n));
    return sealBlock(n);
}

std::uint32_t Build_HeaderBlock()
{
    std::uint8_t* tx = txArea();
    std::uint8_t* payload = tx + DataOffset;
    std::fill(payload, payload + BlockDataMax, std::uint8_t{0xFF});
    putBlockHead(BlockDataMax, HeaderBlockAddress);

    std::memcpy(payload + 4, HeaderFixedField, sizeof HeaderFixedField);
    std::memcpy(payload + 8, HeaderFixedField, sizeof HeaderFixedField);
    putBigEndian32(payload + 12, static_cast<std::uint32_t>(FirmwareImageSize));
    // Computed afresh each time: the boot loader checks the assembled image against it.
    putBigEndian32(payload + 16,
                   Calc_Crc32(FirmwareImage, static_cast<std::uint32_t>(FirmwareImageSize)));
    std::memcpy(payload + 20, FirmwareTag, sizeof FirmwareTag);

    const std::uint32_t crc = sealBlock(BlockDataMax);
    static_assert(HeaderPacketLength <= AreaSize);
    return crc;
}

void Build_RebootPacket()
{
    // Only the command byte; whatever follows it in the transmit area is not sent.
    txArea()[0] = eSystemReboot;
    TxLength = 1;
}

void Send_Frame()
{
    const std::uint8_t* tx = txArea();
    Write_ComByte(eFrameStart);
    for (std::int32_t i = 0; i < TxLength; ++i) {
        const std::uint8_t byte = tx[i];
        // The three frame codes never appear inside a frame: each goes out escaped, as
        // itself plus 3 (0x03..0x05), which are ordinary bytes on the wire.
        if (byte <= eFrameEsc) {
            Write_ComByte(eFrameEsc);
            Write_ComByte(static_cast<std::uint8_t>(byte + 3));
        } else {
            Write_ComByte(byte);
        }
    }
    Write_ComByte(eFrameEnd);
}

std::int32_t Frame_WireLength()
{
    const std::uint8_t* tx = txArea();
    std::int32_t length = 2;  // frame start and frame end
    for (std::int32_t i = 0; i < TxLength; ++i)
        length += tx[i] <= eFrameEsc ? 2 : 1;
    return length;
}

void Rx_Reset()
{
    RxCount = 0;
    RxInFrame = false;
    RxEscape = false;
}

bool Rx_DecodeByte(std::uint8_t byte)
{
    switch (byte) {
    case eFrameStart:
        // Always the start of a new frame. A start inside a frame means that the frame in
        // progress was cut short (its end was lost); what it stored is not part of the new
        // frame, or a cut-short 6 followed by a 7 would read as one frame that begins with 6.
        RxInFrame = true;
        RxEscape = false;
        RxCount = 0;
        return false;
    case eFrameEnd:
        // Ends the reception even without a frame start before it.
        RxInFrame = false;
        RxEscape = false;
        return true;
    case eFrameEsc:
        if (RxInFrame)
            RxEscape = true;
        return false;
    default:
        break;
    }

    if (RxInFrame) {
        std::uint8_t value = byte;
        if (RxEscape && byte >= 0x03 && byte <= 0x05)
            value = static_cast<std::uint8_t>(byte - 3);
        // Only the first answer byte matters; the rest of an overlong frame is dropped
        // rather than written past the end of the receive area.
        if (RxCount >= 0 && RxCount < AreaSize)
            rxArea()[RxCount++] = value;
    }
    RxEscape = false;
    return false;
}
