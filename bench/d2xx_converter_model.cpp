// libftd2xx-model.so: FTDI's D2XX library as the d2xx backend loads it, over the converter
// model instead of a real converter. Our own declarations, with the 32-bit DWORD of current
// FTDI releases. One converter, serial number "MODEL001"; each FT_Open starts a fresh
// converter with the chip's factory settings in front of a boot loader in download mode.
//
// For the benchmark: ConverterModel_SetTransferCost sets the cost of one USB transfer for
// the converters opened afterwards, ConverterModel_SetOutDataAtCompletion when their OUT
// bytes reach the chip, ConverterModel_Counters gives the figures of the last
// converter opened (also after it was closed).

#include <cstdint>
#include <cstring>
#include <memory>

#include "ftdi_converter_model.h"

// C linkage keeps the names unmangled and the attribute exports them even in a build with hidden
// visibility, so that a lookup by plain name finds them.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Status = unsigned int;
using Dword = unsigned int;

// These are D2XX's own FT_STATUS numbers, hence the jump from 3 to 6; callers compare against them
// across the library boundary, so they cannot be renumbered.
constexpr Status Ok = 0;
constexpr Status InvalidHandle = 1;
constexpr Status DeviceNotFound = 2;
constexpr Status DeviceNotOpened = 3;
constexpr Status InvalidParameter = 6;
constexpr Dword OpenBySerialNumber = 1;
constexpr char SerialNumber[] = "MODEL001";
constexpr char Description[] = "FT232R USB UART";

using varokey::bench::ConverterCounters;
using varokey::bench::FtdiConverterModel;

// The one state behind all exported calls, changed without a lock. The cost and the OUT data mode
// outlive a session; FT_Open resets the read timeout.
struct Library {
    std::chrono::nanoseconds cost{1'000'000};
    FtdiConverterModel::OutData outData = FtdiConverterModel::OutData::eAtStart;
    std::unique_ptr<FtdiConverterModel> converter;
    bool open = false;
    std::chrono::milliseconds readTimeout{0};
    ConverterCounters last;
};

// Built on the first call, so the ConverterModel_ setters work before any FT_Open.
Library& library()
{
    static Library instance;
    return instance;
}

// Compares the handle without dereferencing it. After FT_Close the object still exists, so `open`
// is what makes its handle invalid.
FtdiConverterModel* converter(void* handle)
{
    Library& lib = library();
    if (!lib.open || handle != lib.converter.get())
        return nullptr;
    return lib.converter.get();
}

}  // namespace

EXPORT void ConverterModel_SetTransferCost(unsigned long long nanoseconds)
{
    library().cost = std::chrono::nanoseconds(nanoseconds);
}

EXPORT void ConverterModel_SetOutDataAtCompletion(int atCompletion)
{
    library().outData = atCompletion ? FtdiConverterModel::OutData::eAtCompletion
                                     : FtdiConverterModel::OutData::eAtStart;
}

EXPORT void ConverterModel_Counters(ConverterCounters* counters)
{
    // FT_Close leaves the converter allocated, so its own figures still answer here; before the
    // first FT_Open the zeroed ones do.
    Library& lib = library();
    *counters = lib.converter ? lib.converter->Counters() : lib.last;
}

EXPORT Status FT_Open(int deviceNumber, void** handle)
{
    Library& lib = library();
    if (deviceNumber != 0)
        return DeviceNotFound;
    if (lib.open)
        return DeviceNotOpened;  // another program has it
    // The new model is built before the assignment destroys the closed one, so their addresses
    // differ and the handle of the session just before fails the check in converter().
    lib.converter = std::make_unique<FtdiConverterModel>(
        lib.cost, FtdiConverterModel::Reader::eLibraryThread, lib.outData);
    lib.open = true;
    // A timeout from an earlier session does not carry over. With 0, HostRead's deadline has
    // passed on its first look, so FT_Read returns at once with what is there, possibly nothing.
    lib.readTimeout = std::chrono::milliseconds(0);
    *handle = lib.converter.get();
    return Ok;
}

EXPORT Status FT_OpenEx(void* argument, Dword flags, void** handle)
{
    if (flags != OpenBySerialNumber || !argument)
        return InvalidParameter;
    if (std::strcmp(static_cast<const char*>(argument), SerialNumber) != 0)
        return DeviceNotFound;
    return FT_Open(0, handle);
}

EXPORT Status FT_Close(void* handle)
{
    Library& lib = library();
    if (!converter(handle))
        return InvalidHandle;
    // The figures are taken while the session still counts as open; a second close then gets
    // InvalidHandle.
    lib.last = lib.converter->Counters();
    lib.open = false;
    return Ok;
}

EXPORT Status FT_Read(void* handle, void* buffer, Dword bytesToRead, Dword* bytesReturned)
{
    // Waits until all requested bytes are there or the timeout ends. A short or empty read is
    // still Ok, so the caller must look at `*bytesReturned`.
    FtdiConverterModel* chip = converter(handle);
    if (!chip)
        return InvalidHandle;
    *bytesReturned = static_cast<Dword>(
        chip->HostRead(static_cast<std::uint8_t*>(buffer), bytesToRead, library().readTimeout));
    return Ok;
}

EXPORT Status FT_Write(void* handle, void* buffer, Dword bytesToWrite, Dword* bytesWritten)
{
    FtdiConverterModel* chip = converter(handle);
    if (!chip)
        return InvalidHandle;
    // Returns only when the chip has taken everything, so the full count is reported. 200 bytes to
    // an idle chip wait until the 72nd has started on the line, which frees the last place among
    // 128.
    chip->Write(static_cast<const std::uint8_t*>(buffer), bytesToWrite);
    *bytesWritten = bytesToWrite;
    return Ok;
}

EXPORT Status FT_ResetDevice(void* handle)
{
    FtdiConverterModel* chip = converter(handle);
    if (!chip)
        return InvalidHandle;
    // Costs the time of a transfer and changes nothing else: waiting bytes, latency timer and
    // event character stay.
    chip->ControlTransfer();
    return Ok;
}

EXPORT Status FT_SetBaudRate(void* handle, Dword baudRate)
{
    FtdiConverterModel* chip = converter(handle);
    if (!chip)
        return InvalidHandle;
    if (baudRate != 115200)
        return InvalidParameter;  // the model's line runs at 115200 only
    chip->ControlTransfer();
    return Ok;
}

EXPORT Status FT_SetDataCharacteristics(void* handle, unsigned char, unsigned char,
                                        unsigned char)
{
    // The arguments are ignored, as in FT_SetFlowControl: the line stays as modelled and only the
    // transfer's time is spent.
    FtdiConverterModel* chip = converter(handle);
    if (!chip)
        return InvalidHandle;
    chip->ControlTransfer();
    return Ok;
}

EXPORT Status FT_SetFlowControl(void* handle, unsigned short, unsigned char, unsigned char)
{
    FtdiConverterModel* chip = converter(handle);
    if (!chip)
        return InvalidHandle;
    chip->ControlTransfer();
    return Ok;
}

EXPORT Status FT_Purge(void* handle, Dword mask)
{
    FtdiConverterModel* chip = converter(handle);
    if (!chip)
        return InvalidHandle;
    // Bit 0 drops received bytes, bit 1 unsent ones; a mask of 3 does both for one control
    // transfer.
    chip->Purge(mask & 1, mask & 2);
    return Ok;
}

EXPORT Status FT_SetTimeouts(void* handle, Dword readTimeout, Dword)
{
    if (!converter(handle))
        return InvalidHandle;
    // Kept on the library's side, so it costs no USB transfer. The write timeout is ignored:
    // FT_Write waits as long as the chip needs.
    library().readTimeout = std::chrono::milliseconds(readTimeout);
    return Ok;
}

EXPORT Status FT_SetLatencyTimer(void* handle, unsigned char milliseconds)
{
    FtdiConverterModel* chip = converter(handle);
    if (!chip)
        return InvalidHandle;
    if (milliseconds < 2)
        return InvalidParameter;  // FTDI's library takes 2 to 255 ms
    chip->SetLatencyTimer(milliseconds);
    return Ok;
}

EXPORT Status FT_GetLatencyTimer(void* handle, unsigned char* milliseconds)
{
    FtdiConverterModel* chip = converter(handle);
    if (!chip)
        return InvalidHandle;
    // Asking the chip costs a transfer too. A fresh converter reports 16 ms.
    chip->ControlTransfer();
    *milliseconds = chip->LatencyTimer();
    return Ok;
}

EXPORT Status FT_SetChars(void* handle, unsigned char eventChar, unsigned char eventEnabled,
                          unsigned char, unsigned char)
{
    FtdiConverterModel* chip = converter(handle);
    if (!chip)
        return InvalidHandle;
    chip->SetEventCharacter(eventChar, eventEnabled != 0);
    return Ok;
}

EXPORT Status FT_CreateDeviceInfoList(Dword* devices)
{
    *devices = 1;
    return Ok;
}

EXPORT Status FT_GetDeviceInfoDetail(Dword index, Dword* flags, Dword* type, Dword* id,
                                     Dword* location, void* serialNumber, void* description,
                                     void** handle)
{
    // No buffer lengths are passed: the caller needs room for 9 and 16 bytes, terminators
    // included. The id holds vendor 0x0403 in its upper half and product 0x6001 in its lower.
    if (index != 0)
        return DeviceNotFound;
    *flags = library().open ? 1 : 0;  // FT_FLAGS_OPENED
    *type = 5;                        // FT_DEVICE_232R
    *id = 0x04036001;
    *location = 0x11;
    std::strcpy(static_cast<char*>(serialNumber), SerialNumber);
    std::strcpy(static_cast<char*>(description), Description);
    *handle = library().open ? library().converter.get() : nullptr;
    return Ok;
}
