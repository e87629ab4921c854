// A stick library for the window tests: a real shared library, loaded through the same
// binding as the maker's, whose answers the test sets through the exported control
// functions and which counts the calls it gets.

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
};

State state;

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int getSerialNumber(char* info)
{
    ++state.queries;
    if (state.throwOnQuery)
        throw std::runtime_error("Zugriffsverletzung in der Stick-Bibliothek");
    if (state.queryResult == 0)
        std::memcpy(info, state.text, static_cast<std::size_t>(state.textLength));
    return state.queryResult;
}

__attribute__((visibility("default"))) int initSwDownLoad()
{
    ++state.inits;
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

__attribute__((visibility("default"))) int teststick_queries()
{
    return state.queries;
}

__attribute__((visibility("default"))) int teststick_inits()
{
    return state.inits;
}

}  // extern "C"
