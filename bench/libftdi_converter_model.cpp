/*
 * Implements a table of libftdi and libusb calls on top of the converter model, so that a backend
 * written for libftdi runs without a device. All calls share one static state holding the
 * settings, one context, the current converter and the bytes read but not yet asked for. The
 * settings are stored when the table is fetched and take effect at the next open, which builds a
 * new converter; closing saves its figures and destroys it. Reads, writes and control calls go to
 * the converter and take its modelled time, while the calls that describe the device return fixed
 * answers.
 */
#include "libftdi_converter_model.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

#include "bench/model_hooks.h"

namespace varokey::bench {

namespace {

// libftdi's default read chunk: the most one read transfer asks for.
constexpr std::size_t ReadChunk = 4096;

struct ModelState {
    std::chrono::nanoseconds cost{1'000'000};
    FtdiConverterModel::OutData outData = FtdiConverterModel::OutData::eAtStart;
    bool statusPackets = true;
    // The only context handed out; open() recognises it by its address.
    ftdi_context context{};
    std::unique_ptr<FtdiConverterModel> converter;
    std::deque<unsigned char> readBuffer;  // libftdi's: bytes of a transfer not yet asked for
    ConverterCounters last;
    int usbDevice = 0;  // its address stands for the device and its handle
    ftdi_device_list entry{};
};

ModelState& state()
{
    static ModelState instance;
    return instance;
}

// Null for a foreign context and also while no converter is open, so callers need just this one
// check before they touch the chip.
FtdiConverterModel* open(ftdi_context* ftdi)
{
    return ftdi == &state().context ? state().converter.get() : nullptr;
}

// The pointer is only an opaque token and must never be dereferenced as a libusb device.
libusb_device* device()
{
    return reinterpret_cast<libusb_device*>(&state().usbDevice);
}

ftdi_context* modelNew()
{
    // Clears every field, usb_read_timeout included. modelRead waits by that field, so the caller
    // sets it after this call.
    state().context = ftdi_context{};
    return &state().context;
}

// The context is static, so there is nothing to release, and the figures stay readable.
void modelFree(ftdi_context*) {}

int modelFindAll(ftdi_context*, ftdi_device_list** list, int, int)
{
    state().entry = ftdi_device_list{nullptr, device()};
    *list = &state().entry;
    return 1;
}

void modelListFree(ftdi_device_list** list)
{
    *list = nullptr;
}

int modelGetStrings(ftdi_context*, libusb_device*, char* manufacturer, int manufacturerLength,
                    char* description, int descriptionLength, char* serial, int serialLength)
{
    // strncpy writes no terminator when the text fills the space, so the last place is set by
    // hand: a length of 5 turns "MODEL001" into "MODE". Null or empty buffers are skipped.
    auto copy = [](char* to, int length, const char* text) {
        if (to && length > 0) {
            std::strncpy(to, text, static_cast<std::size_t>(length) - 1);
            to[length - 1] = '\0';
        }
    };
    copy(manufacturer, manufacturerLength, "FTDI");
    copy(description, descriptionLength, "FT232R USB UART");
    copy(serial, serialLength, "MODEL001");
    return 0;
}

int modelOpen(ftdi_context* ftdi, libusb_device*)
{
    ModelState& s = state();
    s.converter =
        std::make_unique<FtdiConverterModel>(s.cost, FtdiConverterModel::Reader::eSynchronous,
                                             s.outData);
    s.converter->SetStatusPackets(s.statusPackets);
    // Bytes left over from an earlier session would otherwise come out of the first read.
    s.readBuffer.clear();
    ftdi->usb_dev = reinterpret_cast<libusb_device_handle*>(&s.usbDevice);
    ftdi->out_ep = 0x81;  // the bulk IN endpoint, named from the chip's side as libftdi does
    ftdi->max_packet_size = 64;
    return 0;
}

int modelClose(ftdi_context* ftdi)
{
    ModelState& s = state();
    if (!open(ftdi))
        return -3;
    // The figures live in the converter, so they are copied before reset() destroys it.
    s.last = s.converter->Counters();
    s.converter.reset();
    ftdi->usb_dev = nullptr;
    return 0;
}

// Stands in the table itself and also serves the baud rate, line property and flow control calls,
// which need only the time of one transfer. -666 is libftdi's code for an unavailable device.
int modelControl(ftdi_context* ftdi)
{
    FtdiConverterModel* chip = open(ftdi);
    if (!chip)
        return -666;
    chip->ControlTransfer();
    return 0;
}

// As libftdi 1.5 reads: first what the last transfer left, then transfers until the count
// is there or one brings no data. A transfer that fails, also one that timed out carrying
// bytes, returns its error and the bytes are gone.
int modelRead(ftdi_context* ftdi, unsigned char* buffer, int size)
{
    FtdiConverterModel* chip = open(ftdi);
    if (!chip)
        return -666;
    std::deque<unsigned char>& left = state().readBuffer;
    int offset = 0;
    // Bytes already here cost no USB time; if they fill the request, no transfer is made.
    while (offset < size && !left.empty()) {
        buffer[offset++] = left.front();
        left.pop_front();
    }
    while (offset < size) {
        unsigned char chunk[ReadChunk];
        bool timedOut = false;
        const int got = chip->ReadTransfer(chunk, ReadChunk,
                                           std::chrono::milliseconds(ftdi->usb_read_timeout),
                                           &timedOut);
        // Bytes copied into `buffer` earlier in this call are lost to the caller as well, since
        // only the error code comes back.
        if (got < 0 || timedOut)
            return LIBUSB_ERROR_TIMEOUT;
        // A packet with status bytes alone ends the read, so an idle line gives a short count or 0
        // rather than an error.
        if (got == 0)
            break;
        // If 10 bytes are wanted and 30 come, 10 are returned and 20 kept; a following read of 25
        // takes those 20 and starts a transfer for the other 5.
        const int use = std::min(got, size - offset);
        std::memcpy(buffer + offset, chunk, static_cast<std::size_t>(use));
        offset += use;
        // `left` is empty here, because the loop above drained it before any transfer, so the
        // order of the bytes holds.
        left.insert(left.end(), chunk + use, chunk + got);
    }
    return offset;
}

// libusb's synchronous bulk read on the IN endpoint: the chip's packets with their two
// status bytes in front; a transfer that timed out reports the bytes it brought.
int modelBulkTransfer(libusb_device_handle*, unsigned char endpoint, unsigned char* data,
                      int length, int* transferred, unsigned int timeout)
{
    // Gets a device handle instead of a context, so it takes the converter directly. It also
    // bypasses `readBuffer`: bytes kept there by modelRead do not appear here.
    FtdiConverterModel* chip = state().converter.get();
    *transferred = 0;
    // One packet can fill 64 bytes, 62 of data behind 2 of status, so a smaller buffer is refused
    // before anything is written to it.
    if (!chip || endpoint != 0x81 || length < 64)
        return LIBUSB_ERROR_INVALID_PARAM;
    unsigned char payload[ReadChunk];
    bool timedOut = false;
    const int got = chip->ReadTransfer(payload, FtdiConverterModel::PacketPayload,
                                       std::chrono::milliseconds(timeout), &timedOut);
    if (got < 0)
        return LIBUSB_ERROR_TIMEOUT;
    data[0] = 0x01;
    data[1] = 0x60;
    std::memcpy(data + 2, payload, static_cast<std::size_t>(got));
    *transferred = got + 2;
    // `*transferred` is set on a timeout with data too, so the caller must check it along with the
    // error. A packet without data counts 2.
    return timedOut ? LIBUSB_ERROR_TIMEOUT : 0;
}

int modelWrite(ftdi_context* ftdi, const unsigned char* buffer, int size)
{
    FtdiConverterModel* chip = open(ftdi);
    if (!chip)
        return -666;
    // Made as one OUT transfer whatever the size, which must not be negative. It returns when all
    // bytes are taken, so the count is always the full size.
    chip->Write(buffer, static_cast<std::size_t>(size));
    return size;
}

int modelBaudRate(ftdi_context* ftdi, int baudRate)
{
    // Another rate fails before any transfer is made, even when no converter is open.
    return baudRate == 115200 ? modelControl(ftdi) : -1;
}

int modelLineProperty(ftdi_context* ftdi, ftdi_bits_type, ftdi_stopbits_type, ftdi_parity_type)
{
    return modelControl(ftdi);
}

int modelFlow(ftdi_context* ftdi, int)
{
    return modelControl(ftdi);
}

int modelFlowXonXoff(ftdi_context* ftdi, unsigned char, unsigned char)
{
    return modelControl(ftdi);
}

int modelPurge(ftdi_context* ftdi, bool receive, bool transmit)
{
    FtdiConverterModel* chip = open(ftdi);
    if (!chip)
        return -666;
    // The converter clears only its own queues; without this, modelRead would still hand out bytes
    // from before the purge.
    if (receive)
        state().readBuffer.clear();
    chip->Purge(receive, transmit);
    return 0;
}

int modelPurgeIn(ftdi_context* ftdi)
{
    return modelPurge(ftdi, true, false);
}

int modelPurgeOut(ftdi_context* ftdi)
{
    return modelPurge(ftdi, false, true);
}

int modelPurgeBoth(ftdi_context* ftdi)
{
    // One control transfer for both directions, where separate in and out purges would cost two.
    return modelPurge(ftdi, true, true);
}

int modelSetLatency(ftdi_context* ftdi, unsigned char latency)
{
    FtdiConverterModel* chip = open(ftdi);
    if (!chip)
        return -666;
    // The model would quietly raise 0 to 1 ms; here the caller gets an error and no transfer is
    // spent.
    if (latency < 1)
        return -1;
    chip->SetLatencyTimer(latency);
    return 0;
}

int modelGetLatency(ftdi_context* ftdi, unsigned char* latency)
{
    FtdiConverterModel* chip = open(ftdi);
    if (!chip)
        return -666;
    chip->ControlTransfer();
    *latency = chip->LatencyTimer();
    return 0;
}

int modelEventChar(ftdi_context* ftdi, unsigned char eventChar, unsigned char enable)
{
    FtdiConverterModel* chip = open(ftdi);
    if (!chip)
        return -666;
    chip->SetEventCharacter(eventChar, enable != 0);
    return 0;
}

const char* modelError(ftdi_context*)
{
    return "converter model";
}

int modelDescriptor(libusb_device*, libusb_device_descriptor* descriptor)
{
    *descriptor = libusb_device_descriptor{};
    // The same vendor and product as the D2XX model reports in its id; the other fields stay zero.
    descriptor->idVendor = 0x0403;
    descriptor->idProduct = 0x6001;
    return 0;
}

uint8_t modelBus(libusb_device*)
{
    return 1;
}

uint8_t modelAddress(libusb_device*)
{
    return 2;
}

int modelConfiguration(libusb_device_handle*, int* configuration)
{
    *configuration = 1;
    return 0;
}

// Filled by position, so the order must follow the declaration of LibftdiCalls. Several entries,
// such as the three purges, share a signature, and the compiler would accept them swapped.
const LibftdiCalls modelCalls{
    modelNew,        modelFree,        modelFindAll,      modelListFree,   modelGetStrings,
    modelOpen,       modelClose,       modelControl,      modelRead,       modelWrite,
    modelBaudRate,   modelLineProperty, modelFlow,        modelFlowXonXoff, modelPurgeIn,
    modelPurgeOut,   modelPurgeBoth,   modelSetLatency,   modelGetLatency, modelEventChar,
    modelError,      modelDescriptor,  modelBus,          modelAddress,    modelConfiguration,
    modelBulkTransfer,
};

}  // namespace

const LibftdiCalls& LibftdiOverModel(std::chrono::nanoseconds cost,
                                     FtdiConverterModel::OutData outData, bool statusPackets)
{
    // Only stored here and read by modelOpen, so a converter already open keeps its settings.
    state().cost = cost;
    state().outData = outData;
    state().statusPackets = statusPackets;
    return modelCalls;
}

ConverterCounters LibftdiModelCounters()
{
    const ModelState& s = state();
    // Closing empties the pointer, so the saved copy answers from then until the next open; before
    // the first open it is all zeros.
    return s.converter ? s.converter->Counters() : s.last;
}

namespace {

// The benchmark's --backend libftdi runs the backend over this model.
[[maybe_unused]] const bool hooked = Register_ModelHook({
    .backend = "libftdi",
    .install = [](std::chrono::nanoseconds cost, FtdiConverterModel::OutData outData,
                  bool statusPackets) {
        // The table is static, so the address handed over stays valid after the hook returns.
        Set_LibftdiCalls(&LibftdiOverModel(cost, outData, statusPackets));
    },
    .counters = LibftdiModelCounters,
});

}  // namespace

}  // namespace varokey::bench
