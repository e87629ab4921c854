/*
 * Assembles reference packets and frames byte by byte for the tests to compare with the codec's
 * output. Both packet builders append a CRC over all bytes before it, and Framed then escapes the
 * finished packet, CRC included.
 */
#include "expected_packets.h"

#include <zlib.h>

#include "transfer/firmware_payload.h"

namespace {

void append32(Bytes& out, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(v >> shift));
}

}  // namespace

std::uint32_t ZlibCrc(const std::uint8_t* data, std::size_t count)
{
    // zlib inverts before and after; undoing both gives the boot loader's variant.
    return static_cast<std::uint32_t>(crc32(0xFFFFFFFFul, data, static_cast<uInt>(count)))
           ^ 0xFFFFFFFFu;
}

std::uint32_t BigEndian32(const Bytes& b, std::size_t at)
{
    // The at() calls throw on a packet that is too short, so the test fails instead of reading
    // past the end.
    return std::uint32_t{b.at(at)} << 24 | std::uint32_t{b.at(at + 1)} << 16
           | std::uint32_t{b.at(at + 2)} << 8 | b.at(at + 3);
}

Bytes ExpectedDataPacket(const std::uint8_t* data, std::size_t n, std::uint32_t address)
{
    Bytes p{0x09, static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    append32(p, address);
    p.insert(p.end(), data, data + n);
    append32(p, ZlibCrc(p));
    return p;
}

Bytes ExpectedHeaderPacket()
{
    // The 256 data bytes follow the 7-byte head: 12 fixed, 4 of size, 4 of image CRC, 4 of tag and
    // 232 of 0xFF filler.
    Bytes p{0x09, 0x01, 0x00, 0x00, 0x00, 0x7F, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
            0x00, 0x80, 0x10, 0x00, 0x00, 0x80, 0x10, 0x00};
    append32(p, FirmwareImageSize);
    append32(p, ZlibCrc(FirmwareImage, FirmwareImageSize));
    p.insert(p.end(), {0x43, 0x6F, 0x6D, 0x50});
    p.insert(p.end(), 232, 0xFF);
    append32(p, ZlibCrc(p));
    return p;
}

Bytes Framed(const Bytes& packet)
{
    Bytes f{0x00};
    for (std::uint8_t b : packet) {
        // Shifting by 3 keeps 0x00 and 0x01 out of the body, leaving them free to mark start and
        // end.
        if (b <= 0x02) {
            f.push_back(0x02);
            f.push_back(static_cast<std::uint8_t>(b + 3));
        } else {
            f.push_back(b);
        }
    }
    f.push_back(0x01);
    return f;
}
