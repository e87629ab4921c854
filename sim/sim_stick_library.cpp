// libvarokey-sim-stick.so: the stick library of the virtual stick. It stands in for the
// maker's library with the same two calls and the same record, and asks a running
// varokey-stick-sim over its control socket. With no virtual stick running, both calls
// report failure, as the maker's library does with no stick attached.

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "sim_socket_path.h"

#define VAROKEY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr std::size_t StickInfoSize = 100;
constexpr int AnswerTimeoutMs = 3000;
constexpr std::size_t MaxAnswer = 256;

class Connection {
public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    bool Open()
    {
        const std::string path = varokey::sim::ClientSocketPath();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        // Only a virtual stick of this user counts: a socket planted by someone else (in
        // /tmp, say) would show that user's made-up identity as the stick's.
        struct stat socketFile{};
        if (::lstat(path.c_str(), &socketFile) != 0 || !S_ISSOCK(socketFile.st_mode) ||
            socketFile.st_uid != ::getuid())
            return false;
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0 ||
            ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return false;
        // The file may have been swapped since; the peer's credentials cannot be.
        ucred peer{};
        socklen_t size = sizeof peer;
        return ::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
               peer.uid == ::getuid();
    }

    // Sends one request line and returns the answer line without its newline; empty when
    // the virtual stick did not answer in time.
    std::string Ask(const char* request)
    {
        const std::size_t length = std::strlen(request);
        if (::send(fd_, request, length, MSG_NOSIGNAL) != static_cast<ssize_t>(length))
            return {};
        std::string answer;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(AnswerTimeoutMs);
        while (answer.size() < MaxAnswer) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return {};
            char buffer[128];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return {};
            answer.append(buffer, static_cast<std::size_t>(n));
            if (const auto newline = answer.find('\n'); newline != std::string::npos)
                return answer.substr(0, newline);
        }
        return {};
    }

private:
    int fd_ = -1;
};

std::string ask(const char* request)
{
    Connection connection;
    if (!connection.Open())
        return {};
    return connection.Ask(request);
}

bool printableAscii(const std::string& text)
{
    for (char c : text)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

}  // namespace

VAROKEY_EXPORT int getSerialNumber(char* info)
{
    if (info == nullptr)
        return 1;
    const std::string answer = ask("IDENTIFY\n");
    if (answer.rfind("OK ", 0) != 0)
        return 1;
    const std::string text = answer.substr(3);
    // The caller's buffer is 100 bytes and has no size argument: never write past it.
    if (text.empty() || text.size() >= StickInfoSize || !printableAscii(text))
        return 1;
    std::memcpy(info, text.c_str(), text.size() + 1);
    return 0;
}

VAROKEY_EXPORT int initSwDownLoad()
{
    return ask("DOWNLOAD\n") == "OK" ? 0 : 1;
}

// The maker's Windows library exports its functions with a leading underscore; a binding
// written against it finds them under those names too.
VAROKEY_EXPORT int aliasGetSerialNumber(char* info) __asm__("_getSerialNumber");
VAROKEY_EXPORT int aliasInitSwDownLoad() __asm__("_initSwDownLoad");

int aliasGetSerialNumber(char* info)
{
    return getSerialNumber(info);
}

int aliasInitSwDownLoad()
{
    return initSwDownLoad();
}
