// The D2XX table over libftdi1: the converter is driven over USB directly, without the
// kernel's ftdi_sio driver (libftdi detaches it while the device is open and lets it come
// back on close, so /dev/ttyUSBn reappears afterwards).
//
// Device numbers follow libftdi's enumeration of the usual FTDI converters (vendor 0403,
// products 6001 FT232R, 6010 FT2232, 6011 FT4232H, 6014 FT232H, 6015 FT-X), which is the
// order libusb lists the bus in: device 0 is the first of them, unless the options name a
// converter by its USB serial number. On multi-channel chips the first channel (A) is used.
//
// Written bytes are gathered and leave as one USB transfer per frame (ftdi_write_gather.h).
// Reads are the backend's own bulk transfers rather than libftdi's ftdi_read_data: when
// libusb's transfer times out just as the converter's packet comes in, libusb still hands
// over its bytes with the time-out, and ftdi_read_data (libftdi 1.5) returns the time-out
// and drops them: a lost answer, and a resend 3 s later. Here every byte a transfer
// brought is kept, whatever its outcome.
// At open the converter's latency timer goes down to 1 ms and its event character is set
// to the frame end byte 0x01, so an answer of the boot loader comes to the computer as soon
// as its last byte is in. At close both go back to what the converter had before the open,
// so the kernel's driver, which takes the converter back, and a later program find the
// converter as they expect; the line settings stay as this program set them, as they do
// after any program that used the port.

#include "serial/backends/backend_libftdi.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "i18n/translate.h"
#include "report/diagnostics.h"
#include "serial/backend_table.h"
#include "serial/backends/libftdi_calls.h"
#include "serial/ftdi_messages.h"
#include "serial/ftdi_write_gather.h"
#include "serial/line_status.h"

namespace {

const LibftdiCalls realCalls{
    ftdi_new,
    ftdi_free,
    ftdi_usb_find_all,
    ftdi_list_free,
    ftdi_usb_get_strings,
    ftdi_usb_open_dev,
    ftdi_usb_close,
    ftdi_usb_reset,
    ftdi_read_data,
    ftdi_write_data,
    ftdi_set_baudrate,
    ftdi_set_line_property,
    ftdi_setflowctrl,
    ftdi_setflowctrl_xonxoff,
    ftdi_tciflush,
    ftdi_tcoflush,
    ftdi_tcioflush,
    ftdi_set_latency_timer,
    ftdi_get_latency_timer,
    ftdi_set_event_char,
    ftdi_get_error_string,
    libusb_get_device_descriptor,
    libusb_get_bus_number,
    libusb_get_device_address,
    libusb_get_configuration,
    libusb_bulk_transfer,
};
const LibftdiCalls* currentCalls = &realCalls;

// The converter holds a short answer for its latency timer (16 ms from the factory) before
// it sends the USB packet; the event character makes the wait rare, the short timer keeps
// it short where it still happens (an answer cut by the line).
constexpr unsigned char kLatencyTimerMs = 1;
// Every answer of the boot loader ends with it.
constexpr unsigned char kFrameEnd = 0x01;
// libftdi's own code for a context whose USB device is not open (any more).
constexpr int kDeviceUnavailable = -666;

struct LibftdiDevice {
    ftdi_context* ftdi = nullptr;
    std::string name;  // for messages: "FTDI converter 0403:6001 on USB bus 001 device 004"
    int readTimeoutMs = 0;  // 0: one USB round per FT_Read
    std::optional<unsigned char> latencyBefore;  // as the converter had it at open
    bool latencySet = false;
    bool eventCharSet = false;
    FtdiWriteGather gather;
    std::deque<unsigned char> received;  // bytes a transfer brought beyond what was asked
};

// Handles given out and not yet closed. A handle that is not in here (never opened, or
// closed already) is refused instead of being dereferenced.
std::vector<LibftdiDevice*>& openDevices()
{
    static std::vector<LibftdiDevice*> devices;
    return devices;
}

LibftdiDevice* lookUp(FT_HANDLE handle)
{
    auto& devices = openDevices();
    const auto it = std::find(devices.begin(), devices.end(), static_cast<LibftdiDevice*>(handle));
    return it == devices.end() ? nullptr : *it;
}

std::string ftdiReason(ftdi_context* ftdi, int code)
{
    const char* text = ftdi ? Libftdi().ftdi_get_error_string(ftdi) : nullptr;
    return FtdiMessage(Tr("%1 (libftdi code %2)"),
                       {text && *text ? text : Tr("unknown error"), std::to_string(code)});
}

std::string describeUsbDevice(libusb_device* dev)
{
    const LibftdiCalls& usb = Libftdi();
    char text[64];
    libusb_device_descriptor descriptor{};
    if (usb.libusb_get_device_descriptor(dev, &descriptor) == 0) {
        std::snprintf(text, sizeof text, "%04x:%04x on USB bus %03u device %03u",
                      descriptor.idVendor, descriptor.idProduct, usb.libusb_get_bus_number(dev),
                      usb.libusb_get_device_address(dev));
    } else {
        std::snprintf(text, sizeof text, "USB bus %03u device %03u",
                      usb.libusb_get_bus_number(dev), usb.libusb_get_device_address(dev));
    }
    return text;
}

const char kPermissionHint[] = N_(
    "Usually the user may not access the USB device: install the udev rule "
    "60-varokey-ftdi.rules (the package puts it into /lib/udev/rules.d), then unplug and "
    "replug the VARO-Adapter; or use --backend tty, which needs only the dialout group.");

std::string openFailureHint(int code)
{
    switch (code) {
    case -4:  // libusb_open failed: most often no permission on /dev/bus/usb/...
        return Tr(kPermissionHint);
    case -5:  // claiming the interface failed
        return Tr("Another program holds the converter (another instance of this tool, or a "
                  "program using libftdi or FTDI's library): close it and try again.");
    case -11:  // the kernel's driver could not be detached
        return Tr("libftdi detaches the kernel's ftdi_sio driver (/dev/ttyUSBn) automatically, "
                  "but detaching failed: close every program that has the port open (terminal "
                  "programs, ModemManager, brltty), or use --backend tty to go through the "
                  "kernel's driver instead.");
    default:
        return Tr("Unplug and replug the VARO-Adapter and try again.");
    }
}

// libftdi passes libusb's code on for reads but turns a failed bulk write into -1, so
// whether the converter is gone is asked of the device itself then.
bool deviceGone(LibftdiDevice* device, int code)
{
    if (code >= 0 || code == LIBUSB_ERROR_TIMEOUT)
        return false;
    if (code == kDeviceUnavailable || code == LIBUSB_ERROR_NO_DEVICE || !device->ftdi->usb_dev)
        return true;
    int configuration = 0;
    return Libftdi().libusb_get_configuration(device->ftdi->usb_dev, &configuration)
           == LIBUSB_ERROR_NO_DEVICE;
}

void reportLost(LibftdiDevice* device, int code)
{
    const std::string reason =
        ftdiReason(device->ftdi, code) + ", " + libusb_strerror(LIBUSB_ERROR_NO_DEVICE);
    Report_LineLost(FtdiLineLost_Message(device->name, reason));
}

UsbSend sender(LibftdiDevice* device)
{
    return [device](const std::uint8_t* bytes, std::size_t count) {
        UsbTransferOutcome outcome;
        const int want = static_cast<int>(std::min<std::size_t>(count, INT_MAX));
        const int ret = Libftdi().ftdi_write_data(device->ftdi, bytes, want);
        if (ret >= 0) {
            outcome.taken = static_cast<std::size_t>(ret);
        } else if (deviceGone(device, ret)) {
            outcome.deviceGone = true;
            reportLost(device, ret);
        }
        return outcome;
    };
}

// Each USB packet from the converter starts with its two modem and line status bytes.
constexpr int kStatusBytes = 2;

// One bulk IN transfer: appends the data bytes it brought to `device->received`, also
// when it timed out. Returns 0, or libusb's error when the transfer failed otherwise.
int readTransfer(LibftdiDevice* device, int timeoutMs)
{
    ftdi_context* ftdi = device->ftdi;
    if (!ftdi->usb_dev)
        return kDeviceUnavailable;
    const int packetSize = ftdi->max_packet_size > kStatusBytes
        ? static_cast<int>(ftdi->max_packet_size) : 64;
    // A few packets' worth: an answer is 3 bytes, the most that comes at once is a
    // packet per latency period.
    unsigned char chunk[512];
    const int length = sizeof chunk / packetSize * packetSize;
    int transferred = 0;
    const int ret = Libftdi().libusb_bulk_transfer(ftdi->usb_dev,
                                                   static_cast<unsigned char>(ftdi->out_ep),
                                                   chunk, length, &transferred,
                                                   static_cast<unsigned>(std::max(timeoutMs, 1)));
    for (int packet = 0; packet < transferred; packet += packetSize) {
        const int end = std::min(packet + packetSize, transferred);
        for (int at = packet + kStatusBytes; at < end; ++at)
            device->received.push_back(chunk[at]);
    }
    return ret == LIBUSB_ERROR_TIMEOUT ? 0 : std::min(ret, 0);
}

// Sends what is gathered before any other call on the converter, so that calls reach it
// in the order the channel made them.
FT_STATUS flush(LibftdiDevice* device)
{
    return device->gather.Flush(sender(device));
}

// Puts back what the open changed beyond the line settings. Best effort: a converter that
// is gone keeps nothing anyway.
void restoreConverter(LibftdiDevice* device)
{
    const LibftdiCalls& ftdi = Libftdi();
    if (device->eventCharSet)
        (void)ftdi.ftdi_set_event_char(device->ftdi, 0, 0);
    // A timer that could not be read goes back to the factory's 16 ms.
    if (device->latencySet)
        (void)ftdi.ftdi_set_latency_timer(device->ftdi, device->latencyBefore.value_or(16));
}

void closeDevice(LibftdiDevice* device)
{
    auto& devices = openDevices();
    devices.erase(std::remove(devices.begin(), devices.end(), device), devices.end());
    Libftdi().ftdi_free(device->ftdi);  // closes the USB device if it is still open
    delete device;
}

// The USB serial number of a converter; empty when it cannot be read.
std::string serialNumberOf(ftdi_context* ftdi, libusb_device* dev, std::string* product)
{
    char description[128] = "";
    char serial[128] = "";
    if (Libftdi().ftdi_usb_get_strings(ftdi, dev, nullptr, 0, description, sizeof description,
                                       serial, sizeof serial)
        < 0)
        return {};
    if (product)
        *product = description;
    return serial;
}

// "usb:001:004": the converter's place on the bus, as --list names it.
std::string usbPortOf(libusb_device* dev)
{
    char port[32];
    std::snprintf(port, sizeof port, "usb:%03u:%03u", Libftdi().libusb_get_bus_number(dev),
                  Libftdi().libusb_get_device_address(dev));
    return port;
}

// Sets what makes answers come at once. Not fatal when refused: answers then wait for the
// timer the converter has, and the update runs slower.
void tuneForAnswers(LibftdiDevice* device)
{
    const LibftdiCalls& ftdi = Libftdi();
    unsigned char latency = 0;
    if (ftdi.ftdi_get_latency_timer(device->ftdi, &latency) >= 0)
        device->latencyBefore = latency;
    const int latencySet = ftdi.ftdi_set_latency_timer(device->ftdi, kLatencyTimerMs);
    device->latencySet = latencySet >= 0;
    if (latencySet < 0) {
        Report_Diagnostic(
            FtdiMessage(Tr("libftdi backend: could not lower the latency timer of the %1 to 1 ms: "
                           "%2; the update runs slower."),
                        {device->name, ftdiReason(device->ftdi, latencySet)}));
    }
    const int eventSet = ftdi.ftdi_set_event_char(device->ftdi, kFrameEnd, 1);
    device->eventCharSet = eventSet >= 0;
    if (eventSet < 0) {
        Report_Diagnostic(
            FtdiMessage(Tr("libftdi backend: could not set the event character of the %1: %2; "
                           "the update runs slower."),
                        {device->name, ftdiReason(device->ftdi, eventSet)}));
    }
}

// Opens the converter with the USB serial number `serial`, else the one at `usbPort`,
// else device `deviceNumber` of libftdi's enumeration.
FT_STATUS openDevice(const std::string& serial, const std::string& usbPort, int deviceNumber,
                     FT_HANDLE* handle)
{
    if (!handle)
        return FT_INVALID_PARAMETER;
    *handle = nullptr;
    if (deviceNumber < 0)
        return FT_DEVICE_NOT_FOUND;
    const LibftdiCalls& calls = Libftdi();

    ftdi_context* ftdi = calls.ftdi_new();
    if (!ftdi) {
        Report_Diagnostic(Tr("libftdi backend: libftdi could not be set up (libusb did not "
                             "initialise, or out of memory). Check that /dev/bus/usb exists "
                             "and is readable, or use --backend tty."));
        return FT_OTHER_ERROR;
    }

    // Passing vendor and product 0 makes libftdi look for exactly the usual FTDI converters,
    // in one pass over the bus.
    ftdi_device_list* list = nullptr;
    const int found = calls.ftdi_usb_find_all(ftdi, &list, 0, 0);
    if (found < 0) {
        Report_Diagnostic(FtdiMessage(Tr("libftdi backend: cannot list the USB devices: %1. "
                                         "Check that /dev/bus/usb exists and is readable."),
                                      {ftdiReason(ftdi, found)}));
        calls.ftdi_free(ftdi);
        return FT_OTHER_ERROR;
    }

    ftdi_device_list* entry = nullptr;
    if (!serial.empty() || !usbPort.empty()) {
        for (ftdi_device_list* at = list; at && !entry; at = at->next) {
            if (serial.empty() ? usbPortOf(at->dev) == usbPort
                               : serialNumberOf(ftdi, at->dev, nullptr) == serial)
                entry = at;
        }
        if (!entry) {
            Report_Diagnostic(
                serial.empty()
                    ? FtdiMessage(Tr("libftdi backend: no FTDI converter is at %1 on the USB bus "
                                     "(%2 found); a replugged converter has a new place. "
                                     "--list shows the converters."),
                                  {usbPort, std::to_string(found)})
                    : FtdiMessage(Tr("libftdi backend: no FTDI converter on the USB bus has the "
                                     "serial number %1 (%2 found). --list shows the converters "
                                     "and their serial numbers."),
                                  {serial, std::to_string(found)}));
            calls.ftdi_list_free(&list);
            calls.ftdi_free(ftdi);
            return FT_DEVICE_NOT_FOUND;
        }
    } else if (deviceNumber < found) {
        entry = list;
        for (int i = 0; i < deviceNumber; ++i)
            entry = entry->next;
    } else {
        std::string message;
        if (found == 0) {
            message = Tr("libftdi backend: libftdi found no FTDI converter on the USB bus (it "
                         "looks for vendor 0403, products 6001, 6010, 6011, 6014, 6015). Plug "
                         "the VARO-Adapter in; if it is plugged in, check that lsusb lists it "
                         "and try another USB port or cable.");
        } else {
            message = FtdiMessage(Tr("libftdi backend: libftdi found %1 FTDI converter(s), so "
                                     "there is no device number %2."),
                                  {std::to_string(found), std::to_string(deviceNumber)});
        }
        Report_Diagnostic(message);
        calls.ftdi_list_free(&list);
        calls.ftdi_free(ftdi);
        return FT_DEVICE_NOT_FOUND;
    }
    libusb_device* dev = entry->dev;
    std::string name = serial.empty()
        ? FtdiMessage(Tr("FTDI converter %1"), {describeUsbDevice(dev)})
        : FtdiMessage(Tr("FTDI converter %1 (serial number %2)"), {describeUsbDevice(dev), serial});

    // Give the port back to the kernel's driver on close, so /dev/ttyUSBn comes back.
    ftdi->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
    const int opened = calls.ftdi_usb_open_dev(ftdi, dev);
    if (opened < 0) {
        Report_Diagnostic(FtdiMessage(Tr("libftdi backend: cannot open the %1: %2."),
                                      {name, ftdiReason(ftdi, opened)})
                          + " " + openFailureHint(opened));
        calls.ftdi_list_free(&list);
        calls.ftdi_free(ftdi);
        return FT_DEVICE_NOT_OPENED;
    }
    calls.ftdi_list_free(&list);

    auto* device = new LibftdiDevice{};
    device->ftdi = ftdi;
    device->name = name;
    tuneForAnswers(device);
    openDevices().push_back(device);
    *handle = device;
    return FT_OK;
}

FT_STATUS libftdiOpen(int deviceNumber, FT_HANDLE* handle)
{
    return openDevice({}, {}, deviceNumber, handle);
}

// The chosen converter by its USB serial number, else by its place on the bus ("usb:001:004",
// as --list names one whose serial number cannot be read), else the first one.
FT_STATUS libftdiOpenConverter(const ConverterInfo& converter, FT_HANDLE* handle, std::string*)
{
    const bool onBus = converter.port.starts_with("usb:");
    return openDevice(converter.serial, onBus ? converter.port : std::string(), 0, handle);
}

FT_STATUS libftdiClose(FT_HANDLE handle)
{
    LibftdiDevice* device = lookUp(handle);
    if (!device)
        return FT_INVALID_HANDLE;
    // What the channel wrote last still goes out before the converter is let go.
    const FT_STATUS sent = flush(device);
    if (sent == FT_OK)
        restoreConverter(device);
    const int closed = Libftdi().ftdi_usb_close(device->ftdi);
    closeDevice(device);
    return closed < 0 || sent != FT_OK ? FT_IO_ERROR : FT_OK;
}

FT_STATUS libftdiRead(FT_HANDLE handle, void* buffer, std::uint32_t bytesToRead,
                      std::uint32_t* bytesReturned)
{
    if (bytesReturned)
        *bytesReturned = 0;
    LibftdiDevice* device = lookUp(handle);
    if (!device)
        return FT_INVALID_HANDLE;
    if (!buffer || !bytesReturned)
        return FT_INVALID_PARAMETER;
    // The frame written so far goes out now, before its answer is awaited.
    if (flush(device) != FT_OK)
        return FT_IO_ERROR;

    // Each USB round returns within about the latency timer or the read time-out, with
    // the data that came or with nothing; rounds go on until the bytes are there or the
    // read time-out is over.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(device->readTimeoutMs);
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::uint32_t got = 0;
    for (;;) {
        while (got < bytesToRead && !device->received.empty()) {
            bytes[got++] = device->received.front();
            device->received.pop_front();
        }
        if (got == bytesToRead || (got > 0 && Clock::now() >= deadline))
            break;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        const int ret = readTransfer(device, static_cast<int>(std::clamp<std::int64_t>(
                                                 left.count(), 1, INT_MAX)));
        if (ret < 0) {
            *bytesReturned = got;
            // The transfer is libusb's own, so its words say why, not libftdi's last error.
            if (deviceGone(device, ret))
                Report_LineLost(FtdiLineLost_Message(
                    device->name, ret == kDeviceUnavailable ? ftdiReason(device->ftdi, ret)
                                                            : libusb_strerror(ret)));
            return FT_IO_ERROR;
        }
        if (device->received.empty() && Clock::now() >= deadline)
            break;  // nothing within the time-out: a short count, as D2XX gives
    }
    *bytesReturned = got;
    return FT_OK;
}

FT_STATUS libftdiWrite(FT_HANDLE handle, void* buffer, std::uint32_t bytesToWrite,
                       std::uint32_t* bytesWritten)
{
    if (bytesWritten)
        *bytesWritten = 0;
    LibftdiDevice* device = lookUp(handle);
    if (!device)
        return FT_INVALID_HANDLE;
    if (!buffer || !bytesWritten)
        return FT_INVALID_PARAMETER;
    return device->gather.Write(buffer, bytesToWrite, bytesWritten, sender(device));
}

// The configuration calls below come only at open, before anything is gathered; each that
// reaches the converter still sends what is gathered first, so that no setting overtakes
// bytes written before it (the time-outs are the computer's own and need no flush).

FT_STATUS libftdiResetDevice(FT_HANDLE handle)
{
    LibftdiDevice* device = lookUp(handle);
    if (!device)
        return FT_INVALID_HANDLE;
    if (flush(device) != FT_OK || Libftdi().ftdi_usb_reset(device->ftdi) < 0)
        return FT_IO_ERROR;
    // Put the short latency and the event character back in case the reset restored the
    // chip's defaults.
    if (device->latencySet)
        (void)Libftdi().ftdi_set_latency_timer(device->ftdi, kLatencyTimerMs);
    if (device->eventCharSet)
        (void)Libftdi().ftdi_set_event_char(device->ftdi, kFrameEnd, 1);
    return FT_OK;
}

FT_STATUS libftdiSetBaudRate(FT_HANDLE handle, std::uint32_t baudRate)
{
    LibftdiDevice* device = lookUp(handle);
    if (!device)
        return FT_INVALID_HANDLE;
    if (baudRate == 0 || baudRate > INT_MAX)
        return FT_INVALID_PARAMETER;
    if (flush(device) != FT_OK)
        return FT_IO_ERROR;
    const int ret = Libftdi().ftdi_set_baudrate(device->ftdi, static_cast<int>(baudRate));
    if (ret == -1)
        return FT_INVALID_PARAMETER;  // the chip cannot make this rate within 5 %
    return ret < 0 ? FT_IO_ERROR : FT_OK;
}

FT_STATUS libftdiSetDataCharacteristics(FT_HANDLE handle, std::uint8_t wordLength,
                                        std::uint8_t stopBits, std::uint8_t parity)
{
    LibftdiDevice* device = lookUp(handle);
    if (!device)
        return FT_INVALID_HANDLE;
    // D2XX numbers these like libftdi: word length 7 or 8; stop bits 0 = one, 2 = two;
    // parity 0 none, 1 odd, 2 even, 3 mark, 4 space.
    if ((wordLength != 7 && wordLength != 8) || (stopBits != 0 && stopBits != 2) || parity > 4)
        return FT_INVALID_PARAMETER;
    if (flush(device) != FT_OK)
        return FT_IO_ERROR;
    const int ret = Libftdi().ftdi_set_line_property(
        device->ftdi, static_cast<ftdi_bits_type>(wordLength),
        static_cast<ftdi_stopbits_type>(stopBits), static_cast<ftdi_parity_type>(parity));
    return ret < 0 ? FT_IO_ERROR : FT_OK;
}

FT_STATUS libftdiSetFlowControl(FT_HANDLE handle, std::uint16_t flowControl, std::uint8_t xon,
                                std::uint8_t xoff)
{
    LibftdiDevice* device = lookUp(handle);
    if (!device)
        return FT_INVALID_HANDLE;
    if (flush(device) != FT_OK)
        return FT_IO_ERROR;
    // D2XX's flow-control values are the chip's own request values, as libftdi's are.
    int ret = 0;
    switch (flowControl) {
    case SIO_DISABLE_FLOW_CTRL:
    case SIO_RTS_CTS_HS:
    case SIO_DTR_DSR_HS:
        ret = Libftdi().ftdi_setflowctrl(device->ftdi, flowControl);
        break;
    case SIO_XON_XOFF_HS:
        ret = Libftdi().ftdi_setflowctrl_xonxoff(device->ftdi, xon, xoff);
        break;
    default:
        return FT_INVALID_PARAMETER;
    }
    return ret < 0 ? FT_IO_ERROR : FT_OK;
}

FT_STATUS libftdiPurge(FT_HANDLE handle, std::uint32_t mask)
{
    LibftdiDevice* device = lookUp(handle);
    if (!device)
        return FT_INVALID_HANDLE;
    const bool rx = mask & FT_PURGE_RX;
    const bool tx = mask & FT_PURGE_TX;
    // Gathered bytes are the unsent part of the transmit queue: a purge of that queue drops
    // them with it; a purge of the receive queue alone lets them go first.
    if (tx)
        device->gather.Drop();
    else if (flush(device) != FT_OK)
        return FT_IO_ERROR;
    if (rx)
        device->received.clear();
    // libftdi 1.5 names the queues from the computer's side, like tcflush(3).
    int ret = 0;
    if (rx && tx)
        ret = Libftdi().ftdi_tcioflush(device->ftdi);
    else if (rx)
        ret = Libftdi().ftdi_tciflush(device->ftdi);
    else if (tx)
        ret = Libftdi().ftdi_tcoflush(device->ftdi);
    return ret < 0 ? FT_IO_ERROR : FT_OK;
}

FT_STATUS libftdiSetTimeouts(FT_HANDLE handle, std::uint32_t readTimeoutMs,
                             std::uint32_t writeTimeoutMs)
{
    LibftdiDevice* device = lookUp(handle);
    if (!device)
        return FT_INVALID_HANDLE;
    // libusb takes these per transfer; 0 means no limit there, as it does for D2XX's write.
    device->readTimeoutMs = static_cast<int>(std::min<std::uint32_t>(readTimeoutMs, INT_MAX));
    device->ftdi->usb_read_timeout = device->readTimeoutMs;
    device->ftdi->usb_write_timeout =
        static_cast<int>(std::min<std::uint32_t>(writeTimeoutMs, INT_MAX));
    return FT_OK;
}

const D2xxTable kLibftdiTable{
    libftdiOpen,        libftdiClose,          libftdiRead,
    libftdiWrite,       libftdiResetDevice,    libftdiSetBaudRate,
    libftdiSetDataCharacteristics, libftdiSetFlowControl, libftdiPurge,
    libftdiSetTimeouts,
};

}  // namespace

void Set_LibftdiCalls(const LibftdiCalls* calls)
{
    currentCalls = calls ? calls : &realCalls;
}

const LibftdiCalls& Libftdi()
{
    return *currentCalls;
}

BoundTable Prepare_LibftdiBackend(const SerialBackendOptions&, const ConverterInfo& converter,
                                  std::string*)
{
    return {&kLibftdiTable, libftdiOpenConverter, converter};
}

std::vector<ConverterInfo> List_LibftdiConverters(std::string* error)
{
    if (error)
        error->clear();
    const LibftdiCalls& calls = Libftdi();
    std::vector<ConverterInfo> converters;
    ftdi_context* ftdi = calls.ftdi_new();
    if (!ftdi) {
        if (error)
            *error = FtdiMessage(Tr("libftdi could not be set up (libusb did not initialise, or "
                                 "out of memory); check that /dev/bus/usb exists and is "
                                 "readable."),
                                 {});
        return converters;
    }
    ftdi_device_list* list = nullptr;
    const int found = calls.ftdi_usb_find_all(ftdi, &list, 0, 0);
    if (found < 0) {
        if (error)
            *error = FtdiMessage(Tr("libftdi cannot list the USB devices: %1."),
                                 {ftdiReason(ftdi, found)});
    }
    for (ftdi_device_list* at = found > 0 ? list : nullptr; at; at = at->next) {
        ConverterInfo info;
        info.backend = "libftdi";
        info.port = usbPortOf(at->dev);
        // Reading the strings opens the device; without access they stay empty.
        info.serial = serialNumberOf(ftdi, at->dev, &info.product);
        converters.push_back(info);
    }
    calls.ftdi_list_free(&list);
    calls.ftdi_free(ftdi);
    return converters;
}

extern const SerialBackendRow LibftdiBackendRow{
    .name = "libftdi",
    .help = N_("direct USB through libftdi"),
    .opensListedPort = false,
    .triedFirst = nullptr,
    .prepare = Prepare_LibftdiBackend,
    .list = [](const SerialBackendOptions&, std::string* error) {
        return List_LibftdiConverters(error);
    },
};
