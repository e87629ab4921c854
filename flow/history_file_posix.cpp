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

namespace {

// Writes all of `line` at the end of the file, or takes back what part of it was written.
// Returns 0 or the system's error number.
int appendWhole(int fd, const std::string& line)
{
    std::size_t done = 0;
    int error = 0;
    while (done < line.size()) {
        const ssize_t written = write(fd, line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write that stops short sets no error; the next one says why (ENOSPC).
            error = written < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    if (error == 0 || done == 0)
        return error;
    // The part written ends the file unless another program appended after it; only then
    // is it cut off again, so that no other line is touched.
    const off_t end = lseek(fd, 0, SEEK_CUR);
    struct stat status {};
    if (end >= 0 && fstat(fd, &status) == 0 && status.st_size == end)
        [[maybe_unused]] const int cut = ftruncate(fd, end - static_cast<off_t>(done));
    return error;
}

// Whether the file ends in the middle of a line: its last byte is no line break.
bool endsMidLine(int fd)
{
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0)
        return false;
    char last = '\n';
    return pread(fd, &last, 1, status.st_size - 1) == 1 && last != '\n';
}

}  // namespace

bool Append_HistoryLine(const std::string& path, const std::string& line, std::string* reason)
{
    const std::string folder = path.substr(0, path.rfind('/'));
    if (!makeFolders(folder)) {
        *reason = std::strerror(errno);
        return false;
    }
    const int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *reason = std::strerror(errno);
        return false;
    }
    // After a line cut short (no line break at the end of the file) the record starts a
    // line of its own, or it would be glued onto that line and lost with it. One write of
    // the whole line where the system allows it, so that two programs appending at once
    // do not mix their lines.
    const int error = appendWhole(fd, endsMidLine(fd) ? '\n' + line : line);
    close(fd);
    if (error != 0)
        *reason = std::strerror(error);
    return error == 0;
}

std::FILE* Open_HistoryForReading(const std::string& path)
{
    return std::fopen(path.c_str(), "re");
}
