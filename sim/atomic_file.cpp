#include "atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varokey::sim {

bool WriteFileAtomically(const std::string& path, const std::string& content, std::string* error)
{
    // A fresh name that nobody can have planted: mkstemp creates it with O_EXCL, so a
    // symlink or file put there beforehand is never opened, let alone written through.
    std::string temporary = path + ".XXXXXX";
    const auto fail = [&](const char* what) {
        if (error)
            *error = std::string("cannot ") + what + " " + temporary + ": " + std::strerror(errno);
        return false;
    };
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return fail("create");
    // Readable by others like any report; mkstemp made it owner-only.
    ::fchmod(fd, 0644);
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int saved = errno;
            ::close(fd);
            ::unlink(temporary.c_str());
            errno = saved;
            return fail("write");
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0)
        return fail("close");
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int saved = errno;
        ::unlink(temporary.c_str());
        errno = saved;
        if (error)
            *error = "cannot rename " + temporary + " to " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace varokey::sim
