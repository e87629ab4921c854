#include "history_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "update_history.h"

namespace {

std::string stateHome()
{
    // An XDG variable that is empty or relative is ignored, as the XDG base directory
    // rules have it.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return state;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/state";
    return {};
}

// mkdir -p, private to the user for the folders it creates.
bool makeFolders(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

}  // namespace

std::string UpdateHistory_Path()
{
    const std::string home = stateHome();
    return home.empty() ? std::string() : home + "/varokeyupdate/history";
}

std::string History_NowUtc()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

bool Append_HistoryLine(const std::string& path, const std::string& line, std::string* reason)
{
    const std::string folder = path.substr(0, path.rfind('/'));
    int fd = -1;
    if (makeFolders(folder))
        fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // One write of the whole line, so that two programs appending at once do not mix
    // their lines.
    const bool written = fd >= 0 && write(fd, line.data(), line.size()) ==
                                        static_cast<ssize_t>(line.size());
    const int error = errno;
    if (fd >= 0)
        close(fd);
    if (!written)
        *reason = std::strerror(error);
    return written;
}
