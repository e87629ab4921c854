#pragma once
// The virtual stick's control socket: a Unix domain stream socket, readable and writable
// by its owner only, on which each connection carries one request line and one answer.

#include <functional>
#include <poll.h>
#include <string>
#include <string_view>
#include <vector>

namespace varokey::sim {

class ControlServer {
public:
    using Handler = std::function<std::string(std::string_view request)>;

    ControlServer() = default;
    ControlServer(const ControlServer&) = delete;
    ControlServer& operator=(const ControlServer&) = delete;
    ~ControlServer();

    // Refuses to take over the socket of a virtual stick that is still running; a socket
    // file left behind by one that died is replaced.
    [[nodiscard]] bool Listen(const std::string& path, std::string* error);
    // Closes every connection and removes the socket file.
    void Close();

    // The descriptors to wait on, appended to `fds`.
    void AddPollFds(std::vector<pollfd>* fds) const;
    // Serves whatever `fds` (as filled by poll) reports as ready.
    void Service(const std::vector<pollfd>& fds, const Handler& handler);

    [[nodiscard]] const std::string& Path() const { return path_; }

private:
    struct Client {
        int fd;
        std::string pending;
    };
    void accept();
    bool serveClient(Client& client, const Handler& handler);

    int listen_ = -1;
    std::string path_;
    std::vector<Client> clients_;
};

}  // namespace varokey::sim
