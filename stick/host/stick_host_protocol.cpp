/*
 * Turns messages into byte frames and cuts them back out of a stream that may arrive in pieces.
 * Readers append received bytes to one buffer, which carries an unfinished frame over to the next
 * Take_Frame call.
 */
#include "stick_host_protocol.h"

namespace StickHost {

namespace {

bool knownKind(std::uint8_t byte)
{
    switch (static_cast<Kind>(byte)) {
    case Kind::LoadRequest:
    case Kind::QueryRequest:
    case Kind::SwitchRequest:
    case Kind::LoadAnswer:
    case Kind::QueryAnswer:
    case Kind::SwitchAnswer:
    case Kind::ExceptionAnswer:
        return true;
    }
    return false;
}

}  // namespace

std::string Encode_U32(std::uint32_t value)
{
    std::string bytes(4, '\0');
    // Lowest byte first, whatever the machine's own order: 8192 (0x2000) becomes 00 20 00 00.
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// The caller makes sure that four bytes exist from `offset` on.
std::uint32_t Decode_U32(const std::string& bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    // Without the unsigned cast, a byte from 0x80 up could sign-extend over the higher bits.
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
    return value;
}

std::string Encode(Kind kind, const std::string& payload)
{
    std::string frame(1, static_cast<char>(kind));
    frame += Encode_U32(static_cast<std::uint32_t>(payload.size()));
    frame += payload;
    return frame;
}

std::optional<Frame> Take_Frame(std::string& buffer, bool* malformed)
{
    *malformed = false;
    if (buffer.empty())
        return std::nullopt;
    // Judged on the first byte alone, so a foreign peer is refused without waiting for a whole
    // header.
    if (!knownKind(static_cast<unsigned char>(buffer[0]))) {
        *malformed = true;
        return std::nullopt;
    }
    if (buffer.size() < HeaderSize)
        return std::nullopt;
    const std::uint32_t length = Decode_U32(buffer, 1);
    // Checked before waiting for the payload, so a huge announced length never makes the buffer
    // grow towards it.
    if (length > MaxPayload) {
        *malformed = true;
        return std::nullopt;
    }
    if (buffer.size() < HeaderSize + length)
        return std::nullopt;
    Frame frame{static_cast<Kind>(buffer[0]), buffer.substr(HeaderSize, length)};
    // Bytes behind this frame stay as the start of the next; a SwitchRequest without payload
    // removes just 5.
    buffer.erase(0, HeaderSize + length);
    return frame;
}

}  // namespace StickHost
