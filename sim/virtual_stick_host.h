#pragma once
// Runs the virtual stick: the boot loader behind the pty, paced like a 115200 baud line,
// and the control socket for the stick library, all on one thread around ppoll().

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "boot_loader_emulator.h"
#include "control_server.h"
#include "line_pacer.h"
#include "pty_line.h"
#include "sim_options.h"
#include "stick_link.h"

namespace varokey::sim {

class VirtualStickHost {
public:
    explicit VirtualStickHost(SimOptions options);

    // Opens the pty and the control socket, then announces the pty in --path-file.
    [[nodiscard]] bool Start(std::string* error);
    // Serves until SIGTERM/SIGINT, --once or --close-after ends it; returns the exit code.
    int Run();

    [[nodiscard]] const std::string& PtyPath() const { return line_.SlavePath(); }
    [[nodiscard]] const std::string& SocketPath() const { return control_.Path(); }
    // The stick as it came up: as the options describe it, or as --state kept it.
    [[nodiscard]] const BootLoaderEmulator& Stick() const { return emulator_; }

    // Set from the signal handler.
    static volatile int stopRequested;

private:
    struct TimedByte {
        SimClock::time_point due;
        std::uint8_t byte;
    };

    void readLine(SimClock::time_point now);
    void writeDue(SimClock::time_point now);
    void schedule(const LinkReaction& reaction, SimClock::time_point frameEnd);
    // True once everything sent has been read by the updater (or a grace time passed).
    bool answersRead(SimClock::time_point now);
    void writeReport();
    // Keeps the stick's state in --state's file, when one is named.
    void keepState();
    void log(const std::string& text) const;

    SimOptions options_;
    BootLoaderEmulator emulator_;
    StickLink link_;
    PtyLine line_;
    ControlServer control_;
    LinePacer rxPacer_;
    LinePacer txPacer_;
    std::deque<TimedByte> tx_;
    struct TimedRepeat {
        SimClock::time_point due;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<TimedRepeat> repeats_;  // by due time; each goes out between frames
    bool midFrame_ = false;             // a frame start has gone out, its end not yet
    bool closeWhenSent_ = false;
    std::optional<SimClock::time_point> lastAnswerSent_;
    bool exitWhenSent_ = false;
    bool lineClosed_ = false;
    std::string lineSettings_;  // as the last packet found them
    SimClock::time_point lineQuietUntil_{};
};

}  // namespace varokey::sim
