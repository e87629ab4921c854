#pragma once
// Starts the virtual stick (varokey-stick-sim) as a child process for a front end's
// --simulate, and finds the virtual stick's library that goes with it. No Qt here: both
// front ends use it.

#include <string>
#include <sys/types.h>
#include <vector>

struct SimulatorLaunch {
    bool downloadMode = false;            // start already switched into download mode
    std::vector<std::string> extraArgs;   // passed on to varokey-stick-sim
};

class SimulatorProcess {
public:
    SimulatorProcess() = default;
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;
    ~SimulatorProcess();  // stops the child

    // Spawns varokey-stick-sim, waits (bounded) until it reports its pty path, and points
    // this process at its control socket so that the virtual stick's library finds it.
    bool Start(const SimulatorLaunch& launch, std::string* error);
    void Stop();
    bool Running() const { return pid_ > 0; }

    const std::string& PtyPath() const { return ptyPath_; }
    const std::string& SocketPath() const { return socketPath_; }

private:
    pid_t pid_ = -1;
    std::string ptyPath_;
    std::string socketPath_;
    std::string workDir_;
};

// Where the programs of this build or installation live, found from /proc/self/exe:
// <bindir>/varokey-stick-sim and <bindir>/../lib/varokey/libvarokey-sim-stick.so.
std::string Find_SimulatorExecutable();
std::string Find_SimulatorStickLibrary();
