#include "stick_host_serve.h"

#include <cstring>
#include <exception>

namespace StickHost {

namespace {

GetSerialNumberFunction boundGetSerialNumber = nullptr;
InitSwDownLoadFunction boundInitSwDownLoad = nullptr;

// The next request; nothing when the program has gone or sent something that is no frame.
bool readFrame(HostPlatform& platform, std::string& buffer, Frame* frame)
{
    for (;;) {
        bool malformed = false;
        if (auto taken = Take_Frame(buffer, &malformed)) {
            *frame = std::move(*taken);
            return true;
        }
        if (malformed)
            return false;
        char chunk[4096];
        const std::size_t got = platform.Read(chunk, sizeof chunk);
        if (got == 0)
            return false;
        buffer.append(chunk, got);
    }
}

// The maker's Windows library exports its C functions with a leading underscore; a
// library built with other tools (or for Linux) exports the plain names. Either is taken,
// the plain name first.
void* resolve(HostPlatform& platform, void* library, const std::string& name,
              std::string* reason)
{
    for (const std::string& candidate : {name, "_" + name}) {
        if (void* function = platform.Function(library, candidate.c_str(), reason))
            return function;
    }
    return nullptr;
}

std::string loadAnswer(LoadStatus status, const std::string& reason)
{
    return Encode(Kind::LoadAnswer, std::string(1, static_cast<char>(status)) + reason);
}

// All symbols or none: a library without both calls is unloaded again.
std::string load(HostPlatform& platform, const std::string& payload)
{
    if (payload.size() < 4 || Decode_U32(payload, 0) != ProtocolVersion)
        return loadAnswer(LoadStatus::WrongVersion, std::to_string(ProtocolVersion));
    std::string reason;
    void* library = platform.Open(payload.substr(4), &reason);
    if (!library)
        return loadAnswer(LoadStatus::OpenFailed, reason);
    void* getSerial = resolve(platform, library, "getSerialNumber", &reason);
    if (!getSerial) {
        platform.Close(library);
        return loadAnswer(LoadStatus::NoGetSerialNumber, reason);
    }
    void* initDownload = resolve(platform, library, "initSwDownLoad", &reason);
    if (!initDownload) {
        platform.Close(library);
        return loadAnswer(LoadStatus::NoInitSwDownLoad, reason);
    }
    boundGetSerialNumber = reinterpret_cast<GetSerialNumberFunction>(getSerial);
    boundInitSwDownLoad = reinterpret_cast<InitSwDownLoadFunction>(initDownload);
    return loadAnswer(LoadStatus::Loaded, {});
}

std::string result(Kind kind, int value, const std::string& rest = {})
{
    return Encode(kind, Encode_U32(static_cast<std::uint32_t>(value)) + rest);
}

std::string query(HostPlatform& platform, const std::string& payload)
{
    std::string record = payload.substr(0, RecordSize);
    record.resize(RecordSize, '\0');
    char* scratch = platform.Scratch();
    // Without the library, or without memory for a safe call: the answer of no stick.
    if (!boundGetSerialNumber || !scratch)
        return result(Kind::QueryAnswer, -1, record);
    // The record keeps what it held, as if the library wrote into it directly.
    std::memset(scratch, 0, ScratchSize);
    std::memcpy(scratch, record.data(), RecordSize);
    const int value = boundGetSerialNumber(scratch);
    return result(Kind::QueryAnswer, value, std::string(scratch, RecordSize));
}

std::string switchToDownload()
{
    if (!boundInitSwDownLoad)
        return result(Kind::SwitchAnswer, -1);
    return result(Kind::SwitchAnswer, boundInitSwDownLoad());
}

std::string answer(HostPlatform& platform, const Frame& request)
{
    // A C++ library may throw through its C functions; the program takes that as the
    // call's failure and shows the text.
    try {
        switch (request.kind) {
        case Kind::LoadRequest:
            return load(platform, request.payload);
        case Kind::QueryRequest:
            return query(platform, request.payload);
        case Kind::SwitchRequest:
            return switchToDownload();
        default:
            return {};
        }
    } catch (const std::exception& error) {
        return Encode(Kind::ExceptionAnswer, std::string(error.what()).substr(0, MaxPayload));
    } catch (...) {
        return Encode(Kind::ExceptionAnswer, {});
    }
}

}  // namespace

int Serve(HostPlatform& platform)
{
    std::string buffer;
    Frame request;
    while (readFrame(platform, buffer, &request)) {
        const std::string reply = answer(platform, request);
        if (reply.empty() || !platform.Write(reply))
            return 5;
    }
    return 0;
}

}  // namespace StickHost
