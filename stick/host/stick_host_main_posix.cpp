// varokey-stick-host: loads the stick maker's library in a process of its own and answers
// the program's getSerialNumber and initSwDownLoad over the pipe on its standard input.
// A library that hangs is ended with this process, and one that crashes takes only this
// process with it; the program then reports it and goes on. Started by the program only,
// with its own id as the one argument.

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "stick_host_serve.h"

namespace {

using namespace StickHost;

class PosixHost final : public HostPlatform {
public:
    explicit PosixHost(int pipe) : pipe_(pipe) {}

    void* Open(const std::string& name, std::string* reason) override
    {
        dlerror();
        void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!library)
            *reason = loaderError();
        return library;
    }

    void* Function(void* library, const char* name, std::string* reason) override
    {
        dlerror();
        void* function = dlsym(library, name);
        if (!function)
            *reason = loaderError();
        return function;
    }

    void Close(void* library) override { dlclose(library); }

    char* Scratch() override
    {
        static char* area = [] {
            const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
            void* mapped = mmap(nullptr, page + ScratchSize + page, PROT_NONE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped == MAP_FAILED)
                return static_cast<char*>(nullptr);
            char* usable = static_cast<char*>(mapped) + page;
            if (mprotect(usable, ScratchSize, PROT_READ | PROT_WRITE) != 0)
                return static_cast<char*>(nullptr);
            return usable;
        }();
        return area;
    }

    std::size_t Read(char* into, std::size_t size) override
    {
        for (;;) {
            const ssize_t n = read(pipe_, into, size);
            if (n < 0 && errno == EINTR)
                continue;
            return n > 0 ? static_cast<std::size_t>(n) : 0;
        }
    }

    bool Write(const std::string& bytes) override
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = write(pipe_, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    static std::string loaderError()
    {
        const char* reason = dlerror();
        return reason ? reason : "";
    }

    int pipe_;
};

}  // namespace

int main(int argc, char** argv)
{
    // Never outlive the program that started it, however that program ends.
    if (argc != 2)
        return 2;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != static_cast<pid_t>(std::atoll(argv[1])))
        return 3;
    // Ctrl+C in the terminal reaches the whole process group; the program decides what a
    // stop means for the call and ends this process itself.
    signal(SIGINT, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);
    // A crash must end this process by its signal, so that the program can name it; a
    // handler installed by the runtime (a sanitizer's, say) would turn it into an exit.
    for (int crash : {SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        signal(crash, SIG_DFL);

    // The pipe is moved off the standard descriptors, so that whatever the library prints
    // goes to standard error and never into the answers. It is closed on exec; a process
    // the library forks keeps it, which is why the program watches this process itself
    // rather than the pipe's end.
    const int pipe = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
    if (pipe < 0)
        return 4;
    const int devNull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull >= 0)
        dup2(devNull, STDIN_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);

    PosixHost host(pipe);
    return Serve(host);
}
