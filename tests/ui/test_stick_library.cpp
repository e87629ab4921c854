// A stick library for the window tests: a real shared library, loaded through the same
// binding as the maker's, whose answers the test sets through the exported control
// functions and which counts the calls it gets. The binding runs it in its helper process
// and the test loads it into its own: both copies share their state through the file that
// VAROKEY_TEST_STICK_STATE names, mapped into each.

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace {

struct State {
    int queryResult = -1;
    char text[100] = {};
    int textLength = 0;     // bytes copied into the record, zero byte included when wanted
    int initResult = 0;
    int queries = 0;
    int inits = 0;
    bool throwOnQuery = false;
    bool crashOnQuery = false;
    bool hangOnQuery = false;
    bool crashOnInit = false;
    bool hangOnInit = false;
};

State& shared()
{
    static State* state = [] {
        static State local;
        const char* file = std::getenv("VAROKEY_TEST_STICK_STATE");
        if (!file)
            return &local;
        const int fd = open(file, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || ftruncate(fd, sizeof(State)) != 0)
            return &local;
        void* mapped = mmap(nullptr, sizeof(State), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        return mapped == MAP_FAILED ? &local : static_cast<State*>(mapped);
    }();
    return *state;
}

State& state = shared();

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int getSerialNumber(char* info)
{
    ++state.queries;
    if (state.crashOnQuery)
        raise(SIGSEGV);
    while (state.hangOnQuery)
        usleep(10000);
    if (state.throwOnQuery)
        throw std::runtime_error("Zugriffsverletzung in der Stick-Bibliothek");
    if (state.queryResult == 0)
        std::memcpy(info, state.text, static_cast<std::size_t>(state.textLength));
    return state.queryResult;
}

__attribute__((visibility("default"))) int initSwDownLoad()
{
    ++state.inits;
    if (state.crashOnInit)
        raise(SIGSEGV);
    while (state.hangOnInit)
        usleep(10000);
    return state.initResult;
}

__attribute__((visibility("default"))) void teststick_reset()
{
    state = State();
}

__attribute__((visibility("default"))) void teststick_set_query(int result, const char* bytes, int length)
{
    state.queryResult = result;
    state.textLength = length < 0 ? 0 : (length > 100 ? 100 : length);
    std::memset(state.text, 0, sizeof state.text);
    if (bytes)
        std::memcpy(state.text, bytes, static_cast<std::size_t>(state.textLength));
}

__attribute__((visibility("default"))) void teststick_set_init(int result)
{
    state.initResult = result;
}

__attribute__((visibility("default"))) void teststick_throw_on_query(int yes)
{
    state.throwOnQuery = yes != 0;
}

__attribute__((visibility("default"))) void teststick_crash_on_query(int yes)
{
    state.crashOnQuery = yes != 0;
}

__attribute__((visibility("default"))) void teststick_crash_on_init(int yes)
{
    state.crashOnInit = yes != 0;
}

__attribute__((visibility("default"))) void teststick_hang_on_query(int yes)
{
    state.hangOnQuery = yes != 0;
}

__attribute__((visibility("default"))) void teststick_hang_on_init(int yes)
{
    state.hangOnInit = yes != 0;
}

__attribute__((visibility("default"))) int teststick_queries()
{
    return state.queries;
}

__attribute__((visibility("default"))) int teststick_inits()
{
    return state.inits;
}

}  // extern "C"
