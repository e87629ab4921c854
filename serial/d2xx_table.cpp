#include "serial/d2xx_table.h"

namespace {

// Until a backend is chosen, the channel finds no device rather than crashing.
FT_STATUS noOpen(int, FT_HANDLE*) { return FT_DEVICE_NOT_FOUND; }
FT_STATUS noHandle(FT_HANDLE) { return FT_INVALID_HANDLE; }
FT_STATUS noIo(FT_HANDLE, void*, std::uint32_t, std::uint32_t* moved)
{
    if (moved)
        *moved = 0;
    return FT_INVALID_HANDLE;
}
FT_STATUS noValue(FT_HANDLE, std::uint32_t) { return FT_INVALID_HANDLE; }
FT_STATUS noData(FT_HANDLE, std::uint8_t, std::uint8_t, std::uint8_t) { return FT_INVALID_HANDLE; }
FT_STATUS noFlow(FT_HANDLE, std::uint16_t, std::uint8_t, std::uint8_t) { return FT_INVALID_HANDLE; }
FT_STATUS noTimeouts(FT_HANDLE, std::uint32_t, std::uint32_t) { return FT_INVALID_HANDLE; }

const D2xxTable noDevice{noOpen, noHandle, noIo, noIo, noHandle, noValue,
                         noData, noFlow, noValue, noTimeouts};

}  // namespace

const D2xxTable& NoDevice_D2xxTable()
{
    return noDevice;
}
