/*
 * Serves the control socket from a poll loop that the caller runs. Listen claims the path,
 * AddPollFds adds the listener and the clients to the caller's vector, and after poll Service
 * takes that vector back, reads from the ready clients and then accepts new ones. Each client
 * collects bytes in pending until a newline comes, gets the handler's answer and is closed.
 * Nothing is locked, so the calls belong on one thread.
 */
#include "control_server.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace varokey::sim {

namespace {

constexpr std::size_t MaxRequest = 64;
constexpr std::size_t MaxClients = 8;

bool fillAddress(const std::string& path, sockaddr_un* address)
{
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    // The terminating zero needs a place too, so a path that exactly fills sun_path is refused.
    if (path.empty() || path.size() >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Tells a live socket from a leftover file by connecting to it. The probe is closed without a
// request, which the other side sees as end of input.
bool someoneListens(const sockaddr_un& address)
{
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    const bool connected =
        ::connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return connected;
}

}  // namespace

ControlServer::~ControlServer()
{
    Close();
}

bool ControlServer::Listen(const std::string& path, std::string* error)
{
    sockaddr_un address;
    if (!fillAddress(path, &address)) {
        *error = "control socket path \"" + path + "\" is empty or longer than " +
                 std::to_string(sizeof address.sun_path - 1) + " bytes; choose a shorter one with --socket";
        return false;
    }
    struct stat existing{};
    // lstat does not follow links, so a symlink at the path is refused as "not a socket" whatever
    // it points to.
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            *error = path + " exists and is not a socket; remove it or choose another with --socket";
            return false;
        }
        if (existing.st_uid != ::getuid()) {
            *error = path + " belongs to another user, who may pose as a virtual stick; "
                            "choose a socket in a directory of your own with --socket";
            return false;
        }
        if (someoneListens(address)) {
            *error = "another virtual stick already listens on " + path +
                     "; stop it or choose another socket with --socket";
            return false;
        }
        ::unlink(path.c_str());  // left behind by a virtual stick that was killed
    }

    // Non-blocking, so that the loop in accept ends when the queue is empty instead of waiting.
    listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listen_ < 0) {
        *error = std::string("cannot create the control socket: ") + std::strerror(errno);
        return false;
    }
    // Owner only from the moment it exists: the socket can switch the stick's mode.
    const mode_t previous = ::umask(0177);
    // The mask turns 0777 into 0600. It applies to the whole process and is therefore put back
    // right after bind.
    const int bound = ::bind(listen_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    // Kept for the message before later calls can overwrite errno.
    const int savedErrno = errno;
    ::umask(previous);
    if (bound != 0 || ::listen(listen_, 8) != 0) {
        *error = "cannot listen on " + path + ": " + std::strerror(bound != 0 ? savedErrno : errno) +
                 " (is its directory there and writable?)";
        ::close(listen_);
        listen_ = -1;
        return false;
    }
    ::chmod(path.c_str(), 0600);
    path_ = path;
    return true;
}

void ControlServer::Close()
{
    for (auto& client : clients_)
        ::close(client.fd);
    clients_.clear();
    // A first Listen that fails leaves listen_ at -1, so the file of another program is not
    // removed here.
    if (listen_ >= 0) {
        ::close(listen_);
        ::unlink(path_.c_str());
    }
    // Makes a second Close, such as the destructor's, do nothing.
    listen_ = -1;
}

void ControlServer::AddPollFds(std::vector<pollfd>* fds) const
{
    if (listen_ >= 0)
        fds->push_back({listen_, POLLIN, 0});
    for (const auto& client : clients_)
        fds->push_back({client.fd, POLLIN, 0});
}

void ControlServer::Service(const std::vector<pollfd>& fds, const Handler& handler)
{
    const auto ready = [&](int fd) {
        // Any event counts, not just POLLIN: after a hang-up or an error, the read finds out that
        // the connection is over.
        return std::any_of(fds.begin(), fds.end(),
                           [fd](const pollfd& p) { return p.fd == fd && p.revents != 0; });
    };
    std::erase_if(clients_, [&](Client& client) {
        if (!ready(client.fd))
            return false;
        if (serveClient(client, handler))
            return false;
        ::close(client.fd);
        return true;
    });
    // Accepting comes last: a new connection may get the number of a descriptor just closed, and
    // the old entry in fds would make it look ready.
    if (listen_ >= 0 && ready(listen_))
        accept();
}

void ControlServer::accept()
{
    // One wake-up may stand for several waiting connections, so the queue is emptied.
    while (true) {
        const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        // A client that connects and never speaks must not starve the others out.
        if (clients_.size() >= MaxClients) {
            ::close(clients_.front().fd);
            // New clients are appended, so the front one is the oldest.
            clients_.erase(clients_.begin());
        }
        clients_.push_back({fd, {}});
    }
}

// Returns false when the connection is finished.
bool ControlServer::serveClient(Client& client, const Handler& handler)
{
    char buffer[MaxRequest];
    const ssize_t n = ::read(client.fd, buffer, sizeof buffer);
    if (n < 0)
        return errno == EAGAIN || errno == EINTR;
    if (n == 0)
        return false;
    client.pending.append(buffer, static_cast<std::size_t>(n));
    const auto newline = client.pending.find('\n');
    // A request may come in pieces, such as "IDEN" and then "TIFY\n". A client that has sent 64
    // bytes without a newline is dropped unanswered.
    if (newline == std::string::npos)
        return client.pending.size() < MaxRequest;
    // The view points into pending and holds only during the call; anything after the newline is
    // ignored.
    const std::string reply = handler(std::string_view(client.pending).substr(0, newline));
    // The answer is a few dozen bytes, well within an empty socket buffer.
    [[maybe_unused]] const ssize_t sent = ::send(client.fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    return false;
}

}  // namespace varokey::sim
