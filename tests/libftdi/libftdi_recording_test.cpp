// The libftdi backend against a recording stand-in of the libftdi and libusb calls: what it
// sets on the converter at open and puts back at close, how many USB transfers a frame and
// a whole update take, which converter it opens, and what it does when the converter goes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "serial/d2xx_table.h"
#include "report/diagnostics.h"
#include "serial/backends/libftdi_calls.h"
#include "serial/line_status.h"
#include "serial/serial_backend.h"
#include "serial/backends/backend_libftdi.h"
#include "serial/serial_channel.h"
#include "tests/support/last_outputs.h"
#include "report/main_window_outputs.h"
#include "transfer/platform_clock.h"
#include "transfer/update_run.h"

namespace {

// The USB bus as the stand-in plays it: converters with serial numbers, and a boot loader
// behind the one opened that answers 00 06 01 after every frame end byte 01 written.
struct Bus {
    std::vector<std::string> serials{"FT0A1B2C"};
    std::vector<int> devices = std::vector<int>(8);
    std::vector<ftdi_device_list> entries;
    ftdi_context context{};
    int opened = -1;
    unsigned char latency = 16;
    std::deque<unsigned char> toComputer;
    // Like a real line, an answer can be read only once its frame has left the wire at
    // 115200 baud (about 87 us a byte): the updater drops bytes that come sooner. A frame
    // of three bytes leaves within the updater's millisecond tick, so it is answered at once.
    std::deque<std::chrono::steady_clock::time_point> answersDue;
    std::vector<std::string> calls;
    std::vector<std::size_t> writeSizes;
    int writeResult = 0;  // < 0: every ftdi_write_data fails with it
    int readResult = 0;   // < 0: every read fails with it
    // Every transfer that brings bytes reports a time-out with them, as libusb does when
    // its time-out and the converter's packet meet.
    bool timeOutWithData = false;
    int configurationResult = 0;
};

Bus* bus = nullptr;

int indexOf(libusb_device* dev)
{
    return static_cast<int>(reinterpret_cast<int*>(dev) - bus->devices.data());
}

void record(const std::string& call)
{
    bus->calls.push_back(call);
}

ftdi_context* fakeNew()
{
    bus->context = ftdi_context{};
    return &bus->context;
}
void fakeFree(ftdi_context*) {}
int fakeFindAll(ftdi_context*, ftdi_device_list** list, int vendor, int product)
{
    EXPECT_EQ(vendor, 0);  // 0, 0: libftdi's list of the usual FTDI converters
    EXPECT_EQ(product, 0);
    bus->entries.assign(bus->serials.size(), ftdi_device_list{});
    for (std::size_t i = 0; i < bus->entries.size(); ++i) {
        bus->entries[i].dev = reinterpret_cast<libusb_device*>(&bus->devices[i]);
        bus->entries[i].next = i + 1 < bus->entries.size() ? &bus->entries[i + 1] : nullptr;
    }
    *list = bus->entries.empty() ? nullptr : bus->entries.data();
    return static_cast<int>(bus->entries.size());
}
void fakeListFree(ftdi_device_list** list)
{
    *list = nullptr;
}
int fakeGetStrings(ftdi_context*, libusb_device* dev, char*, int, char* description,
                   int descriptionLength, char* serial, int serialLength)
{
    std::snprintf(description, static_cast<std::size_t>(descriptionLength), "FT232R USB UART");
    std::snprintf(serial, static_cast<std::size_t>(serialLength), "%s",
                  bus->serials[static_cast<std::size_t>(indexOf(dev))].c_str());
    return 0;
}
int fakeOpen(ftdi_context* ftdi, libusb_device* dev)
{
    bus->opened = indexOf(dev);
    record("open " + bus->serials[static_cast<std::size_t>(bus->opened)]);
    EXPECT_EQ(ftdi->module_detach_mode, AUTO_DETACH_REATACH_SIO_MODULE);
    ftdi->usb_dev = reinterpret_cast<libusb_device_handle*>(dev);
    ftdi->out_ep = 0x81;  // libftdi names the endpoints from the chip's side
    ftdi->max_packet_size = 64;
    return 0;
}
int fakeClose(ftdi_context* ftdi)
{
    record("close");
    ftdi->usb_dev = nullptr;
    return 0;
}
int fakeReset(ftdi_context*)
{
    record("reset");
    return 0;
}
int takeAnswers(unsigned char* buffer, int size)
{
    if (bus->readResult < 0) {
        record("read failed");
        return bus->readResult;
    }
    while (!bus->answersDue.empty()
           && std::chrono::steady_clock::now() >= bus->answersDue.front()) {
        bus->answersDue.pop_front();
        bus->toComputer.insert(bus->toComputer.end(), {0x00, 0x06, 0x01});
    }
    int n = 0;
    while (n < size && !bus->toComputer.empty()) {
        buffer[n++] = bus->toComputer.front();
        bus->toComputer.pop_front();
    }
    return n;  // polls that find nothing are not recorded
}
// ftdi_read_data as libftdi 1.5 has it: a transfer that timed out with bytes returns the
// time-out, and the bytes are gone.
int fakeRead(ftdi_context*, unsigned char* buffer, int size)
{
    const int n = takeAnswers(buffer, size);
    return n > 0 && bus->timeOutWithData ? LIBUSB_ERROR_TIMEOUT : n;
}
// The bulk IN endpoint: each 64-byte packet starts with the chip's two status bytes.
int fakeBulkRead(libusb_device_handle*, unsigned char endpoint, unsigned char* data, int length,
                 int* transferred, unsigned int)
{
    EXPECT_EQ(endpoint, 0x81);
    unsigned char payload[64];
    const int got = takeAnswers(payload, std::min(length, 64) - 2);
    *transferred = 0;
    if (got < 0)
        return got;
    data[0] = 0x01;  // modem status
    data[1] = 0x60;  // line status: transmitter empty
    std::copy(payload, payload + got, data + 2);
    *transferred = got + 2;
    return got > 0 && !bus->timeOutWithData ? 0 : LIBUSB_ERROR_TIMEOUT;
}
int fakeWrite(ftdi_context*, const unsigned char* buffer, int size)
{
    record("write " + std::to_string(size));
    if (bus->writeResult < 0)
        return bus->writeResult;
    bus->writeSizes.push_back(static_cast<std::size_t>(size));
    const auto sent = std::chrono::steady_clock::now();
    for (int i = 0; i < size; ++i) {
        if (buffer[i] != 0x01)
            continue;
        const auto wireTime = std::chrono::microseconds(size > 3 ? (i + 1) * 87 : 0);
        bus->answersDue.push_back(sent + wireTime);
    }
    return size;
}
int fakeBaudRate(ftdi_context*, int baudRate)
{
    record("baud " + std::to_string(baudRate));
    return 0;
}
int fakeLine(ftdi_context*, ftdi_bits_type bits, ftdi_stopbits_type stop, ftdi_parity_type parity)
{
    record("line " + std::to_string(bits) + " " + std::to_string(stop) + " " +
           std::to_string(parity));
    return 0;
}
int fakeFlow(ftdi_context*, int flow)
{
    record("flow " + std::to_string(flow));
    return 0;
}
int fakeFlowXonXoff(ftdi_context*, unsigned char, unsigned char)
{
    record("flow xon/xoff");
    return 0;
}
int fakeFlushIn(ftdi_context*)
{
    record("purge rx");
    return 0;
}
int fakeFlushOut(ftdi_context*)
{
    record("purge tx");
    return 0;
}
int fakeFlushBoth(ftdi_context*)
{
    record("purge rx tx");
    bus->toComputer.clear();
    bus->answersDue.clear();
    return 0;
}
int fakeSetLatency(ftdi_context*, unsigned char latency)
{
    record("latency " + std::to_string(latency));
    bus->latency = latency;
    return 0;
}
int fakeGetLatency(ftdi_context*, unsigned char* latency)
{
    *latency = bus->latency;
    return 0;
}
int fakeEventChar(ftdi_context*, unsigned char eventChar, unsigned char enable)
{
    record("event char " + std::to_string(eventChar) + " " + std::to_string(enable));
    return 0;
}
const char* fakeError(ftdi_context*)
{
    return "usb bulk write failed";
}
int fakeDescriptor(libusb_device*, libusb_device_descriptor* descriptor)
{
    *descriptor = libusb_device_descriptor{};
    descriptor->idVendor = 0x0403;
    descriptor->idProduct = 0x6001;
    return 0;
}
uint8_t fakeBus(libusb_device*)
{
    return 3;
}
uint8_t fakeAddress(libusb_device* dev)
{
    return static_cast<uint8_t>(10 + indexOf(dev));
}
int fakeConfiguration(libusb_device_handle*, int* configuration)
{
    *configuration = 1;
    return bus->configurationResult;
}

const LibftdiCalls recordingCalls{
    fakeNew,        fakeFree,       fakeFindAll,    fakeListFree,    fakeGetStrings,
    fakeOpen,       fakeClose,      fakeReset,      fakeRead,        fakeWrite,
    fakeBaudRate,   fakeLine,       fakeFlow,       fakeFlowXonXoff, fakeFlushIn,
    fakeFlushOut,   fakeFlushBoth,  fakeSetLatency, fakeGetLatency,  fakeEventChar,
    fakeError,      fakeDescriptor, fakeBus,        fakeAddress,     fakeConfiguration,
    fakeBulkRead,
};

// The update run's clock without its 1000 ms pause.
std::uint32_t realTick()
{
    return System_Clock().tick();
}
void noSleep(std::uint32_t) {}
const PlatformClock noPause{realTick, noSleep};

class LibftdiRecording : public ::testing::Test {
protected:
    void SetUp() override
    {
        bus = &bus_;
        Set_LibftdiCalls(&recordingCalls);
        Set_DiagnosticSink([this](const std::string& text) { diagnostics.push_back(text); });
        Set_MainWindowOutputs(&log);
        select("");
    }
    void TearDown() override
    {
        Close_ComPort();
        Clear_LineLost();
        Set_D2xxTable(nullptr);
        Set_LibftdiCalls(nullptr);
        Set_MainWindowOutputs(nullptr);
        Set_DiagnosticSink(nullptr);
        Set_PlatformClock(nullptr);
        bus = nullptr;
    }
    void select(const std::string& port)
    {
        std::string error;
        ASSERT_TRUE(Select_SerialBackend({"libftdi", port, ""}, &error)) << error;
    }
    static void writeFrame(const std::vector<std::uint8_t>& bytes)
    {
        for (std::uint8_t byte : bytes)
            Write_ComByte(byte);
    }

    Bus bus_;
    std::vector<std::string> diagnostics;
    LastOutputs log;
};

// The converter answers at once (event character 0x01, 1 ms latency timer) while the
// update runs, and is left as it was found; the frame leaves in one transfer, only when
// the answer is read.
TEST_F(LibftdiRecording, SetsTheConverterUpForAnswersAndPutsItBack)
{
    ASSERT_EQ(Open_ComPort(), 0);
    writeFrame({0x00, 0x0A, 0x01});
    EXPECT_TRUE(bus_.writeSizes.empty()) << "nothing leaves before the answer is read";
    EXPECT_EQ(Read_ComByte(), 0x00);
    EXPECT_EQ(Read_ComByte(), 0x06);
    EXPECT_EQ(Read_ComByte(), 0x01);
    EXPECT_EQ(Read_ComByte(), -1);
    Close_ComPort();

    const std::vector<std::string> expected{
        "open FT0A1B2C", "latency 1", "event char 1 1",
        "reset",         "latency 1", "event char 1 1",  // the reset may restore defaults
        "baud 115200",   "line 8 0 0", "flow 0",  "purge rx tx",
        "write 3",
        "event char 0 0", "latency 16", "close"};
    EXPECT_EQ(bus_.calls, expected);
    EXPECT_TRUE(diagnostics.empty());
}

// A whole update: every packet's frame is one USB transfer, however long it is.
TEST_F(LibftdiRecording, EveryFrameOfAnUpdateIsOneTransfer)
{
    Set_PlatformClock(&noPause);
    (void)Run_Update();
    ASSERT_EQ(DownloadState, eStateDone) << log.status;
    ASSERT_EQ(bus_.writeSizes.size(), 123u);  // 121 data blocks, the header, the reboot
    EXPECT_EQ(bus_.writeSizes.back(), 3u);    // the reboot packet: 00 0A 01
    std::size_t longest = 0;
    for (std::size_t size : bus_.writeSizes)
        longest = std::max(longest, size);
    EXPECT_GT(longest, 269u) << "a header or data frame with its escapes";
}

// libusb hands over the bytes of a transfer that timed out just as they came; libftdi
// 1.5's ftdi_read_data would drop them with the time-out, losing answers. None is lost.
TEST_F(LibftdiRecording, AnswersInATimedOutTransferAreKept)
{
    Set_PlatformClock(&noPause);
    bus_.timeOutWithData = true;
    (void)Run_Update();
    ASSERT_EQ(DownloadState, eStateDone) << log.status;
    EXPECT_EQ(bus_.writeSizes.size(), 123u) << "a packet was sent again";
}

// A write the converter does not take drops the rest of that frame, and the next frame
// goes out whole: the run's answer time-out resends the packet.
TEST_F(LibftdiRecording, AFrameTheConverterDidNotTakeIsDropped)
{
    ASSERT_EQ(Open_ComPort(), 0);
    bus_.writeResult = -1;  // "usb bulk write failed", the device still there
    writeFrame({0x00, 0x0A, 0x01});
    EXPECT_EQ(Read_ComByte(), -1);
    EXPECT_FALSE(Line_Lost());

    bus_.writeResult = 0;
    writeFrame({0x00, 0x0A, 0x01});
    EXPECT_EQ(Read_ComByte(), 0x00);
    EXPECT_EQ(bus_.writeSizes, std::vector<std::size_t>{3});
}

// A converter that is gone ends the run at once with the reason, on the write and on the
// read side alike.
TEST_F(LibftdiRecording, AConverterThatIsGoneLosesTheLine)
{
    const struct {
        const char* name;
        int writeResult;
        int readResult;
        int configurationResult;
    } cases[] = {
        {"write fails, device asked", -1, 0, LIBUSB_ERROR_NO_DEVICE},
        {"write: device unavailable", -666, 0, 0},
        {"read: no device", 0, LIBUSB_ERROR_NO_DEVICE, 0},
        {"read fails, device asked", 0, LIBUSB_ERROR_IO, LIBUSB_ERROR_NO_DEVICE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus_ = Bus{};
        Clear_LineLost();  // as the channel's open does
        ASSERT_EQ(Open_ComPort(), 0);
        bus_.writeResult = c.writeResult;
        bus_.readResult = c.readResult;
        bus_.configurationResult = c.configurationResult;
        writeFrame({0x00, 0x0A, 0x01});
        EXPECT_EQ(Read_ComByte(), -1);
        ASSERT_TRUE(Line_Lost());
        EXPECT_NE(Line_LostReason().find("0403:6001 on USB bus 003 device 010"),
                  std::string::npos)
            << Line_LostReason();
        EXPECT_NE(Line_LostReason().find("VARO-Adapter"), std::string::npos)
            << Line_LostReason();
        Close_ComPort();
    }

    // A read that fails while the device still answers is no lost line.
    bus_ = Bus{};
    Clear_LineLost();
    ASSERT_EQ(Open_ComPort(), 0);
    bus_.readResult = LIBUSB_ERROR_IO;
    EXPECT_EQ(Read_ComByte(), -1);
    EXPECT_FALSE(Line_Lost());
}

// --port names a converter by its USB serial number; --list shows them.
TEST_F(LibftdiRecording, ChoosesAndListsConvertersBySerialNumber)
{
    bus_.serials = {"FT0A1B2C", "FT9Z8Y7X"};
    std::string error;
    const auto converters = List_LibftdiConverters(&error);
    EXPECT_TRUE(error.empty()) << error;
    ASSERT_EQ(converters.size(), 2u);
    EXPECT_EQ(converters[1].backend, "libftdi");
    EXPECT_EQ(converters[1].port, "usb:003:011");
    EXPECT_EQ(converters[1].serial, "FT9Z8Y7X");
    EXPECT_EQ(converters[1].product, "FT232R USB UART");

    select("FT9Z8Y7X");
    ASSERT_EQ(Open_ComPort(), 0);
    EXPECT_EQ(bus_.calls.front(), "open FT9Z8Y7X");
    Close_ComPort();

    select("NOSUCH01");
    EXPECT_EQ(Open_ComPort(), -1);
    ASSERT_FALSE(diagnostics.empty());
    EXPECT_NE(diagnostics.back().find("NOSUCH01"), std::string::npos) << diagnostics.back();

    // Without --port: the first converter on the bus.
    select("");
    bus_.calls.clear();
    ASSERT_EQ(Open_ComPort(), 0);
    EXPECT_EQ(bus_.calls.front(), "open FT0A1B2C");
}

}  // namespace
