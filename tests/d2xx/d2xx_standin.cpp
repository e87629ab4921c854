// A stand-in for FTDI's libftd2xx.so: the ten functions the serial channel uses, the ones
// the backend adds (latency timer, event character, opening and listing by serial number),
// with scripted results, a record of every call, and a boot loader that acknowledges each
// frame (it answers 00 06 01 after every frame end byte 01 written), so that a whole update
// runs. It has one converter, serial number "STANDIN1", latency timer 16 ms, and, as
// FTD2XX.DLL tells, the COM port StandIn_ComPort gives it (none at first).
//
// Scripting, from a test through the exported StandIn_* functions, or from the environment
// for a front end run:
//   VAROKEY_D2XX_STANDIN_SCRIPT  comma-separated items: "FT_Name=status" makes that function
//                                return the status; "noack" keeps the boot loader silent;
//                                "writenothing" makes FT_Write report 0 bytes written
//   VAROKEY_D2XX_STANDIN_LOG     file that receives the record of calls (FT_Read calls that
//                                found nothing are left out), written at every FT_Close
//
// Built in two variants. The default one declares DWORD and ULONG as 32-bit, as current
// releases of FTDI's library do on Linux. STANDIN_WIDE declares them as unsigned long, as
// older releases did, and sets garbage in the upper half of every status it returns, which
// a caller must ignore. STANDIN_WITHOUT_PURGE leaves FT_Purge out.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <sstream>
#include <string>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

#ifdef STANDIN_WIDE
using Status = unsigned long;
using Dword = unsigned long;
using Ulong = unsigned long;
using Long = long;
constexpr Status StatusGarbage = 0xA5A5A5A5ul << 32;
#else
using Status = unsigned int;
using Dword = unsigned int;
using Ulong = unsigned int;
using Long = int;
constexpr Status StatusGarbage = 0;
#endif

constexpr Status Ok = 0;
constexpr Status InvalidHandle = 1;

struct Device {
    int number = 0;
};

struct State {
    Device device;
    bool open = false;
    unsigned char latency = 16;
    int comPort = -1;
    std::map<std::string, Status> failures;
    bool acknowledge = true;
    bool writeNothing = false;
    std::deque<unsigned char> received;
    // Like a real line, the boot loader's answer can be read only once its frame has left
    // the wire at 115200 baud (86.8 us a byte): the updater drops bytes that come sooner.
    // A frame of three bytes or fewer leaves in less than the updater's millisecond tick,
    // so its answer is there at once.
    std::size_t bytesSinceFrameEnd = 0;
    std::deque<std::chrono::steady_clock::time_point> answersDue;
    std::ostringstream calls;
    std::string callText;
};

void loadScript(State* s)
{
    const char* script = std::getenv("VAROKEY_D2XX_STANDIN_SCRIPT");
    if (!script)
        return;
    std::stringstream items(script);
    std::string item;
    while (std::getline(items, item, ',')) {
        const auto equals = item.find('=');
        if (item == "noack")
            s->acknowledge = false;
        else if (item == "writenothing")
            s->writeNothing = true;
        else if (equals != std::string::npos)
            s->failures[item.substr(0, equals)] =
                static_cast<Status>(std::strtoul(item.c_str() + equals + 1, nullptr, 0));
    }
}

State& state()
{
    static State s;
    static const bool scripted = (loadScript(&s), true);
    (void)scripted;
    return s;
}

void record(const std::string& line)
{
    state().calls << line << '\n';
}

Status result(const char* function)
{
    const auto failure = state().failures.find(function);
    return (failure == state().failures.end() ? Ok : failure->second) | StatusGarbage;
}

// Every call but FT_Open must carry the handle FT_Open gave out.
bool valid(void* handle, const char* function)
{
    if (handle == &state().device && state().open)
        return true;
    record(std::string(function) + " <invalid handle>");
    return false;
}

void flushLog()
{
    const char* path = std::getenv("VAROKEY_D2XX_STANDIN_LOG");
    if (!path)
        return;
    if (FILE* file = std::fopen(path, "a")) {
        const std::string text = state().calls.str();
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    state().calls.str("");
}

}  // namespace

EXPORT Status FT_Open(int deviceNumber, void** handle)
{
    record("FT_Open " + std::to_string(deviceNumber));
    const Status status = result("FT_Open");
    if ((status & 0xFFFFFFFFu) == Ok) {
        state().device.number = deviceNumber;
        state().open = true;
        *handle = &state().device;
    }
    return status;
}

EXPORT Status FT_Close(void* handle)
{
    if (!valid(handle, "FT_Close"))
        return InvalidHandle | StatusGarbage;
    record("FT_Close");
    state().open = false;
    flushLog();
    return result("FT_Close");
}

EXPORT Status FT_Read(void* handle, void* buffer, Dword bytesToRead, Dword* bytesReturned)
{
    if (!valid(handle, "FT_Read"))
        return InvalidHandle | StatusGarbage;
    *bytesReturned = 0;
    const Status status = result("FT_Read");
    if ((status & 0xFFFFFFFFu) != Ok) {
        record("FT_Read " + std::to_string(bytesToRead) + " failed");
        return status;
    }
    while (!state().answersDue.empty()
           && std::chrono::steady_clock::now() >= state().answersDue.front()) {
        state().answersDue.pop_front();
        state().received.insert(state().received.end(), {0x00, 0x06, 0x01});
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    Dword count = 0;
    while (count < bytesToRead && !state().received.empty()) {
        bytes[count++] = state().received.front();
        state().received.pop_front();
    }
    *bytesReturned = count;
    if (count > 0 || !std::getenv("VAROKEY_D2XX_STANDIN_LOG"))
        record("FT_Read " + std::to_string(bytesToRead) + " -> " + std::to_string(count));
    return status;
}

EXPORT Status FT_Write(void* handle, void* buffer, Dword bytesToWrite, Dword* bytesWritten)
{
    if (!valid(handle, "FT_Write"))
        return InvalidHandle | StatusGarbage;
    *bytesWritten = 0;
    const auto* bytes = static_cast<const unsigned char*>(buffer);
    char first[8];
    std::snprintf(first, sizeof first, "%02X", bytesToWrite ? bytes[0] : 0);
    record("FT_Write " + std::to_string(bytesToWrite) + " " + first);
    const Status status = result("FT_Write");
    if ((status & 0xFFFFFFFFu) != Ok || state().writeNothing)
        return status;
    for (Dword i = 0; i < bytesToWrite; ++i) {
        ++state().bytesSinceFrameEnd;
        if (bytes[i] != 0x01)
            continue;
        const std::size_t wireBytes = state().bytesSinceFrameEnd > 3 ? state().bytesSinceFrameEnd : 0;
        if (state().acknowledge)
            state().answersDue.push_back(std::chrono::steady_clock::now()
                                         + std::chrono::microseconds(wireBytes * 87));
        state().bytesSinceFrameEnd = 0;
    }
    *bytesWritten = bytesToWrite;
    return status;
}

EXPORT Status FT_ResetDevice(void* handle)
{
    if (!valid(handle, "FT_ResetDevice"))
        return InvalidHandle | StatusGarbage;
    record("FT_ResetDevice");
    return result("FT_ResetDevice");
}

EXPORT Status FT_SetBaudRate(void* handle, Ulong baudRate)
{
    if (!valid(handle, "FT_SetBaudRate"))
        return InvalidHandle | StatusGarbage;
    record("FT_SetBaudRate " + std::to_string(baudRate));
    return result("FT_SetBaudRate");
}

EXPORT Status FT_SetDataCharacteristics(void* handle, unsigned char wordLength,
                                        unsigned char stopBits, unsigned char parity)
{
    if (!valid(handle, "FT_SetDataCharacteristics"))
        return InvalidHandle | StatusGarbage;
    record("FT_SetDataCharacteristics " + std::to_string(wordLength) + " "
           + std::to_string(stopBits) + " " + std::to_string(parity));
    return result("FT_SetDataCharacteristics");
}

EXPORT Status FT_SetFlowControl(void* handle, unsigned short flowControl, unsigned char xon,
                                unsigned char xoff)
{
    if (!valid(handle, "FT_SetFlowControl"))
        return InvalidHandle | StatusGarbage;
    record("FT_SetFlowControl " + std::to_string(flowControl) + " " + std::to_string(xon) + " "
           + std::to_string(xoff));
    return result("FT_SetFlowControl");
}

#ifndef STANDIN_WITHOUT_PURGE
EXPORT Status FT_Purge(void* handle, Ulong mask)
{
    if (!valid(handle, "FT_Purge"))
        return InvalidHandle | StatusGarbage;
    record("FT_Purge " + std::to_string(mask));
    if (mask & 1) {
        state().received.clear();
        state().answersDue.clear();
    }
    return result("FT_Purge");
}
#endif

EXPORT Status FT_SetTimeouts(void* handle, Ulong readTimeout, Ulong writeTimeout)
{
    if (!valid(handle, "FT_SetTimeouts"))
        return InvalidHandle | StatusGarbage;
    record("FT_SetTimeouts " + std::to_string(readTimeout) + " " + std::to_string(writeTimeout));
    return result("FT_SetTimeouts");
}

EXPORT Status FT_OpenEx(void* argument, Dword flags, void** handle)
{
    record("FT_OpenEx " + std::string(static_cast<const char*>(argument)) + " "
           + std::to_string(flags));
    if (flags != 1 || std::strcmp(static_cast<const char*>(argument), "STANDIN1") != 0)
        return 2 | StatusGarbage;  // FT_DEVICE_NOT_FOUND
    const Status status = result("FT_OpenEx");
    if ((status & 0xFFFFFFFFu) == Ok) {
        state().open = true;
        *handle = &state().device;
    }
    return status;
}

EXPORT Status FT_SetLatencyTimer(void* handle, unsigned char milliseconds)
{
    if (!valid(handle, "FT_SetLatencyTimer"))
        return InvalidHandle | StatusGarbage;
    record("FT_SetLatencyTimer " + std::to_string(milliseconds));
    const Status status = result("FT_SetLatencyTimer");
    if ((status & 0xFFFFFFFFu) == Ok)
        state().latency = milliseconds;
    return status;
}

EXPORT Status FT_GetLatencyTimer(void* handle, unsigned char* milliseconds)
{
    if (!valid(handle, "FT_GetLatencyTimer"))
        return InvalidHandle | StatusGarbage;
    *milliseconds = state().latency;
    return result("FT_GetLatencyTimer");
}

EXPORT Status FT_SetChars(void* handle, unsigned char eventChar, unsigned char eventEnabled,
                          unsigned char errorChar, unsigned char errorEnabled)
{
    if (!valid(handle, "FT_SetChars"))
        return InvalidHandle | StatusGarbage;
    record("FT_SetChars " + std::to_string(eventChar) + " " + std::to_string(eventEnabled) + " "
           + std::to_string(errorChar) + " " + std::to_string(errorEnabled));
    return result("FT_SetChars");
}

EXPORT Status FT_GetComPortNumber(void* handle, Long* number)
{
    if (!valid(handle, "FT_GetComPortNumber"))
        return InvalidHandle | StatusGarbage;
    record("FT_GetComPortNumber");
    *number = state().comPort;
    return result("FT_GetComPortNumber");
}

EXPORT Status FT_CreateDeviceInfoList(Dword* devices)
{
    *devices = 1;
    return result("FT_CreateDeviceInfoList");
}

EXPORT Status FT_GetDeviceInfoDetail(Dword index, Dword* flags, Dword* type, Dword* id,
                                     Dword* location, void* serialNumber, void* description,
                                     void** handle)
{
    if (index != 0)
        return 2 | StatusGarbage;
    *flags = state().open ? 1 : 0;
    *type = 5;
    *id = 0x04036001;
    *location = 0x21;
    std::strcpy(static_cast<char*>(serialNumber), "STANDIN1");
    std::strcpy(static_cast<char*>(description), "FT232R USB UART");
    *handle = nullptr;
    return Ok;
}

// Test control.

EXPORT void StandIn_Reset()
{
    State& s = state();
    s.open = false;
    s.latency = 16;
    s.comPort = -1;
    s.failures.clear();
    s.acknowledge = true;
    s.writeNothing = false;
    s.received.clear();
    s.answersDue.clear();
    s.bytesSinceFrameEnd = 0;
    s.calls.str("");
}

EXPORT void StandIn_Fail(const char* function, unsigned int status)
{
    state().failures[function] = status;
}

EXPORT void StandIn_WriteNothing(int on)
{
    state().writeNothing = on != 0;
}

EXPORT void StandIn_Receive(const unsigned char* bytes, unsigned int count)
{
    state().received.insert(state().received.end(), bytes, bytes + count);
}

EXPORT void StandIn_ComPort(int number)
{
    state().comPort = number;
}

EXPORT const char* StandIn_Calls()
{
    state().callText = state().calls.str();
    return state().callText.c_str();
}
