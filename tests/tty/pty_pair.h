#pragma once
// A pseudo-terminal for the tests: the test holds the master side and plays the converter
// with the boot loader behind it; the code under test opens the slave side by its path,
// as it would open /dev/ttyUSB0.

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/read_until.h"

class PtyPair {
public:
    PtyPair()
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) {
            char name[128] = {};
            if (ptsname_r(master_, name, sizeof name) == 0)
                slavePath_ = name;
        }
    }
    ~PtyPair() { closeMaster(); }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return master_ >= 0 && !slavePath_.empty(); }
    int master() const { return master_; }
    const std::string& slavePath() const { return slavePath_; }

    // Hangs up the line, as pulling the converter's plug does.
    void closeMaster()
    {
        if (master_ >= 0)
            close(master_);
        master_ = -1;
    }

    bool send(const std::vector<std::uint8_t>& bytes)
    {
        return write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // What the slave side wrote, until `count` bytes came or `limit` passed.
    std::vector<std::uint8_t> receive(std::size_t count,
                                      std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        return Read_Until(master_, count, limit);
    }

private:
    int master_ = -1;
    std::string slavePath_;
};
