#pragma once
// Runs varokey-stick-sim as a child process for a test: its own socket, path file and
// report in a fresh temporary directory, started with posix_spawn and stopped with SIGTERM.

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

class SimChild {
public:
    explicit SimChild(std::vector<std::string> extraArgs);
    SimChild(const SimChild&) = delete;
    SimChild& operator=(const SimChild&) = delete;
    ~SimChild();

    // Spawns the program and waits (bounded) until it names its pty.
    [[nodiscard]] bool Start(std::string* error);
    // SIGTERM, then a bounded wait; returns the exit status or -1 (killed, not started).
    int Stop();
    // Waits (bounded) for the child to end by itself; returns the exit status or -1.
    int WaitForExit(std::chrono::milliseconds limit);

    const std::string& PtyPath() const { return ptyPath_; }
    const std::string& SocketPath() const { return socketPath_; }
    const std::string& ReportPath() const { return reportPath_; }
    const std::string& Directory() const { return dir_; }
    // The report's text; empty when there is none yet.
    std::string Report() const;

private:
    std::vector<std::string> extraArgs_;
    std::string dir_;
    std::string ptyPath_;
    std::string socketPath_;
    std::string reportPath_;
    std::string pathFile_;
    pid_t pid_ = -1;
    int status_ = -1;
};

// The raw text of one field of a flat JSON object ("123", "true", "\" FW-0112\"").
std::string JsonField(const std::string& json, const std::string& key);
