// The d2xx backend: FTDI's own library (libftd2xx.so on Linux, FTD2XX.DLL on Windows),
// loaded by name at run time when the user has installed it (serial/d2xx_library.h).
// Nothing of FTDI's is needed to build it; the declarations below are ours.
//
// Written bytes are gathered and leave as one USB transfer per frame (ftdi_write_gather.h).
// At open the converter's latency timer goes down to 2 ms (the least FTDI's library takes)
// and its event character is set to the frame end byte 0x01, so an answer of the boot
// loader comes to the computer as soon as its last byte is in. At close both go back to
// what the converter had before, so a later program finds it as it expects; the line
// settings stay as this program set them, as they do after any program that used the port.
// The converter is the one whose USB serial number the chosen converter has (and, where the
// library tells a converter's COM port, on the chosen COM port), else the chosen device of
// the library's numbering, device 0 when none was chosen.

#include "serial/backends/backend_d2xx.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "i18n/translate.h"
#include "report/diagnostics.h"
#include "serial/backend_table.h"
#include "serial/d2xx_library.h"
#include "serial/ftdi_messages.h"
#include "serial/ftdi_write_gather.h"
#include "serial/line_status.h"
#include "serial/port_claim.h"

namespace {

// The library's types as its Linux programmer's guide gives them. Older releases declared
// DWORD and ULONG as unsigned long (64 bits on x86-64), current ones as unsigned int, and
// the library says nothing about which one it was built with. So ULONG arguments are passed
// as unsigned long (a callee of either kind reads the value right), only the low 32 bits of
// a returned status count, and a returned count lands in a zeroed 64-bit word. On Windows
// unsigned long is DWORD's own 32 bits. Every function uses FTDI's calling convention.
extern "C" {
using LibStatus = unsigned long;
using LibCount = unsigned long;
using LibOpen = LibStatus(D2XX_CALL*)(int deviceNumber, void** handle);
using LibHandleOnly = LibStatus(D2XX_CALL*)(void* handle);
using LibTransfer = LibStatus(D2XX_CALL*)(void* handle, void* buffer, LibCount bytes,
                                          LibCount* moved);
using LibSetValue = LibStatus(D2XX_CALL*)(void* handle, unsigned long value);
using LibSetData = LibStatus(D2XX_CALL*)(void* handle, unsigned char wordLength,
                                         unsigned char stopBits, unsigned char parity);
using LibSetFlow = LibStatus(D2XX_CALL*)(void* handle, unsigned short flowControl,
                                         unsigned char xon, unsigned char xoff);
using LibSetTimeouts = LibStatus(D2XX_CALL*)(void* handle, unsigned long readTimeout,
                                             unsigned long writeTimeout);
using LibOpenEx = LibStatus(D2XX_CALL*)(void* argument, unsigned long flags, void** handle);
using LibSetLatency = LibStatus(D2XX_CALL*)(void* handle, unsigned char milliseconds);
using LibGetLatency = LibStatus(D2XX_CALL*)(void* handle, unsigned char* milliseconds);
using LibSetChars = LibStatus(D2XX_CALL*)(void* handle, unsigned char eventChar,
                                          unsigned char eventEnabled, unsigned char errorChar,
                                          unsigned char errorEnabled);
using LibCreateList = LibStatus(D2XX_CALL*)(LibCount* devices);
using LibDeviceDetail = LibStatus(D2XX_CALL*)(unsigned long index, LibCount* flags,
                                              LibCount* type, LibCount* id, LibCount* location,
                                              void* serialNumber, void* description,
                                              void** handle);
// Windows only: the COM number of the converter's COM port, -1 when it has none.
using LibGetComPort = LibStatus(D2XX_CALL*)(void* handle, long* comPortNumber);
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
    // Not needed to run an update; a library without them is used without them.
    LibOpenEx openEx = nullptr;
    LibSetLatency setLatencyTimer = nullptr;
    LibGetLatency getLatencyTimer = nullptr;
    LibSetChars setChars = nullptr;
    LibCreateList createDeviceInfoList = nullptr;
    LibDeviceDetail getDeviceInfoDetail = nullptr;
    LibGetComPort getComPortNumber = nullptr;
};

void* libraryHandle = nullptr;
LibraryFunctions lib;
std::string libraryName;

constexpr unsigned long OpenBySerialNumber = 1;  // FT_OPEN_BY_SERIAL_NUMBER
// FTDI's library takes 2 to 255 ms; the factory setting is 16 ms.
constexpr unsigned char LatencyTimerMs = 2;
// Every answer of the boot loader ends with it.
constexpr unsigned char FrameEnd = 0x01;

// What the backend keeps for the converter it has open.
struct D2xxConverter {
    void* handle = nullptr;
    std::string name;  // for messages: "FTDI converter A10KZ3BD (FTD2XX.DLL)"
    PortClaim claim = nullptr;  // its COM port's, while this program has it open
    std::optional<unsigned char> latencyBefore;  // as the converter had it at open
    bool latencySet = false;
    bool eventCharSet = false;
    FtdiWriteGather gather;
};

std::vector<D2xxConverter>& openConverters()
{
    static std::vector<D2xxConverter> converters;
    return converters;
}

D2xxConverter* converterOf(void* handle)
{
    auto& converters = openConverters();
    const auto it = std::find_if(converters.begin(), converters.end(),
                                 [handle](const D2xxConverter& c) { return c.handle == handle; });
    return it == converters.end() ? nullptr : &*it;
}

FT_STATUS status(LibStatus value)
{
    return static_cast<FT_STATUS>(value & 0xFFFFFFFFul);
}

// A library built with a 32-bit DWORD fills only half of the 64-bit word: the low half on
// a little-endian machine, the high half on a big-endian one. Counts here never reach 2^32.
std::uint32_t count(LibCount value)
{
    const auto wide = static_cast<std::uint64_t>(value);
    const auto low = static_cast<std::uint32_t>(wide & 0xFFFFFFFFu);
    return low != 0 ? low : static_cast<std::uint32_t>(wide >> 32);
}

// "FTDI converter 0 (FTD2XX.DLL)", or with its USB serial number.
std::string converterName(const std::string& serialOrNumber)
{
    return FtdiMessage(Tr("FTDI converter %1 (%2)"), {serialOrNumber, libraryName});
}

std::string nameOf(void* handle)
{
    const D2xxConverter* converter = converterOf(handle);
    return converter ? converter->name : converterName("?");
}

const char* statusName(FT_STATUS status)
{
    switch (status) {
    case FT_INVALID_HANDLE:
        return "FT_INVALID_HANDLE";
    case FT_DEVICE_NOT_FOUND:
        return "FT_DEVICE_NOT_FOUND";
    case FT_DEVICE_NOT_OPENED:
        return "FT_DEVICE_NOT_OPENED";
    case FT_IO_ERROR:
        return "FT_IO_ERROR";
    case FT_INVALID_PARAMETER:
        return "FT_INVALID_PARAMETER";
    default:
        return Tr("an error");
    }
}

// "FT_OpenEx: FT_DEVICE_NOT_FOUND (2)": the call and the library's status.
std::string statusText(const char* function, FT_STATUS value)
{
    return std::string(function) + ": " + statusName(value) + " (" + std::to_string(value) + ")";
}

// FTDI's library answers these when the converter went away under an open handle.
bool deviceGone(FT_STATUS status)
{
    return status == FT_IO_ERROR || status == FT_DEVICE_NOT_FOUND;
}

void reportLost(void* handle, const char* function, FT_STATUS status)
{
    Report_LineLost(FtdiLineLost_Message(nameOf(handle), statusText(function, status)));
}

UsbSend sender(void* handle)
{
    return [handle](const std::uint8_t* bytes, std::size_t size) {
        UsbTransferOutcome outcome;
        LibCount moved = 0;
        const FT_STATUS result =
            status(lib.write(handle, const_cast<std::uint8_t*>(bytes), size, &moved));
        if (result == FT_OK) {
            outcome.taken = count(moved);
        } else if (deviceGone(result)) {
            outcome.deviceGone = true;
            reportLost(handle, "FT_Write", result);
        }
        return outcome;
    };
}

// Sends what is gathered before any other call on the converter, so that calls reach it
// in the order the channel made them.
FT_STATUS flush(FT_HANDLE handle)
{
    D2xxConverter* converter = converterOf(handle);
    return converter ? converter->gather.Flush(sender(handle)) : FT_OK;
}

// Sets what makes answers come at once. Not fatal when refused: answers then wait for the
// timer the converter has, and the update runs slower.
void tuneForAnswers(D2xxConverter* converter)
{
    if (lib.getLatencyTimer) {
        unsigned char latency = 0;
        if (status(lib.getLatencyTimer(converter->handle, &latency)) == FT_OK)
            converter->latencyBefore = latency;
    }
    converter->latencySet = lib.setLatencyTimer
                            && status(lib.setLatencyTimer(converter->handle, LatencyTimerMs))
                                   == FT_OK;
    if (!converter->latencySet)
        Report_Diagnostic(FtdiMessage(Tr("d2xx backend: could not lower the latency timer of the "
                                      "%1; the update runs slower."),
                                      {converter->name}));
    converter->eventCharSet =
        lib.setChars && status(lib.setChars(converter->handle, FrameEnd, 1, 0, 0)) == FT_OK;
    if (!converter->eventCharSet)
        Report_Diagnostic(FtdiMessage(Tr("d2xx backend: could not set the event character of the "
                                      "%1; the update runs slower."),
                                      {converter->name}));
}

void restoreConverter(const D2xxConverter& converter)
{
    if (converter.eventCharSet)
        (void)lib.setChars(converter.handle, 0, 0, 0, 0);
    // A timer that could not be read goes back to the factory's 16 ms.
    if (converter.latencySet)
        (void)lib.setLatencyTimer(converter.handle, converter.latencyBefore.value_or(16));
}

// Takes a handle the library opened: the converter is set up for the update's answers.
void adopt(void* handle, const std::string& name, PortClaim claim = nullptr)
{
    openConverters().push_back(D2xxConverter{handle, name, claim, {}, false, false, {}});
    tuneForAnswers(&openConverters().back());
}

// Device `deviceNumber` of the library's numbering.
FT_STATUS ftOpen(int deviceNumber, FT_HANDLE* handle)
{
    const FT_STATUS result = status(lib.open(deviceNumber, handle));
    if (result == FT_OK)
        adopt(*handle, converterName(std::to_string(deviceNumber)));
    return result;
}

// The COM number in "COM5" or "\\.\COM5", or 0 when `port` is no COM name.
long comNumberOf(const std::string& port)
{
    const std::string name = port.starts_with("\\\\.\\") ? port.substr(4) : port;
    if (name.size() < 4 || !std::all_of(name.begin() + 3, name.end(), [](unsigned char c) {
            return std::isdigit(c) != 0;
        }))
        return 0;
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(name[i])) != "COM"[i])
            return 0;
    }
    return std::strtol(name.c_str() + 3, nullptr, 10);
}

// A converter the library opened by its serial number is the chosen one if the library
// puts it on the chosen COM port, or cannot tell; the reason when not.
std::string otherComPort(void* handle, const ConverterInfo& converter)
{
    const long wanted = comNumberOf(converter.port);
    if (wanted <= 0 || !lib.getComPortNumber)
        return {};
    long number = 0;
    const FT_STATUS result = status(lib.getComPortNumber(handle, &number));
    // A 32-bit LONG in a wider word: its low half, with its sign.
    const auto comPort = static_cast<std::int32_t>(static_cast<std::uint32_t>(number & 0xFFFFFFFFl));
    if (result != FT_OK)
        return FtdiMessage(Tr("%1 does not tell the COM port of the converter with the USB "
                              "serial number %2 (%3)"),
                           {libraryName, converter.serial, statusText("FT_GetComPortNumber", result)});
    if (comPort != wanted)
        return FtdiMessage(Tr("%1 has the converter with the USB serial number %2 on %3, not %4"),
                           {libraryName, converter.serial,
                            comPort < 0 ? Tr("no COM port") : "COM" + std::to_string(comPort),
                            converter.port});
    return {};
}

// The chosen converter: by its USB serial number where it has one (on its COM port where
// the library can tell), else the device of the library's own listing, or device 0 when no
// converter was chosen. Any converter the library cannot open so is not this way's: another
// way may reach it.
FT_STATUS ftOpenConverter(const ConverterInfo& converter, FT_HANDLE* handle, std::string* notMine)
{
    if (!handle)
        return FT_INVALID_PARAMETER;
    *handle = nullptr;
    const auto notThisWay = [notMine](const std::string& why) {
        *notMine = why;
        return FT_DEVICE_NOT_FOUND;
    };
    // Only the library's own listing numbers its devices.
    const bool listedHere = converter.backend == "d2xx";
    if (!converter.serial.empty() && lib.openEx) {
        // The converter's COM port is this program's while it writes the stick, whichever
        // way it took: another program holding it is a failure, not another way's turn.
        PortClaim claim = nullptr;
        std::string held;
        if (!Claim_Port(converter.port, &claim, &held)) {
            Report_Diagnostic(held);
            return FT_DEVICE_NOT_OPENED;
        }
        const FT_STATUS result = status(lib.openEx(const_cast<char*>(converter.serial.c_str()),
                                                   OpenBySerialNumber, handle));
        std::string other;
        if (result == FT_OK)
            other = otherComPort(*handle, converter);
        if (result != FT_OK || !other.empty()) {
            if (result == FT_OK)
                (void)lib.close(*handle);
            *handle = nullptr;
            Release_PortClaim(claim);
            return notThisWay(!other.empty()
                                  ? other
                                  : FtdiMessage(Tr("%1 could not open the FTDI converter with the "
                                                   "serial number %2 (%3). --list shows the "
                                                   "converters and their serial numbers."),
                                                {libraryName, converter.serial,
                                                 statusText("FT_OpenEx", result)}));
        }
        adopt(*handle, converterName(converter.serial), claim);
        return FT_OK;
    }
    if (!listedHere && !converter.serial.empty())
        return notThisWay(FtdiMessage(Tr("%1 lacks FT_OpenEx, so it cannot open a converter by "
                                         "its USB serial number; install a current D2XX "
                                         "driver."),
                                      {libraryName}));
    if (!listedHere && !converter.port.empty())
        return notThisWay(FtdiMessage(Tr("the USB serial number of %1 is not known, and %2 "
                                         "finds a converter by it"),
                                      {converter.port, libraryName}));
    const int number = listedHere ? std::atoi(converter.port.c_str()) : 0;
    const FT_STATUS result = status(lib.open(number, handle));
    if (result != FT_OK)
        return notThisWay(FtdiMessage(Tr("%1 could not open FTDI converter %2 (%3)."),
                                      {libraryName, std::to_string(number),
                                       statusText("FT_Open", result)}));
    adopt(*handle, converterName(std::to_string(number)));
    return FT_OK;
}

FT_STATUS ftClose(FT_HANDLE handle)
{
    D2xxConverter* converter = converterOf(handle);
    if (converter) {
        // What the channel wrote last still goes out before the converter is let go.
        if (converter->gather.Flush(sender(handle)) == FT_OK)
            restoreConverter(*converter);
        const PortClaim claim = converter->claim;
        auto& converters = openConverters();
        converters.erase(converters.begin() + (converter - converters.data()));
        const FT_STATUS closed = status(lib.close(handle));
        Release_PortClaim(claim);
        return closed;
    }
    return status(lib.close(handle));
}

FT_STATUS ftRead(FT_HANDLE handle, void* buffer, std::uint32_t bytesToRead,
                 std::uint32_t* bytesReturned)
{
    if (bytesReturned)
        *bytesReturned = 0;
    // The frame written so far goes out now, before its answer is awaited.
    if (flush(handle) != FT_OK)
        return FT_IO_ERROR;
    LibCount moved = 0;
    const FT_STATUS result = status(lib.read(handle, buffer, bytesToRead, &moved));
    if (bytesReturned)
        *bytesReturned = count(moved);
    if (deviceGone(result) && converterOf(handle)) {
        reportLost(handle, "FT_Read", result);
        return FT_IO_ERROR;
    }
    return result;
}

FT_STATUS ftWrite(FT_HANDLE handle, void* buffer, std::uint32_t bytesToWrite,
                  std::uint32_t* bytesWritten)
{
    D2xxConverter* converter = converterOf(handle);
    if (!converter) {
        // Not opened here: the library answers for its own handles.
        LibCount moved = 0;
        const FT_STATUS result = status(lib.write(handle, buffer, bytesToWrite, &moved));
        if (bytesWritten)
            *bytesWritten = count(moved);
        return result;
    }
    std::uint32_t written = 0;
    const FT_STATUS result =
        converter->gather.Write(buffer, bytesToWrite, &written, sender(handle));
    if (bytesWritten)
        *bytesWritten = written;
    return result;
}

// The configuration calls below come only at open, before anything is gathered; each that
// reaches the converter still sends what is gathered first, so that no setting overtakes
// bytes written before it (the time-outs are the computer's own and need no flush).

FT_STATUS ftResetDevice(FT_HANDLE handle)
{
    if (flush(handle) != FT_OK)
        return FT_IO_ERROR;
    const FT_STATUS result = status(lib.resetDevice(handle));
    // Put the short latency and the event character back in case the reset restored the
    // chip's defaults.
    if (D2xxConverter* converter = converterOf(handle); converter && result == FT_OK) {
        if (converter->latencySet)
            (void)lib.setLatencyTimer(handle, LatencyTimerMs);
        if (converter->eventCharSet)
            (void)lib.setChars(handle, FrameEnd, 1, 0, 0);
    }
    return result;
}

FT_STATUS ftSetBaudRate(FT_HANDLE handle, std::uint32_t baudRate)
{
    if (flush(handle) != FT_OK)
        return FT_IO_ERROR;
    return status(lib.setBaudRate(handle, baudRate));
}

FT_STATUS ftSetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength,
                                   std::uint8_t stopBits, std::uint8_t parity)
{
    if (flush(handle) != FT_OK)
        return FT_IO_ERROR;
    return status(lib.setDataCharacteristics(handle, wordLength, stopBits, parity));
}

FT_STATUS ftSetFlowControl(FT_HANDLE handle, std::uint16_t flowControl, std::uint8_t xon,
                           std::uint8_t xoff)
{
    if (flush(handle) != FT_OK)
        return FT_IO_ERROR;
    return status(lib.setFlowControl(handle, flowControl, xon, xoff));
}

FT_STATUS ftPurge(FT_HANDLE handle, std::uint32_t mask)
{
    // Gathered bytes are the unsent part of the transmit queue: a purge of that queue drops
    // them with it; a purge of the receive queue alone lets them go first.
    if (mask & FT_PURGE_TX) {
        if (D2xxConverter* converter = converterOf(handle))
            converter->gather.Drop();
    } else if (flush(handle) != FT_OK) {
        return FT_IO_ERROR;
    }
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

// The backend to use instead when FTDI's library is missing: the build's default one.
const char* defaultBackend()
{
    return SerialBackend_Rows().front()->name;
}

template <typename Function>
bool resolve(void* library, const char* name, Function* function, std::string* missing,
             std::string* reason)
{
    void* symbol = D2xxLibrary_Function(library, name, reason);
    if (!symbol) {
        *missing = name;
        return false;
    }
    *function = reinterpret_cast<Function>(symbol);
    return true;
}

template <typename Function>
void resolveOptional(void* library, const char* name, Function* function)
{
    *function = reinterpret_cast<Function>(D2xxLibrary_Function(library, name, nullptr));
}

// Loads the library and finds its functions: all ten the channel needs, or the library is
// not used at all; the others where it has them. Returns the loader's handle, or nullptr
// with the reason in `error`.
void* loadLibrary(const std::string& name, LibraryFunctions* found, std::string* error)
{
    std::string reason;
    void* handle = D2xxLibrary_Open(name, &reason);
    if (!handle) {
        if (error)
            *error = FtdiMessage(Tr("FTDI's D2XX library %1 could not be loaded: %2; install "
                                    "FTDI's D2XX driver or use --backend %3"),
                                 {name, reason, defaultBackend()});
        return nullptr;
    }

    std::string missing;
    const bool complete =
        resolve(handle, "FT_Open", &found->open, &missing, &reason)
        && resolve(handle, "FT_Close", &found->close, &missing, &reason)
        && resolve(handle, "FT_Read", &found->read, &missing, &reason)
        && resolve(handle, "FT_Write", &found->write, &missing, &reason)
        && resolve(handle, "FT_ResetDevice", &found->resetDevice, &missing, &reason)
        && resolve(handle, "FT_SetBaudRate", &found->setBaudRate, &missing, &reason)
        && resolve(handle, "FT_SetDataCharacteristics", &found->setDataCharacteristics, &missing,
                   &reason)
        && resolve(handle, "FT_SetFlowControl", &found->setFlowControl, &missing, &reason)
        && resolve(handle, "FT_Purge", &found->purge, &missing, &reason)
        && resolve(handle, "FT_SetTimeouts", &found->setTimeouts, &missing, &reason);
    if (!complete) {
        D2xxLibrary_Close(handle);
        if (error)
            *error = FtdiMessage(Tr("FTDI's D2XX library %1 lacks the function %2 (%3), so it "
                                    "is too old or not FTDI's library; install FTDI's D2XX "
                                    "driver or use --backend %4"),
                                 {name, missing, reason, defaultBackend()});
        return nullptr;
    }
    resolveOptional(handle, "FT_OpenEx", &found->openEx);
    resolveOptional(handle, "FT_SetLatencyTimer", &found->setLatencyTimer);
    resolveOptional(handle, "FT_GetLatencyTimer", &found->getLatencyTimer);
    resolveOptional(handle, "FT_SetChars", &found->setChars);
    resolveOptional(handle, "FT_CreateDeviceInfoList", &found->createDeviceInfoList);
    resolveOptional(handle, "FT_GetDeviceInfoDetail", &found->getDeviceInfoDetail);
    resolveOptional(handle, "FT_GetComPortNumber", &found->getComPortNumber);
    return handle;
}

std::string libraryNameOf(const SerialBackendOptions& options)
{
    return options.d2xxLibrary.empty() ? D2xxLibrary_DefaultName : options.d2xxLibrary;
}

}  // namespace

BoundTable Prepare_D2xxBackend(const SerialBackendOptions& options, const ConverterInfo& converter,
                               std::string* error)
{
    const std::string name = libraryNameOf(options);
    LibraryFunctions found;
    void* handle = loadLibrary(name, &found, error);
    if (!handle)
        return {};

    // A library chosen earlier stays loaded until this one is complete; the table's
    // functions then switch over together.
    void* previous = libraryHandle;
    libraryHandle = handle;
    lib = found;
    libraryName = name;
    if (previous)
        D2xxLibrary_Close(previous);
    return {&table, ftOpenConverter, converter};
}

std::vector<ConverterInfo> List_D2xxConverters(const SerialBackendOptions& options,
                                               std::string* error)
{
    if (error)
        error->clear();
    std::vector<ConverterInfo> converters;
    const std::string name = libraryNameOf(options);
    LibraryFunctions found;
    void* handle = loadLibrary(name, &found, error);
    if (!handle)
        return converters;
    if (!found.createDeviceInfoList || !found.getDeviceInfoDetail) {
        if (error)
            *error = FtdiMessage(Tr("FTDI's D2XX library %1 lacks FT_CreateDeviceInfoList or "
                                 "FT_GetDeviceInfoDetail, so it cannot list the converters; "
                                 "install a current D2XX driver."),
                                 {name});
        D2xxLibrary_Close(handle);
        return converters;
    }
    LibCount devices = 0;
    const FT_STATUS listed = status(found.createDeviceInfoList(&devices));
    if (listed != FT_OK) {
        if (error)
            *error = FtdiMessage(Tr("FTDI's D2XX library %1 cannot list the converters "
                                 "(FT_CreateDeviceInfoList: %2)."),
                                 {name, std::to_string(listed)});
        D2xxLibrary_Close(handle);
        return converters;
    }
    for (std::uint32_t index = 0; index < count(devices); ++index) {
        LibCount flags = 0;
        LibCount type = 0;
        LibCount id = 0;
        LibCount location = 0;
        char serial[64] = "";        // the library writes up to 16 bytes
        char description[128] = "";  // and up to 64 here
        void* deviceHandle = nullptr;
        if (status(found.getDeviceInfoDetail(index, &flags, &type, &id, &location, serial,
                                             description, &deviceHandle))
            != FT_OK)
            continue;
        ConverterInfo info;
        info.backend = "d2xx";
        info.port = std::to_string(index);
        info.product = description;
        info.serial = serial;
        converters.push_back(info);
    }
    D2xxLibrary_Close(handle);
    return converters;
}

extern const SerialBackendRow D2xxBackendRow{
    .name = "d2xx",
    .help = D2xxLibrary_BackendHelp,
    .opensListedPort = false,
    .triedFirst = nullptr,
    .prepare = Prepare_D2xxBackend,
    .list = List_D2xxConverters,
};
