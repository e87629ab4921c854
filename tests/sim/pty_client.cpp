/*
 * Opens a pseudo-terminal by path as a raw, non-blocking line and moves bytes over it for a test.
 * A failed open leaves the descriptor negative, so IsOpen must be checked before any other call.
 */
#include "pty_client.h"
#include "tests/support/read_until.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

PtyClient::PtyClient(const std::string& path)
{
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0)
        return;
    // Raw mode stops the terminal layer from echoing or translating bytes such as 0x01; the flush
    // drops what was queued before.
    termios settings{};
    ::tcgetattr(fd_, &settings);
    ::cfmakeraw(&settings);
    ::tcsetattr(fd_, TCSANOW, &settings);
    ::tcflush(fd_, TCIOFLUSH);
}

PtyClient::~PtyClient()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool PtyClient::Write(const std::vector<std::uint8_t>& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        // A full buffer is no failure: wait up to 100 ms for room, then try the rest again.
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::vector<std::uint8_t> PtyClient::Read(std::size_t count, std::chrono::milliseconds limit)
{
    return Read_Until(fd_, count, limit);
}

bool PtyClient::HungUp(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, 20);
        if (p.revents & (POLLHUP | POLLERR))
            return true;
        std::uint8_t byte;
        // An idle line gives EAGAIN and the loop goes on. A waiting byte is read and lost.
        const ssize_t n = ::read(fd_, &byte, 1);
        if (n == 0 || (n < 0 && errno == EIO))
            return true;
    }
    return false;
}
