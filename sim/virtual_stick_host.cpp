#include "virtual_stick_host.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <poll.h>
#include <unistd.h>

#include "atomic_file.h"
#include "control_protocol.h"
#include "sim_report.h"

namespace varokey::sim {

volatile int VirtualStickHost::stopRequested = 0;

namespace {

// A hung-up master reports POLLHUP without pause; wait this long before looking again.
constexpr auto HangupBackoff = std::chrono::milliseconds(50);
// A hang-up throws away what the updater has not read yet, so the line stays up until the
// last answer has been read, within these bounds. The lower one covers the kernel's
// hand-over of written bytes to the reading side, which is not immediate.
constexpr auto CloseSettle = std::chrono::milliseconds(50);
constexpr auto CloseGrace = std::chrono::milliseconds(1000);
constexpr auto DrainPoll = std::chrono::milliseconds(5);

}  // namespace

VirtualStickHost::VirtualStickHost(SimOptions options)
    : options_(std::move(options)),
      emulator_(options_.firmware),
      link_(emulator_, options_.faults, options_.timing),
      // Even unpaced, no answer leaves before its frame could have come through a
      // 115200 baud line: the updater counts on that to tell answers apart.
      rxPacer_(true),
      txPacer_(options_.pacing)
{
    if (options_.downloadMode)
        emulator_.EnterDownloadMode();
}

bool VirtualStickHost::Start(std::string* error)
{
    if (!options_.stateFile.empty()) {
        std::ifstream in(options_.stateFile, std::ios::binary);
        const std::string state((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // No file yet: a new stick, as the options describe it.
        if (in.is_open() && !emulator_.FromState(state)) {
            *error = "--state " + options_.stateFile + " holds no state of a virtual stick";
            return false;
        }
    }
    if (!line_.Open(error))
        return false;
    if (!control_.Listen(options_.socketPath, error))
        return false;
    if (!options_.pathFile.empty() &&
        !WriteFileAtomically(options_.pathFile, line_.SlavePath() + "\n", error))
        return false;
    return true;
}

int VirtualStickHost::Run()
{
    // The signals stay blocked except inside ppoll, so a stop request cannot slip in
    // between the check of the flag and the wait.
    sigset_t blocked, original;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGINT);
    sigprocmask(SIG_BLOCK, &blocked, &original);
    sigset_t waiting = original;
    sigdelset(&waiting, SIGTERM);
    sigdelset(&waiting, SIGINT);

    const auto handler = [this](std::string_view request) {
        const std::string reply = AnswerControlRequest(request, options_.identity, emulator_);
        log("control: " + std::string(request) + " -> " + reply.substr(0, reply.size() - 1));
        keepState();
        return reply;
    };

    std::vector<pollfd> fds;
    while (!stopRequested) {
        auto now = SimClock::now();
        writeDue(now);
        if (closeWhenSent_ && answersRead(now)) {
            log("closing the line as asked (--close-after)");
            line_.Close();
            lineClosed_ = true;
            // The stick's converter is gone; there is nothing left to serve.
            break;
        }
        if (exitWhenSent_ && answersRead(now))
            break;

        fds.clear();
        const bool watchLine = !lineClosed_ && now >= lineQuietUntil_;
        if (watchLine)
            fds.push_back({line_.MasterFd(), POLLIN, 0});
        control_.AddPollFds(&fds);

        std::optional<SimClock::time_point> wake;
        if (!tx_.empty())
            wake = tx_.front().due;
        if (!repeats_.empty())
            wake = wake ? std::min(*wake, repeats_.front().due) : repeats_.front().due;
        if (!watchLine && !lineClosed_)
            wake = wake ? std::min(*wake, lineQuietUntil_) : lineQuietUntil_;
        timespec timeout{};
        timespec* timeoutPointer = nullptr;
        if (wake) {
            const auto wait = std::max(SimClock::duration::zero(), *wake - now);
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
            timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
            timeoutPointer = &timeout;
        }
        const int ready = ::ppoll(fds.data(), fds.size(), timeoutPointer, &waiting);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            std::fprintf(stderr, "varokey-stick-sim: waiting for the line failed: %s\n",
                         std::strerror(errno));
            break;
        }
        now = SimClock::now();
        if (watchLine) {
            const short revents = fds.front().revents;
            if (revents & POLLIN)
                readLine(now);
            else if (revents & (POLLHUP | POLLERR))
                lineQuietUntil_ = now + HangupBackoff;
        }
        control_.Service(fds, handler);
    }
    writeReport();
    keepState();
    control_.Close();
    sigprocmask(SIG_SETMASK, &original, nullptr);
    return 0;
}

bool VirtualStickHost::answersRead(SimClock::time_point now)
{
    if (!tx_.empty() || !repeats_.empty())
        return false;
    if (!lastAnswerSent_)
        lastAnswerSent_ = now;
    const auto waited = now - *lastAnswerSent_;
    if ((waited >= CloseSettle && line_.Unread() == 0) || waited >= CloseGrace)
        return true;
    // Look again shortly; the line itself is not listened to meanwhile.
    lineQuietUntil_ = now + DrainPoll;
    return false;
}

void VirtualStickHost::readLine(SimClock::time_point now)
{
    if (closeWhenSent_) {
        // Nothing after the last packet reaches the stick any more.
        lineQuietUntil_ = now + DrainPoll;
        return;
    }
    std::uint8_t buffer[4096];
    const ssize_t n = ::read(line_.MasterFd(), buffer, sizeof buffer);
    if (n <= 0) {
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            lineQuietUntil_ = now + HangupBackoff;
        return;
    }
    // The boot loader sees each byte at once, but what it sends back is timed from the
    // moment the frame's last byte would have come through the line. That keeps the
    // answer where a real line puts it without waking for every byte.
    for (ssize_t i = 0; i < n; ++i) {
        const SimClock::time_point through = rxPacer_.Through(now);
        const auto reaction = link_.Feed(buffer[i]);
        if (!reaction)
            continue;
        schedule(*reaction, through);
        if (reaction->closeLine) {
            // Nothing after the last packet reaches the stick any more.
            closeWhenSent_ = true;
            return;
        }
    }
}

void VirtualStickHost::schedule(const LinkReaction& reaction, SimClock::time_point frameEnd)
{
    std::string answer;
    for (const auto& piece : reaction.pieces)
        for (std::uint8_t byte : piece.bytes) {
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02X", byte);
            answer += hex;
        }
    log("packet " + std::to_string(reaction.packet) + ":" +
        (answer.empty() ? std::string(" no answer") : answer) +
        (reaction.note.empty() ? "" : " (" + reaction.note + ")"));

    lineSettings_ = DescribeLineSettings(line_.MasterFd());
    SimClock::time_point ready = frameEnd;
    for (const auto& piece : reaction.pieces) {
        ready += piece.delay;
        for (std::uint8_t byte : piece.bytes) {
            ready = txPacer_.Through(ready);
            tx_.push_back({ready, byte});
        }
    }
    for (const AnswerPiece& after : reaction.afterwards) {
        const TimedRepeat repeat{ready + after.delay, after.bytes};
        repeats_.insert(std::upper_bound(repeats_.begin(), repeats_.end(), repeat,
                                         [](const auto& a, const auto& b) { return a.due < b.due; }),
                        repeat);
    }
    // Each packet may have changed the flash: the stick keeps it, also when the program is
    // killed the next moment.
    keepState();
    // An updater in a virtual machine reads the report to learn what each of its runs did,
    // also a run that failed before its reboot command.
    if (options_.stayInDownloadMode && !reaction.rebooted)
        writeReport();
    if (reaction.rebooted) {
        log(emulator_.Booted() ? "rebooted into" + emulator_.Firmware()
                               : "reboot without a verified header: staying in the boot loader");
        writeReport();
        if (options_.stayInDownloadMode)
            emulator_.EnterDownloadMode();
        if (options_.once)
            exitWhenSent_ = true;
    }
}

void VirtualStickHost::writeDue(SimClock::time_point now)
{
    // A full input queue on the updater's side loses a byte, as a converter's
    // overflowing buffer would.
    const auto put = [this](std::uint8_t byte) {
        if (!lineClosed_) {
            [[maybe_unused]] const ssize_t written = ::write(line_.MasterFd(), &byte, 1);
        }
    };
    for (;;) {
        // A repeat that is due goes out as soon as no other frame is half-way out.
        if (!midFrame_ && !repeats_.empty() && repeats_.front().due <= now) {
            for (std::uint8_t byte : repeats_.front().bytes)
                put(byte);
            repeats_.erase(repeats_.begin());
            continue;
        }
        if (tx_.empty() || tx_.front().due > now)
            break;
        const std::uint8_t byte = tx_.front().byte;
        tx_.pop_front();
        if (byte == 0x00)
            midFrame_ = true;
        else if (byte == 0x01)
            midFrame_ = false;
        put(byte);
    }
}

void VirtualStickHost::writeReport()
{
    if (options_.reportFile.empty())
        return;
    std::string error;
    if (!WriteFileAtomically(options_.reportFile,
                             ReportJson(emulator_, link_.Counters(), lineClosed_, lineSettings_),
                             &error))
        std::fprintf(stderr, "varokey-stick-sim: report not written: %s\n", error.c_str());
}

void VirtualStickHost::keepState()
{
    if (options_.stateFile.empty())
        return;
    std::string error;
    if (!WriteFileAtomically(options_.stateFile, emulator_.State(), &error))
        std::fprintf(stderr, "varokey-stick-sim: state not kept: %s\n", error.c_str());
}

void VirtualStickHost::log(const std::string& text) const
{
    if (options_.verbose)
        std::fprintf(stderr, "varokey-stick-sim: %s\n", text.c_str());
}

}  // namespace varokey::sim
