#pragma once
// The virtual stick's end of the serial line: the master side of a pseudo-terminal. The
// updater opens the slave side as it would /dev/ttyUSB0.

#include <string>

namespace varokey::sim {

// The line settings of the pseudo-terminal behind `fd`, as a program at its far end left
// them: "115200 8N1 raw, no flow control", or e.g. "9600 7E2 canonical, echo, RTS/CTS".
// A converter emulator (QEMU's usb-serial) sets the rate and frame format here from its
// computer's requests.
[[nodiscard]] std::string DescribeLineSettings(int fd);

class PtyLine {
public:
    PtyLine() = default;
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;
    ~PtyLine();

    [[nodiscard]] bool Open(std::string* error);
    // Hangs the line up: the updater's reads and writes fail from now on.
    void Close();

    // Bytes written to the line that the updater has not read yet.
    [[nodiscard]] int Unread() const;

    [[nodiscard]] int MasterFd() const { return master_; }
    [[nodiscard]] const std::string& SlavePath() const { return slavePath_; }

private:
    int master_ = -1;
    // Kept open so that the line survives the updater closing it between runs (without
    // it the master reports a hang-up) and so that the raw settings stay in place.
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace varokey::sim
