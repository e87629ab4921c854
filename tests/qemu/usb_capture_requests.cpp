// Reads a USB capture as QEMU writes it (pcap, Linux usbmon headers) and lists the FTDI
// vendor requests in it: the settings a program asked the converter for, in order.
//
//   usb-capture-requests FILE                  one line per request
//   usb-capture-requests --check-libftdi FILE  exit 0 when every session that read the
//       latency timer then set it to 1 ms and the event character to 0x01, and at its end
//       switched the event character off and put the timer read back
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Request {
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    int answer = -1;  // the byte a reading request got back
};

constexpr std::uint8_t kSetEventChar = 0x06;
constexpr std::uint8_t kSetLatency = 0x09;
constexpr std::uint8_t kGetLatency = 0x0A;

const char* nameOf(std::uint8_t request)
{
    switch (request) {
    case 0x00: return "reset";
    case 0x01: return "modem control";
    case 0x02: return "flow control";
    case 0x03: return "baud rate";
    case 0x04: return "data characteristics";
    case kSetEventChar: return "event character";
    case 0x07: return "error character";
    case kSetLatency: return "set latency timer";
    case kGetLatency: return "get latency timer";
    default: return "other";
    }
}

std::uint32_t le32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

bool readRequests(const char* path, std::vector<Request>* requests)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<unsigned char> file{std::istreambuf_iterator<char>(in), {}};
    if (file.size() < 24 || le32(file.data()) != 0xA1B2C3D4 || le32(file.data() + 20) != 220)
        return false;
    std::uint64_t pendingId = 0;
    bool pending = false;
    for (std::size_t at = 24; at + 16 <= file.size();) {
        const std::uint32_t captured = le32(&file[at + 8]);
        const unsigned char* packet = &file[at + 16];
        at += 16 + captured;
        if (at > file.size() || captured < 64)
            break;
        std::uint64_t id = 0;
        std::memcpy(&id, packet, sizeof id);
        const char type = static_cast<char>(packet[8]);
        const bool control = packet[9] == 2;
        if (!control)
            continue;
        const unsigned char* setup = packet + 40;
        if (type == 'S' && packet[14] == 0 && (setup[0] & 0x60) == 0x40) {
            requests->push_back({setup[1], le16(setup + 2), -1});
            pendingId = id;
            pending = true;
        } else if (type == 'C' && pending && id == pendingId) {
            pending = false;
            if (captured > 64 && requests->back().request == kGetLatency)
                requests->back().answer = packet[64];
        }
    }
    return true;
}

// A libftdi session reads the timer, sets it to 1 ms and sets the event character; the
// kernel's ftdi_sio reads and sets the timer too, but never the event character.
bool checkLibftdi(const std::vector<Request>& requests)
{
    int sessions = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (requests[i].request != kGetLatency || requests[i].answer < 0)
            continue;
        if (i + 2 >= requests.size() || requests[i + 2].request != kSetEventChar)
            continue;
        const int before = requests[i].answer;
        // libftdi takes 1 to 255 ms and refuses to send 0, the timer QEMU's chip starts
        // with (a real chip's is 1 to 255): that one cannot be put back.
        const std::size_t steps = before == 0 ? 3 : 4;
        // Looked for in this order: the two settings at open, the two at close.
        const Request wanted[] = {{kSetLatency, 1}, {kSetEventChar, 0x0101},
                                  {kSetEventChar, 0x0000},
                                  {kSetLatency, static_cast<std::uint16_t>(before)}};
        std::size_t next = 0;
        for (std::size_t j = i + 1; j < requests.size() && next < steps; ++j) {
            if (requests[j].request == kGetLatency)
                break;  // the next session began
            if (requests[j].request == wanted[next].request && requests[j].value == wanted[next].value)
                ++next;
        }
        std::printf("libftdi session %d: latency timer read %d; %s\n", ++sessions, before,
                    next < steps ? "settings incomplete"
                    : before == 0 ? "set 1 ms and event character 0x01; event character put back, "
                                    "the timer left at 1 ms (libftdi cannot set 0)"
                                  : "set 1 ms and event character 0x01, both put back");
        if (next < steps)
            return false;
    }
    return sessions > 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const bool check = argc == 3 && std::string(argv[1]) == "--check-libftdi";
    if (argc != 2 && !check) {
        std::fprintf(stderr, "usage: usb-capture-requests [--check-libftdi] FILE\n");
        return 2;
    }
    std::vector<Request> requests;
    if (!readRequests(argv[argc - 1], &requests)) {
        std::fprintf(stderr, "usb-capture-requests: %s is not a USB capture\n", argv[argc - 1]);
        return 2;
    }
    if (check)
        return checkLibftdi(requests) ? 0 : 1;
    for (const Request& r : requests) {
        std::printf("%-22s value 0x%04x", nameOf(r.request), r.value);
        if (r.answer >= 0)
            std::printf(" answer %d", r.answer);
        std::printf("\n");
    }
    return 0;
}
