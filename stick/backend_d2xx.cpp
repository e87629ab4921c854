// The d2xx backend: FTDI's own libftd2xx.so, loaded by name at run time when the user has
// installed it. Nothing of FTDI's is needed to build it; the declarations below are ours.

#include <dlfcn.h>

#include <cstdint>
#include <string>

#include "serial_backends_internal.h"

namespace {

// The library's types as its Linux programmer's guide gives them. Older releases declared
// DWORD and ULONG as unsigned long (64 bits on x86-64), current ones as unsigned int, and
// the library says nothing about which one it was built with. So ULONG arguments are passed
// as unsigned long (a callee of either kind reads the value right), only the low 32 bits of
// a returned status count, and a returned count lands in a zeroed 64-bit word.
extern "C" {
using LibStatus = unsigned long;
using LibCount = unsigned long;
using LibOpen = LibStatus (*)(int deviceNumber, void** handle);
using LibHandleOnly = LibStatus (*)(void* handle);
using LibTransfer = LibStatus (*)(void* handle, void* buffer, LibCount bytes, LibCount* moved);
using LibSetValue = LibStatus (*)(void* handle, unsigned long value);
using LibSetData = LibStatus (*)(void* handle, unsigned char wordLength, unsigned char stopBits,
                                 unsigned char parity);
using LibSetFlow = LibStatus (*)(void* handle, unsigned short flowControl, unsigned char xon,
                                 unsigned char xoff);
using LibSetTimeouts = LibStatus (*)(void* handle, unsigned long readTimeout,
                                     unsigned long writeTimeout);
}

struct LibraryFunctions {
    LibOpen open = nullptr;
    LibHandleOnly close = nullptr;
    LibTransfer read = nullptr;
    LibTransfer write = nullptr;
    LibHandleOnly resetDevice = nullptr;
    LibSetValue setBaudRate = nullptr;
    LibSetData setDataCharacteristics = nullptr;
    LibSetFlow setFlowControl = nullptr;
    LibSetValue purge = nullptr;
    LibSetTimeouts setTimeouts = nullptr;
};

void* libraryHandle = nullptr;
LibraryFunctions lib;

FT_STATUS status(LibStatus value)
{
    return static_cast<FT_STATUS>(value & 0xFFFFFFFFul);
}

// A library built with a 32-bit DWORD fills only half of the 64-bit word: the low half on
// a little-endian machine, the high half on a big-endian one. Counts here never reach 2^32.
std::uint32_t count(LibCount value)
{
    const auto low = static_cast<std::uint32_t>(value & 0xFFFFFFFFul);
    return low != 0 ? low : static_cast<std::uint32_t>(value >> 32);
}

FT_STATUS ftOpen(int deviceNumber, FT_HANDLE* handle)
{
    return status(lib.open(deviceNumber, handle));
}

FT_STATUS ftClose(FT_HANDLE handle)
{
    return status(lib.close(handle));
}

FT_STATUS ftRead(FT_HANDLE handle, void* buffer, std::uint32_t bytesToRead,
                 std::uint32_t* bytesReturned)
{
    LibCount moved = 0;
    const FT_STATUS result = status(lib.read(handle, buffer, bytesToRead, &moved));
    if (bytesReturned)
        *bytesReturned = count(moved);
    return result;
}

FT_STATUS ftWrite(FT_HANDLE handle, void* buffer, std::uint32_t bytesToWrite,
                  std::uint32_t* bytesWritten)
{
    LibCount moved = 0;
    const FT_STATUS result = status(lib.write(handle, buffer, bytesToWrite, &moved));
    if (bytesWritten)
        *bytesWritten = count(moved);
    return result;
}

FT_STATUS ftResetDevice(FT_HANDLE handle)
{
    return status(lib.resetDevice(handle));
}

FT_STATUS ftSetBaudRate(FT_HANDLE handle, std::uint32_t baudRate)
{
    return status(lib.setBaudRate(handle, baudRate));
}

FT_STATUS ftSetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength,
                                   std::uint8_t stopBits, std::uint8_t parity)
{
    return status(lib.setDataCharacteristics(handle, wordLength, stopBits, parity));
}

FT_STATUS ftSetFlowControl(FT_HANDLE handle, std::uint16_t flowControl, std::uint8_t xon,
                           std::uint8_t xoff)
{
    return status(lib.setFlowControl(handle, flowControl, xon, xoff));
}

FT_STATUS ftPurge(FT_HANDLE handle, std::uint32_t mask)
{
    return status(lib.purge(handle, mask));
}

FT_STATUS ftSetTimeouts(FT_HANDLE handle, std::uint32_t readTimeoutMs,
                        std::uint32_t writeTimeoutMs)
{
    return status(lib.setTimeouts(handle, readTimeoutMs, writeTimeoutMs));
}

const D2xxTable table{ftOpen,        ftClose,
                      ftRead,        ftWrite,
                      ftResetDevice, ftSetBaudRate,
                      ftSetDataCharacteristics, ftSetFlowControl,
                      ftPurge,       ftSetTimeouts};

constexpr const char* DefaultLibraryName = "libftd2xx.so";

std::string loaderError()
{
    const char* reason = dlerror();
    return reason ? reason : "no reason given by the loader";
}

template <typename Function>
bool resolve(void* handle, const char* name, Function* function, std::string* missing,
             std::string* reason)
{
    dlerror();
    void* symbol = dlsym(handle, name);
    if (!symbol) {
        *missing = name;
        *reason = loaderError();
        return false;
    }
    *function = reinterpret_cast<Function>(symbol);
    return true;
}

}  // namespace

const D2xxTable* Prepare_D2xxBackend(const SerialBackendOptions& options, std::string* error)
{
    const std::string name = options.d2xxLibrary.empty() ? DefaultLibraryName
                                                         : options.d2xxLibrary;
    const std::string fix = "; install FTDI's D2XX driver or use --backend tty";

    dlerror();
    void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        if (error)
            *error = "FTDI's D2XX library " + name + " could not be loaded: " + loaderError() + fix;
        return nullptr;
    }

    // All ten or none: a library that lacks one is not used at all.
    LibraryFunctions found;
    std::string missing;
    std::string reason;
    const bool complete =
        resolve(handle, "FT_Open", &found.open, &missing, &reason)
        && resolve(handle, "FT_Close", &found.close, &missing, &reason)
        && resolve(handle, "FT_Read", &found.read, &missing, &reason)
        && resolve(handle, "FT_Write", &found.write, &missing, &reason)
        && resolve(handle, "FT_ResetDevice", &found.resetDevice, &missing, &reason)
        && resolve(handle, "FT_SetBaudRate", &found.setBaudRate, &missing, &reason)
        && resolve(handle, "FT_SetDataCharacteristics", &found.setDataCharacteristics, &missing,
                   &reason)
        && resolve(handle, "FT_SetFlowControl", &found.setFlowControl, &missing, &reason)
        && resolve(handle, "FT_Purge", &found.purge, &missing, &reason)
        && resolve(handle, "FT_SetTimeouts", &found.setTimeouts, &missing, &reason);
    if (!complete) {
        dlclose(handle);
        if (error)
            *error = "FTDI's D2XX library " + name + " lacks the function " + missing + " ("
                + reason + "), so it is too old or not FTDI's library" + fix;
        return nullptr;
    }

    // A library chosen earlier stays loaded until this one is complete; the table's
    // functions then switch over together.
    void* previous = libraryHandle;
    libraryHandle = handle;
    lib = found;
    if (previous)
        dlclose(previous);
    return &table;
}
