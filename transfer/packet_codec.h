#pragma once
// The packets sent to the boot loader, the byte-stuffed frame that carries every packet
// in both directions, and the decoder of the boot loader's answer frames.

#include <cstdint>

enum ByteCode : std::uint8_t {
    eFrameStart = 0x00,
    eFrameEnd = 0x01,
    eFrameEsc = 0x02,  // the next byte minus 3 is a data byte 0x00, 0x01 or 0x02
    eAck = 6,
    eNack = 7,
    eWriteBlock = 9,
    eSystemReboot = 10,
};

inline constexpr int BlockDataMax = 256;
inline constexpr std::uint32_t ImageLoadAddress = 0x8000;
inline constexpr std::uint32_t HeaderBlockAddress = 0x7F00;

inline constexpr int ComBufferSize = 1024;
inline constexpr int TxAreaOffset = 0;     // transmit area: bytes 0 to 511
inline constexpr int RxAreaOffset = 512;   // receive area: bytes 512 to 1023
inline constexpr int AreaSize = 512;

extern std::uint8_t ComBuffer[ComBufferSize];
extern std::int32_t TxLength;
extern std::int32_t RxCount;
extern bool RxInFrame;
extern bool RxEscape;

// Writes a data block (n = 1..256 bytes) into the transmit area; returns the packet CRC.
std::uint32_t Build_DataBlock(const std::uint8_t* data, std::int32_t n, std::uint32_t address);
// Writes the header block describing the whole image; returns the packet CRC.
std::uint32_t Build_HeaderBlock();
// Writes the one-byte reboot packet.
void Build_RebootPacket();
// Sends the first TxLength bytes of the transmit area as one frame through Write_ComByte.
void Send_Frame();
// Bytes Send_Frame puts on the wire for the packet in the transmit area: frame start,
// the stuffed packet and frame end.
[[nodiscard]] std::int32_t Frame_WireLength();

void Rx_Reset();
// Decodes one received byte; true when it was the frame end. A frame start always begins
// a new frame, also inside a frame: the bytes of a frame that was cut short are dropped.
[[nodiscard]] bool Rx_DecodeByte(std::uint8_t byte);
