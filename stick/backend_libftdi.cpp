// The D2XX table over libftdi1: the converter is driven over USB directly, without the
// kernel's ftdi_sio driver (libftdi detaches it while the device is open and lets it come
// back on close, so /dev/ttyUSBn reappears afterwards).
//
// Device numbers follow libftdi's enumeration of the usual FTDI converters (vendor 0403,
// products 6001 FT232R, 6010 FT2232, 6011 FT4232H, 6014 FT232H, 6015 FT-X), which is the
// order libusb lists the bus in: device 0 is the first of them. On multi-channel chips the
// first channel (A) is used.

#include <ftdi.h>
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "serial_backends_internal.h"

namespace {

// The converter holds a short answer for its latency timer (16 ms from the factory) before
// it sends the USB packet; with one answer per packet that would add seconds to an update.
constexpr unsigned char kLatencyTimerMs = 1;

struct LibftdiDevice {
    ftdi_context* ftdi = nullptr;
    int readTimeoutMs = 0;  // 0: one USB round per FT_Read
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
    const char* text = ftdi ? ftdi_get_error_string(ftdi) : nullptr;
    return std::string(text && *text ? text : "unknown error") + " (libftdi code " +
           std::to_string(code) + ")";
}

std::string describeUsbDevice(libusb_device* dev)
{
    char text[64];
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(dev, &descriptor) == 0) {
        std::snprintf(text, sizeof text, "%04x:%04x on USB bus %03u device %03u",
                      descriptor.idVendor, descriptor.idProduct, libusb_get_bus_number(dev),
                      libusb_get_device_address(dev));
    } else {
        std::snprintf(text, sizeof text, "USB bus %03u device %03u", libusb_get_bus_number(dev),
                      libusb_get_device_address(dev));
    }
    return text;
}

const char kPermissionHint[] =
    "Usually the user may not access the USB device: install the udev rule "
    "60-varokey-ftdi.rules (the package puts it into /lib/udev/rules.d), then unplug and "
    "replug the VARO-Adapter; or use --backend tty, which needs only the dialout group.";

std::string openFailureHint(int code)
{
    switch (code) {
    case -4:  // libusb_open failed: most often no permission on /dev/bus/usb/...
        return kPermissionHint;
    case -5:  // claiming the interface failed
        return "Another program holds the converter (another instance of this tool, or a "
               "program using libftdi or FTDI's library): close it and try again.";
    case -11:  // the kernel's driver could not be detached
        return "libftdi detaches the kernel's ftdi_sio driver (/dev/ttyUSBn) automatically, "
               "but detaching failed: close every program that has the port open (terminal "
               "programs, ModemManager, brltty), or use --backend tty to go through the "
               "kernel's driver instead.";
    default:
        return "Unplug and replug the VARO-Adapter and try again.";
    }
}

void closeDevice(LibftdiDevice* device)
{
    auto& devices = openDevices();
    devices.erase(std::remove(devices.begin(), devices.end(), device), devices.end());
    ftdi_free(device->ftdi);  // closes the USB device if it is still open
    delete device;
}

FT_STATUS libftdiOpen(int deviceNumber, FT_HANDLE* handle)
{
    if (!handle)
        return FT_INVALID_PARAMETER;
    *handle = nullptr;
    if (deviceNumber < 0)
        return FT_DEVICE_NOT_FOUND;

    ftdi_context* ftdi = ftdi_new();
    if (!ftdi) {
        Report_Diagnostic("libftdi backend: libftdi could not be set up (libusb did not "
                          "initialise, or out of memory). Check that /dev/bus/usb exists "
                          "and is readable, or use --backend tty.");
        return FT_OTHER_ERROR;
    }

    // Passing vendor and product 0 makes libftdi look for exactly the usual FTDI converters,
    // in one pass over the bus.
    ftdi_device_list* list = nullptr;
    const int found = ftdi_usb_find_all(ftdi, &list, 0, 0);
    if (found < 0) {
        Report_Diagnostic("libftdi backend: cannot list the USB devices: " +
                          ftdiReason(ftdi, found) +
                          ". Check that /dev/bus/usb exists and is readable.");
        ftdi_free(ftdi);
        return FT_OTHER_ERROR;
    }
    if (deviceNumber >= found) {
        std::string message;
        if (found == 0) {
            message = "libftdi backend: libftdi found no FTDI converter on the USB bus (it "
                      "looks for vendor 0403, products 6001, 6010, 6011, 6014, 6015). Plug "
                      "the VARO-Adapter in; if it is plugged in, check that lsusb lists it "
                      "and try another USB port or cable.";
        } else {
            message = "libftdi backend: libftdi found " + std::to_string(found) +
                      " FTDI converter(s), so there is no device number " +
                      std::to_string(deviceNumber) + ".";
        }
        Report_Diagnostic(message);
        ftdi_list_free(&list);
        ftdi_free(ftdi);
        return FT_DEVICE_NOT_FOUND;
    }

    ftdi_device_list* entry = list;
    for (int i = 0; i < deviceNumber; ++i)
        entry = entry->next;
    libusb_device* dev = entry->dev;

    // Give the port back to the kernel's driver on close, so /dev/ttyUSBn comes back.
    ftdi->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
    const int opened = ftdi_usb_open_dev(ftdi, dev);
    if (opened < 0) {
        Report_Diagnostic("libftdi backend: cannot open FTDI converter " +
                          std::to_string(deviceNumber) + " (" + describeUsbDevice(dev) +
                          "): " + ftdiReason(ftdi, opened) + ". " + openFailureHint(opened));
        ftdi_list_free(&list);
        ftdi_free(ftdi);
        return FT_DEVICE_NOT_OPENED;
    }
    ftdi_list_free(&list);

    const int latency = ftdi_set_latency_timer(ftdi, kLatencyTimerMs);
    if (latency < 0) {
        // Not fatal: every answer just arrives up to 16 ms later.
        Report_Diagnostic("libftdi backend: could not set the converter's latency timer to " +
                          std::to_string(kLatencyTimerMs) + " ms: " +
                          ftdiReason(ftdi, latency) + "; the update will run slower.");
    }

    auto* device = new LibftdiDevice{ftdi, 0};
    openDevices().push_back(device);
    *handle = device;
    return FT_OK;
}

FT_STATUS libftdiClose(FT_HANDLE handle)
{
    LibftdiDevice* device = lookUp(handle);
    if (!device)
        return FT_INVALID_HANDLE;
    const int closed = ftdi_usb_close(device->ftdi);
    closeDevice(device);
    return closed < 0 ? FT_IO_ERROR : FT_OK;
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

    // Each USB round returns within about the latency timer, with the data that came or
    // with nothing; rounds go on until the bytes are there or the read time-out is over.
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(device->readTimeoutMs);
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::uint32_t got = 0;
    do {
        const int want = static_cast<int>(std::min<std::uint32_t>(bytesToRead - got, INT_MAX));
        const int ret = ftdi_read_data(device->ftdi, bytes + got, want);
        if (ret == LIBUSB_ERROR_TIMEOUT)
            break;  // nothing within the time-out: a short count, as D2XX gives
        if (ret < 0) {
            *bytesReturned = got;
            return FT_IO_ERROR;
        }
        got += static_cast<std::uint32_t>(ret);
    } while (got < bytesToRead && Clock::now() < deadline);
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
    const int want = static_cast<int>(std::min<std::uint32_t>(bytesToWrite, INT_MAX));
    const int ret = ftdi_write_data(device->ftdi, static_cast<const unsigned char*>(buffer), want);
    if (ret == LIBUSB_ERROR_TIMEOUT)
        return FT_OK;  // nothing written; the caller sees the count and decides
    if (ret < 0)
        return FT_IO_ERROR;
    *bytesWritten = static_cast<std::uint32_t>(ret);
    return FT_OK;
}

FT_STATUS libftdiResetDevice(FT_HANDLE handle)
{
    LibftdiDevice* device = lookUp(handle);
    if (!device)
        return FT_INVALID_HANDLE;
    if (ftdi_usb_reset(device->ftdi) < 0)
        return FT_IO_ERROR;
    // Put the short latency back in case the reset restored the chip's default.
    (void)ftdi_set_latency_timer(device->ftdi, kLatencyTimerMs);
    return FT_OK;
}

FT_STATUS libftdiSetBaudRate(FT_HANDLE handle, std::uint32_t baudRate)
{
    LibftdiDevice* device = lookUp(handle);
    if (!device)
        return FT_INVALID_HANDLE;
    if (baudRate == 0 || baudRate > INT_MAX)
        return FT_INVALID_PARAMETER;
    const int ret = ftdi_set_baudrate(device->ftdi, static_cast<int>(baudRate));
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
    const int ret = ftdi_set_line_property(device->ftdi, static_cast<ftdi_bits_type>(wordLength),
                                           static_cast<ftdi_stopbits_type>(stopBits),
                                           static_cast<ftdi_parity_type>(parity));
    return ret < 0 ? FT_IO_ERROR : FT_OK;
}

FT_STATUS libftdiSetFlowControl(FT_HANDLE handle, std::uint16_t flowControl, std::uint8_t xon,
                                std::uint8_t xoff)
{
    LibftdiDevice* device = lookUp(handle);
    if (!device)
        return FT_INVALID_HANDLE;
    // D2XX's flow-control values are the chip's own request values, as libftdi's are.
    int ret = 0;
    switch (flowControl) {
    case SIO_DISABLE_FLOW_CTRL:
    case SIO_RTS_CTS_HS:
    case SIO_DTR_DSR_HS:
        ret = ftdi_setflowctrl(device->ftdi, flowControl);
        break;
    case SIO_XON_XOFF_HS:
        ret = ftdi_setflowctrl_xonxoff(device->ftdi, xon, xoff);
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
    int ret = 0;
#ifdef SIO_TCIFLUSH
    // libftdi 1.5 and later name the queues from the computer's side, like tcflush(3).
    if (rx && tx)
        ret = ftdi_tcioflush(device->ftdi);
    else if (rx)
        ret = ftdi_tciflush(device->ftdi);
    else if (tx)
        ret = ftdi_tcoflush(device->ftdi);
#else
    if (rx && tx)
        ret = ftdi_usb_purge_buffers(device->ftdi);
    else if (rx)
        ret = ftdi_usb_purge_rx_buffer(device->ftdi);
    else if (tx)
        ret = ftdi_usb_purge_tx_buffer(device->ftdi);
#endif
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

const D2xxTable* Prepare_LibftdiBackend(const SerialBackendOptions& options, std::string* error)
{
    // libftdi always takes FTDI device 0 from the USB bus; a tty path cannot choose it.
    if (!options.port.empty()) {
        if (error)
            *error = "--port " + options.port +
                     " names a serial device of the tty backend; the libftdi backend always "
                     "uses the first FTDI converter on the USB bus. Leave out --port, or use "
                     "--backend tty.";
        return nullptr;
    }
    return &kLibftdiTable;
}
