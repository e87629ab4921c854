#pragma once
// What the program and the stick library's host (varokey-stick-host) say to each other
// over the pipe between them. The host loads the stick maker's library in a process of
// its own, so that a library that hangs can be ended and one that crashes takes only the
// host with it.
//
// Every message is one frame: a kind byte, the payload's length as 32-bit little endian,
// then the payload. Numbers are little endian and of fixed width, texts are bytes without
// a terminating zero, and no frame carries a pointer or a structure as the compiler lays
// it out: a 32-bit host (the maker's 32-bit Windows library) and a 64-bit program read
// the same bytes. Pure byte work here; the pipe itself belongs to each side.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace StickHost {

// Raised whenever a frame's meaning changes; the host refuses a program of another version.
inline constexpr std::uint32_t ProtocolVersion = 1;
// No frame is longer: a library's name and the loader's reason fit easily, and a reader
// never holds more for a broken or foreign peer.
inline constexpr std::size_t MaxPayload = 8192;
inline constexpr std::size_t HeaderSize = 5;
inline constexpr std::size_t RecordSize = 100;

enum class Kind : std::uint8_t {
    // program -> host
    LoadRequest = 'L',     // u32 version, then the library's name as given to the loader
    QueryRequest = 'G',    // getSerialNumber: the record's 100 bytes as they are now
    SwitchRequest = 'I',   // initSwDownLoad: no payload
    // host -> program
    LoadAnswer = 'l',      // u8 LoadStatus, then the loader's reason (empty when loaded)
    QueryAnswer = 'g',     // i32 result, then the record's 100 bytes after the call
    SwitchAnswer = 'i',    // i32 result
    ExceptionAnswer = 'x', // the call threw; the exception's text
};

enum class LoadStatus : std::uint8_t {
    Loaded = 0,
    OpenFailed = 1,        // the loader could not load the library
    NoGetSerialNumber = 2, // neither getSerialNumber nor _getSerialNumber is exported
    NoInitSwDownLoad = 3,  // neither initSwDownLoad nor _initSwDownLoad is exported
    WrongVersion = 4,      // the host speaks another version of this protocol
};

struct Frame {
    Kind kind{};
    std::string payload;
};

[[nodiscard]] std::string Encode(Kind kind, const std::string& payload);
[[nodiscard]] std::string Encode_U32(std::uint32_t value);
[[nodiscard]] std::uint32_t Decode_U32(const std::string& bytes, std::size_t offset);

// Takes one whole frame from the front of `buffer`. Nothing when the frame is not complete
// yet; sets `malformed` (and takes nothing) when the front cannot be a frame.
[[nodiscard]] std::optional<Frame> Take_Frame(std::string& buffer, bool* malformed);

}  // namespace StickHost
