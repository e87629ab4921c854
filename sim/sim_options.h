#pragma once
// The command line of varokey-stick-sim.

#include <string>

#include "control_protocol.h"
#include "fault_plan.h"
#include "stick_link.h"

namespace varokey::sim {

struct SimOptions {
    bool downloadMode = false;
    // Back into download mode after every reboot, for updaters that cannot reach the
    // control socket (in a virtual machine) and so cannot switch the stick themselves.
    bool stayInDownloadMode = false;
    std::string socketPath;     // default: DefaultSocketPath()
    std::string pathFile;
    StickIdentity identity;
    std::string firmware = " FW-0111";
    LinkTiming timing;
    bool pacing = true;
    FaultPlan faults;
    std::string reportFile;
    // Where the stick keeps its flash and mode between runs of the program, as a stick
    // keeps them while unplugged; empty: every run starts afresh.
    std::string stateFile;
    bool once = false;
    bool verbose = false;       // log every packet and answer on standard error
    bool help = false;
    bool version = false;
};

// Fills `options` from argv[1..]; false with a message on a usage error.
[[nodiscard]] bool ParseSimOptions(int argc, char** argv, SimOptions* options, std::string* error);

[[nodiscard]] std::string SimUsage();

}  // namespace varokey::sim
