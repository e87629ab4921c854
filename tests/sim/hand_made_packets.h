#pragma once
// Packets as the updater sends them, built by hand for the emulator's tests. The CRC comes
// from zlib (crc32 started at all ones, result inverted back), not from any code under test.

#include <cstdint>
#include <string>
#include <vector>
#include <zlib.h>

using Bytes = std::vector<std::uint8_t>;

inline std::uint32_t ZlibBootCrc(const Bytes& bytes, std::size_t count)
{
    return static_cast<std::uint32_t>(crc32(0xFFFFFFFFul, bytes.data(), static_cast<uInt>(count))) ^
           0xFFFFFFFFu;
}

inline void PutBigEndian32(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

inline Bytes DataBlock(std::uint32_t address, const Bytes& data)
{
    Bytes packet{9, static_cast<std::uint8_t>(data.size() >> 8), static_cast<std::uint8_t>(data.size())};
    PutBigEndian32(packet, address);
    packet.insert(packet.end(), data.begin(), data.end());
    PutBigEndian32(packet, ZlibBootCrc(packet, packet.size()));
    return packet;
}

// The header payload for an image: fixed fields, size, CRC, tag and 0xFF fill.
inline Bytes HeaderPayload(const Bytes& image)
{
    Bytes payload{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x80, 0x10, 0x00, 0x00, 0x80, 0x10, 0x00};
    PutBigEndian32(payload, static_cast<std::uint32_t>(image.size()));
    PutBigEndian32(payload, ZlibBootCrc(image, image.size()));
    payload.insert(payload.end(), {'C', 'o', 'm', 'P'});
    payload.resize(256, 0xFF);
    return payload;
}

inline Bytes Stuff(const Bytes& packet)
{
    Bytes wire{0x00};
    for (std::uint8_t b : packet) {
        if (b <= 0x02) {
            wire.push_back(0x02);
            wire.push_back(static_cast<std::uint8_t>(b + 3));
        } else {
            wire.push_back(b);
        }
    }
    wire.push_back(0x01);
    return wire;
}

inline const Bytes Ack{0x00, 0x06, 0x01};
inline const Bytes Nack{0x00, 0x07, 0x01};
inline const Bytes RebootPacket{10};
