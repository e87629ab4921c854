/*
 * Alternates poll and read against one fixed deadline and returns whatever arrived, so callers
 * must check the size for a short result.
 */
#pragma once
// Reads from a file descriptor (a pty's side) until `count` bytes came or `limit` passed.

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

inline std::vector<std::uint8_t> Read_Until(int fd, std::size_t count,
                                            std::chrono::milliseconds limit)
{
    std::vector<std::uint8_t> bytes;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (bytes.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // A negative timeout would make poll wait without limit.
        if (left.count() <= 0)
            break;
        pollfd request{fd, POLLIN, 0};
        if (::poll(&request, 1, static_cast<int>(left.count())) <= 0)
            break;
        std::uint8_t chunk[4096];
        // Bytes past count stay unread for the next caller: for 5000, the reads ask for at most
        // 4096, then 904.
        const ssize_t got = ::read(fd, chunk, std::min(sizeof chunk, count - bytes.size()));
        if (got < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        // Zero is end of file.
        if (got <= 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
}
