#include "sim_options.h"

#include <getopt.h>

#include <charconv>
#include <iterator>
#include <utility>
#include <vector>
#include <optional>
#include <string_view>

#include "sim_socket_path.h"

namespace varokey::sim {

namespace {

// Codes of the long options without a short form, above every character.
enum LongOption : int {
    oDownloadMode = 256,
    oNoPacing,
    oShortForm,
    oOnce,
    oVerbose,
    oRejectAll,
    oSocket,
    oPathFile,
    oReport,
    oSerial,
    oFirmware,
    oLatency,
    oStayInDownloadMode,
    oLatencySpread,
    oSeed,
    oFlashMs,
    oLateMs,
    oDoubleMs,
    oCloseAfter,
    oNoiseMs,
    oState,
    oFaultFirst,  // one code per fault from here on, in the order of faultNames
};

constexpr std::pair<const char*, Fault> faultNames[] = {
    {"reject", Fault::Reject}, {"garble", Fault::Garble}, {"silent", Fault::Silent},
    {"split", Fault::Split},   {"pad", Fault::Pad},       {"empty", Fault::Empty},
    {"flip-bit", Fault::FlipBit}, {"late", Fault::Late},  {"double", Fault::Double},
    {"flood", Fault::Flood}, {"fragment", Fault::Fragment}, {"noise", Fault::Noise},
};
constexpr int faultCount = static_cast<int>(std::size(faultNames));

bool parseMilliseconds(std::string_view text, std::chrono::milliseconds* value)
{
    unsigned ms = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
    if (ec != std::errc{} || end != text.data() + text.size() || ms > 60'000)
        return false;
    *value = std::chrono::milliseconds(ms);
    return true;
}

std::vector<option> optionTable()
{
    std::vector<option> table = {
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {"download-mode", no_argument, nullptr, oDownloadMode},
        {"no-pacing", no_argument, nullptr, oNoPacing},
        {"short-form", no_argument, nullptr, oShortForm},
        {"once", no_argument, nullptr, oOnce},
        {"verbose", no_argument, nullptr, oVerbose},
        {"reject-all", no_argument, nullptr, oRejectAll},
        {"socket", required_argument, nullptr, oSocket},
        {"path-file", required_argument, nullptr, oPathFile},
        {"report", required_argument, nullptr, oReport},
        {"serial", required_argument, nullptr, oSerial},
        {"firmware", required_argument, nullptr, oFirmware},
        {"latency", required_argument, nullptr, oLatency},
        {"stay-in-download-mode", no_argument, nullptr, oStayInDownloadMode},
        {"latency-spread", required_argument, nullptr, oLatencySpread},
        {"seed", required_argument, nullptr, oSeed},
        {"flash-ms", required_argument, nullptr, oFlashMs},
        {"late-ms", required_argument, nullptr, oLateMs},
        {"double-ms", required_argument, nullptr, oDoubleMs},
        {"close-after", required_argument, nullptr, oCloseAfter},
        {"noise-ms", required_argument, nullptr, oNoiseMs},
        {"state", required_argument, nullptr, oState},
    };
    for (int i = 0; i < faultCount; ++i)
        table.push_back({faultNames[i].first, required_argument, nullptr, oFaultFirst + i});
    table.push_back({nullptr, 0, nullptr, 0});
    return table;
}

}  // namespace

bool ParseSimOptions(int argc, char** argv, SimOptions* options, std::string* error)
{
    options->socketPath = DefaultSocketPath();
    const std::vector<option> table = optionTable();
    // '+': options end at the first other argument; ':': a missing value is told apart
    // from an unknown option, and getopt prints nothing itself.
    optind = 0;
    opterr = 0;
    for (;;) {
        const int previous = optind ? optind : 1;
        const int code = getopt_long(argc, argv, "+:hV", table.data(), nullptr);
        if (code == -1)
            break;
        const std::string_view value = optarg ? optarg : "";
        const std::string given = previous < argc ? argv[previous] : "";
        switch (code) {
        case 'h':
            options->help = true;
            break;
        case 'V':
            options->version = true;
            break;
        case oDownloadMode:
            options->downloadMode = true;
            break;
        case oNoPacing:
            options->pacing = false;
            break;
        case oShortForm:
            options->identity.shortForm = true;
            break;
        case oOnce:
            options->once = true;
            break;
        case oVerbose:
            options->verbose = true;
            break;
        case oRejectAll:
            options->faults.rejectAll = true;
            break;
        case oSocket:
            options->socketPath = value;
            break;
        case oPathFile:
            options->pathFile = value;
            break;
        case oReport:
            options->reportFile = value;
            break;
        case oState:
            options->stateFile = value;
            break;
        case oSerial:
            if (!IsPrintableAscii(value, SerialLength)) {
                *error = "--serial takes 10 printable ASCII characters, e.g. 4711000815";
                return false;
            }
            options->identity.serial = value;
            break;
        case oFirmware:
            if (!IsPrintableAscii(value, FirmwareLength)) {
                *error = "--firmware takes 8 printable ASCII characters, e.g. \" FW-0111\"";
                return false;
            }
            options->firmware = value;
            break;
        case oStayInDownloadMode:
            options->downloadMode = true;
            options->stayInDownloadMode = true;
            break;
        case oSeed:
            if (!ParsePositive(value, &options->timing.spreadSeed)) {
                *error = "--seed takes a number, 1 or more";
                return false;
            }
            break;
        case oLatency:
        case oLatencySpread:
        case oFlashMs:
        case oLateMs:
        case oDoubleMs:
        case oNoiseMs: {
            auto& target = code == oLatency        ? options->timing.latency
                           : code == oLatencySpread ? options->timing.latencySpread
                           : code == oFlashMs       ? options->timing.flashWrite
                           : code == oLateMs        ? options->timing.lateDelay
                           : code == oNoiseMs       ? options->timing.noiseDelay
                                                    : options->timing.doubleGap;
            if (!parseMilliseconds(value, &target)) {
                *error = given.substr(0, given.find('=')) + " takes milliseconds from 0 to 60000";
                return false;
            }
            break;
        }
        case oCloseAfter: {
            std::uint32_t packets = 0;
            if (!ParsePositive(value, &packets)) {
                *error = "--close-after takes a number of packets, 1 or more";
                return false;
            }
            options->faults.closeAfter = packets;
            break;
        }
        case ':':
            *error = given.substr(0, given.find('=')) + " needs a value";
            return false;
        case '?':
            // getopt names a known option that was given a value it does not take.
            if (optopt != 0 && given.starts_with("--") && given.find('=') != std::string::npos) {
                *error = given.substr(0, given.find('=')) + " takes no value";
                return false;
            }
            *error = optopt && optopt < 256 && !given.starts_with("--")
                         ? "unknown option -" + std::string(1, static_cast<char>(optopt))
                         : "unknown option " + given.substr(0, given.find('='));
            return false;
        default: {
            const int fault = code - oFaultFirst;
            if (fault < 0 || fault >= faultCount) {
                *error = "unknown option " + given;
                return false;
            }
            std::string why;
            if (!options->faults.Add(faultNames[fault].second, value, &why)) {
                *error = std::string("--") + faultNames[fault].first + ": " + why;
                return false;
            }
            break;
        }
        }
    }
    if (optind < argc) {
        *error = "unexpected argument \"" + std::string(argv[optind]) + "\"";
        return false;
    }
    return true;
}

std::string SimUsage()
{
    return R"(Usage: varokey-stick-sim [OPTION]...
A virtual VARO-Key: the stick's boot loader behind a pseudo-terminal, and a control
socket through which libvarokey-sim-stick.so reads its identity and switches it into
download mode. It runs until SIGTERM or SIGINT (Ctrl+C) unless --once is given.

  --download-mode     start in download mode (default: application mode, in which the
                      serial line is ignored until initSwDownLoad switches it)
  --stay-in-download-mode
                      start in download mode and go back to it after every reboot,
                      for an updater that cannot reach the control socket (e.g. one
                      in a virtual machine whose converter's far end is this pty);
                      the report (--report) is then written after every packet
  --socket PATH       control socket (default $XDG_RUNTIME_DIR/varokey-stick-sim.sock,
                      or /tmp/varokey-stick-sim-UID.sock)
  --path-file FILE    write the pty's path to FILE once the pty and the socket are ready
  --serial TEXT       serial number, 10 characters (default 4711000815)
  --firmware TEXT     firmware text, 8 characters (default " FW-0111")
  --short-form        report the identity in its 20-character short form
  --latency MS        converter answer latency (default 0)
  --latency-spread MS each answer waits a further random 0 to MS ms (default 0)
  --seed N            start of the random answer delays (default 1)
  --flash-ms MS       flash write time per data block (default 0)
  --no-pacing         send answers at once instead of at 115200 baud (for fast
                      tests); an answer still waits until its frame could have come
                      through the line
  --report FILE       write a JSON report after each reboot and at exit
  --once              exit once the reboot command has been handled
  --state FILE        keep the stick's flash and mode in FILE between runs of this
                      program, as a stick keeps them while unplugged: one left in its
                      boot loader (an update stopped half-way) comes up there again,
                      holding what it received, answers on the line without a switch
                      into download mode, and is not found by the stick library until
                      an image has been sent and booted; FILE, once there, decides
                      over --download-mode and --firmware

Faults, each on a comma-separated list of packet numbers counted from 1, resends included:
  --reject LIST       answer 7
  --garble LIST       answer a byte that is neither 6 nor 7
  --silent LIST       leave unanswered
  --split LIST        send the answer frame in two pieces with a pause
  --pad LIST          send two bytes after the answer's frame end
  --empty LIST        answer with an empty frame (00 01)
  --flip-bit LIST     flip one bit of the received packet (its CRC check then fails)
  --late LIST         take the packet but answer only after --late-ms (a long erase)
  --late-ms MS        the delay of a late answer (default 3500)
  --double LIST       answer twice: the answer comes again --double-ms after the first,
                      between whatever other answers are on the line by then
  --double-ms MS      the delay of the repeated answer (default 2; up to just under
                      the updater's 3000 ms time-out makes a late repeat)
  --flood LIST        answer with 20 s of 0x00 bytes instead of a frame
  --fragment LIST     send the start of an acknowledgement (00 06) whose frame end
                      is lost, and the real answer 10 ms later
  --noise LIST        a lone 0x00 on the line --noise-ms after the answer
  --noise-ms MS       the delay of the noise byte (default 1000)
  --reject-all        answer 7 to every packet
  --close-after N     close the line after N packets

  --verbose           log every packet and answer on standard error
  -h, --help          show this text
  -V, --version       show the version

A value may follow its option as the next argument or after '='; "--" ends the options.
)";
}

}  // namespace varokey::sim
