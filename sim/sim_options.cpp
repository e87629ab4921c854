#include "sim_options.h"

#include <charconv>
#include <optional>
#include <string_view>

#include "sim_socket_path.h"

namespace varokey::sim {

namespace {

std::optional<Fault> faultOption(std::string_view name)
{
    if (name == "--reject") return Fault::Reject;
    if (name == "--garble") return Fault::Garble;
    if (name == "--silent") return Fault::Silent;
    if (name == "--split") return Fault::Split;
    if (name == "--pad") return Fault::Pad;
    if (name == "--empty") return Fault::Empty;
    if (name == "--flip-bit") return Fault::FlipBit;
    return std::nullopt;
}

bool parseMilliseconds(std::string_view text, std::chrono::milliseconds* value)
{
    unsigned ms = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
    if (ec != std::errc{} || end != text.data() + text.size() || ms > 60'000)
        return false;
    *value = std::chrono::milliseconds(ms);
    return true;
}

bool takesValue(std::string_view name)
{
    return name == "--socket" || name == "--path-file" || name == "--serial" ||
           name == "--firmware" || name == "--latency" || name == "--flash-ms" ||
           name == "--close-after" || name == "--report" || faultOption(name).has_value();
}

}  // namespace

bool ParseSimOptions(int argc, char** argv, SimOptions* options, std::string* error)
{
    options->socketPath = DefaultSocketPath();
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        std::string_view name = arg;
        std::optional<std::string_view> value;
        if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        if (takesValue(name) && !value) {
            if (i + 1 >= argc) {
                *error = std::string(name) + " needs a value";
                return false;
            }
            value = argv[++i];
        } else if (!takesValue(name) && value) {
            *error = std::string(name) + " takes no value";
            return false;
        }

        if (name == "--download-mode") {
            options->downloadMode = true;
        } else if (name == "--no-pacing") {
            options->pacing = false;
        } else if (name == "--short-form") {
            options->identity.shortForm = true;
        } else if (name == "--once") {
            options->once = true;
        } else if (name == "--verbose") {
            options->verbose = true;
        } else if (name == "--reject-all") {
            options->faults.rejectAll = true;
        } else if (name == "--help" || name == "-h") {
            options->help = true;
        } else if (name == "--socket") {
            options->socketPath = *value;
        } else if (name == "--path-file") {
            options->pathFile = *value;
        } else if (name == "--report") {
            options->reportFile = *value;
        } else if (name == "--serial") {
            if (!IsPrintableAscii(*value, SerialLength)) {
                *error = "--serial takes 10 printable ASCII characters, e.g. 4711000815";
                return false;
            }
            options->identity.serial = *value;
        } else if (name == "--firmware") {
            if (!IsPrintableAscii(*value, FirmwareLength)) {
                *error = "--firmware takes 8 printable ASCII characters, e.g. \" FW-0111\"";
                return false;
            }
            options->firmware = *value;
        } else if (name == "--latency" || name == "--flash-ms") {
            auto& target = name == "--latency" ? options->timing.latency : options->timing.flashWrite;
            if (!parseMilliseconds(*value, &target)) {
                *error = std::string(name) + " takes milliseconds from 0 to 60000";
                return false;
            }
        } else if (name == "--close-after") {
            std::uint32_t packets = 0;
            if (!ParsePositive(*value, &packets)) {
                *error = "--close-after takes a number of packets, 1 or more";
                return false;
            }
            options->faults.closeAfter = packets;
        } else if (const auto fault = faultOption(name)) {
            std::string why;
            if (!options->faults.Add(*fault, *value, &why)) {
                *error = std::string(name) + ": " + why;
                return false;
            }
        } else {
            *error = "unknown option " + std::string(arg);
            return false;
        }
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
  --socket PATH       control socket (default $XDG_RUNTIME_DIR/varokey-stick-sim.sock,
                      or /tmp/varokey-stick-sim-UID.sock)
  --path-file FILE    write the pty's path to FILE once the pty and the socket are ready
  --serial TEXT       serial number, 10 characters (default 4711000815)
  --firmware TEXT     firmware text, 8 characters (default " FW-0111")
  --short-form        report the identity in its 20-character short form
  --latency MS        converter answer latency (default 0)
  --flash-ms MS       flash write time per data block (default 0)
  --no-pacing         do not pace the line at 115200 baud (for fast tests)
  --report FILE       write a JSON report after each reboot and at exit
  --once              exit once the reboot command has been handled

Faults, each on a comma-separated list of packet numbers counted from 1, resends included:
  --reject LIST       answer 7
  --garble LIST       answer a byte that is neither 6 nor 7
  --silent LIST       leave unanswered
  --split LIST        send the answer frame in two pieces with a pause
  --pad LIST          send two bytes after the answer's frame end
  --empty LIST        answer with an empty frame (00 01)
  --flip-bit LIST     flip one bit of the received packet (its CRC check then fails)
  --reject-all        answer 7 to every packet
  --close-after N     close the line after N packets

  --verbose           log every packet and answer on standard error
  --help              show this text
)";
}

}  // namespace varokey::sim
