#pragma once
// The updater's end of the virtual stick's line, for tests that talk to it directly.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class PtyClient {
public:
    explicit PtyClient(const std::string& path);
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;
    ~PtyClient();

    bool IsOpen() const { return fd_ >= 0; }
    bool Write(const std::vector<std::uint8_t>& bytes);
    // Reads until `count` bytes came, the line hung up, or `limit` passed.
    std::vector<std::uint8_t> Read(std::size_t count, std::chrono::milliseconds limit);
    // True once reading reports the line hung up (EOF or EIO) within `limit`.
    bool HungUp(std::chrono::milliseconds limit);

private:
    int fd_ = -1;
};
